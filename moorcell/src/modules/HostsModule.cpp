// Servers: "host.search", "host.get", "host.delete" and "host.config.set".
// Adding and updating servers come with the server form; only the first
// administrator may add one (see AdminRights.h).

#include "ApiError.h"
#include "ApiRequest.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "SecretBox.h"
#include "ServiceContext.h"
#include "SiteRecords.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Parser.h>
#include <Poco/String.h>

#include <memory>

namespace moorcell {

namespace {

constexpr int failureCode = -1;
constexpr const char *noSuchHost = "服务器不存在";

class HostMethods
{
public:
    explicit HostMethods(ServiceContext &context)
        : m_context(context)
        , m_secrets(context.options().dataDir)
    {
    }

    // "keyword": a part of the server's address ("name") or alias; "" = all.
    Poco::JSON::Object::Ptr search(ApiRequest &request)
    {
        const std::string keyword = Poco::trim(request.text("keyword"));
        const std::string &sessionKey = request.signedInCaller().sessionKey;
        JsonReply::Writer &reply = request.replyWriter();
        reply.key("host_list");
        SiteRecords::writeHosts(m_context.store(), m_secrets, keyword, sessionKey, reply);
        return nullptr;
    }

    Poco::JSON::Object::Ptr get(ApiRequest &request)
    {
        const auto host = SiteRecords::findHost(m_context.store(), m_secrets, request.integer("host_id", 0));
        if (!host)
            throw ApiError(failureCode, noSuchHost);
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("host", SiteRecords::hostObject(*host, request.signedInCaller().sessionKey));
        return reply;
    }

    // Deletes the server together with its sites.
    Poco::JSON::Object::Ptr remove(ApiRequest &request)
    {
        if (!SiteRecords::deleteHost(m_context.store(), request.integer("host_id", 0)))
            throw ApiError(failureCode, noSuchHost);
        return nullptr;
    }

    // "fail2ban": the anti-brute-force settings as the JSON text of one object;
    // stored as "config"."fail2Ban". Its five switches must be booleans; a
    // missing one is stored as false.
    Poco::JSON::Object::Ptr setConfig(ApiRequest &request)
    {
        const std::int64_t hostId = request.integer("host_id", 0);
        Poco::JSON::Object::Ptr fail2ban;
        try {
            Poco::JSON::Parser parser;
            const Poco::Dynamic::Var parsed = parser.parse(request.text("fail2ban"));
            if (parsed.type() == typeid(Poco::JSON::Object::Ptr))
                fail2ban = parsed.extract<Poco::JSON::Object::Ptr>();
        } catch (const Poco::Exception &) {
        }
        if (!fail2ban)
            throw ApiError(failureCode, "防爆破设置格式错误：需要一个 JSON 对象");
        for (const char *flag : {"status", "cc", "scan", "web_old", "web_new"}) {
            if (!fail2ban->has(flag))
                fail2ban->set(flag, false);
            else if (!fail2ban->get(flag).isBoolean())
                throw ApiError(failureCode, std::string("防爆破设置格式错误：") + flag + " 必须是 true 或 false");
        }
        if (!SiteRecords::setHostFail2ban(m_context.store(), hostId, fail2ban))
            throw ApiError(failureCode, noSuchHost);
        return nullptr;
    }

private:
    ServiceContext &m_context;
    SecretBox m_secrets;
};

void install(ModuleSetup &setup)
{
    auto methods = std::make_shared<HostMethods>(setup.context);
    const auto bindMethod = [&setup, methods](const char *name, auto member) {
        setup.methods.registerMethod(name, [methods, member](ApiRequest &request) {
            return ((*methods).*member)(request);
        });
    };
    bindMethod("host.search", &HostMethods::search);
    bindMethod("host.get", &HostMethods::get);
    bindMethod("host.delete", &HostMethods::remove);
    bindMethod("host.config.set", &HostMethods::setConfig);
}

const Module hostsModule("hosts", &install);

} // namespace

} // namespace moorcell
