// Methods of the service's own life: "api.pid.get", "api.init", "api.exit".

#include "ApiRequest.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "ServiceContext.h"
#include "Settings.h"

#include <Poco/Process.h>

#include <variant>

namespace moorcell {

namespace {

// The "config" of "api.init": each entry is read from the setting "config.<key>"
// with its default here.
struct ConfigEntry
{
    const char *key;
    // The type held picks the reader in serviceConfig: a bool default goes through Settings::flag,
    // a text default through Settings::text. A new entry needs no other change.
    std::variant<bool, const char *> fallback;
};

const ConfigEntry configEntries[] = {
    {"open_article", true},  {"open_product", true},   {"auto_upgrade", false}, {"show_version", true},
    {"open_user_api", false}, {"site_url", ""}, {"logo", ""},
};

Poco::JSON::Object::Ptr serviceConfig(const Settings &settings)
{
    Poco::JSON::Object::Ptr config = JsonReply::object();
    for (const ConfigEntry &entry : configEntries) {
        // The setting carries the prefix but the reply does not: "logo" is read from "config.logo"
        // and sent as "logo".
        const std::string key = std::string("config.") + entry.key;
        if (const bool *flag = std::get_if<bool>(&entry.fallback))
            config->set(entry.key, settings.flag(key, *flag));
        else
            config->set(entry.key, settings.text(key, std::get<const char *>(entry.fallback)));
    }
    return config;
}

void install(ModuleSetup &setup)
{
    // Shared by all three methods. "api.init" is itself the call that marks the context
    // initialized, so it cannot depend on that having happened.
    const MethodOptions beforeInit{.beforeInit = true};

    setup.methods.registerMethod(
        "api.pid.get",
        [](ApiRequest &) {
            Poco::JSON::Object::Ptr reply = JsonReply::object();
            reply->set("pid", Poco::Int64(Poco::Process::id()));
            return reply;
        },
        beforeInit);

    setup.methods.registerMethod(
        "api.init",
        [](ApiRequest &request) {
            ServiceContext &context = request.context();
            Poco::JSON::Object::Ptr reply = JsonReply::object();
            reply->set("config", serviceConfig(context.settings()));
            // Marked only once the config is built: if reading a setting throws, the context is
            // left unmarked.
            context.markInitialized();
            return reply;
        },
        beforeInit);

    setup.methods.registerMethod(
        "api.exit",
        [](ApiRequest &request) -> Poco::JSON::Object::Ptr {
            ServiceContext &context = request.context();
            request.closeConnection();
            // The exit is handed over as a callback instead of being requested here, so the
            // handler can return first. It captures the context itself, not the request, and the
            // context must still exist when the callback runs.
            request.afterReply([&context] { context.requestExit(); });
            return nullptr;
        },
        beforeInit);
}

const Module systemModule("system", &install);

} // namespace

} // namespace moorcell
