// The panel of a server: binding a vendor account to it ("host.bt.bind"),
// and its login ("host.bt.default.get", "host.bt.default.set"). The login is
// made on first reading and kept per server, its password sealed (SecretBox).

#include "ApiError.h"
#include "ApiRequest.h"
#include "Clock.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "References.h"
#include "SecretBox.h"
#include "ServiceContext.h"
#include "SessionCrypto.h"
#include "SiteRecords.h"
#include "Store.h"

#include <Poco/Data/Session.h>
#include <Poco/String.h>

#include <memory>
#include <optional>
#include <vector>

namespace moorcell {

namespace {

using namespace Poco::Data::Keywords;

constexpr int failureCode = -1;

// Holds the password in clear; it is sealed only in store() and opened again in loginOf().
struct PanelLogin
{
    std::string panelUrl;
    std::string username;
    std::string password;
};

// Each handler checks the caller, then the server through installedHost(). get and set both start
// from loginOf(), which may itself write a new login; bind touches only the server's own row.
class PanelMethods
{
public:
    explicit PanelMethods(ServiceContext &context)
        : m_context(context)
        , m_secrets(context.options().dataDir)
    {
    }

    // "host_id", "username" (phone number), "password".
    Poco::JSON::Object::Ptr bind(ApiRequest &request)
    {
        request.signedInCaller();
        const HostRow host = installedHost(request);
        std::string username = Poco::trim(request.text("username"));
        // Exactly 11 ASCII digits after trimming; a "+" prefix, spaces or dashes inside the number
        // are refused.
        if (username.size() != 11 || username.find_first_not_of("0123456789") != std::string::npos)
            throw ApiError(failureCode, "请输入正确的手机号");
        if (request.text("password").empty())
            throw ApiError(failureCode, "请输入密码");
        Poco::Int64 id = host.id;
        // The account name goes into the hosts row, apart from the panel login that get and set
        // keep in bt_panels.
        m_context.store().withSession([&](Poco::Data::Session &session) {
            session << "UPDATE hosts SET bt_username = ? WHERE id = ?", use(username), use(id), now;
        });
        return nullptr;
    }

    // "host_id", "type": "account" gives the panel address with its login;
    // "temp" a one-time login link as "panel_url" (no account, no password).
    Poco::JSON::Object::Ptr get(ApiRequest &request)
    {
        request.signedInCaller();
        const HostRow host = installedHost(request);
        const std::string type = request.text("type", "account");
        if (type != "account" && type != "temp")
            throw ApiError(failureCode, "类型不正确");
        // Needed for "temp" too, since the link is built on the stored address; a first "temp"
        // request therefore also creates and keeps a login.
        const PanelLogin login = loginOf(host);
        Poco::JSON::Object::Ptr data = JsonReply::object();
        if (type == "temp") {
            data->set("panel_url", origin(login.panelUrl) + "/login?tmp_token=" + SessionCrypto::randomHex(24));
            // The keys stay present but empty, so both types answer with the same set of fields.
            data->set("username", std::string());
            data->set("password", std::string());
        } else {
            data->set("panel_url", login.panelUrl);
            data->set("username", login.username);
            data->set("password", login.password);
        }
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("msg", std::string());
        reply->set("bt_default", data);
        return reply;
    }

    // "host_id", "panel_url" ("" keeps the address), "username", "password".
    Poco::JSON::Object::Ptr set(ApiRequest &request)
    {
        request.signedInCaller();
        const HostRow host = installedHost(request);
        // Starting from the stored login is what lets an empty "panel_url" keep the address. For a
        // server without a login this first stores a generated one, which remains even if a check
        // below refuses the request.
        PanelLogin login = loginOf(host);
        const std::string url = Poco::trim(request.text("panel_url"));
        if (!url.empty()) {
            if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
                throw ApiError(failureCode, "面板地址不正确");
            login.panelUrl = url;
        }
        login.username = Poco::trim(request.text("username"));
        // Unlike the user name, the password is not trimmed: spaces at its ends belong to it and
        // count towards the length, which is measured in bytes.
        login.password = request.text("password");
        if (login.username.size() < 3)
            throw ApiError(failureCode, "账号至少3位");
        if (login.password.size() < 5)
            throw ApiError(failureCode, "密码至少5位");
        store(host.id, login);
        return nullptr;
    }

private:
    // The common gate of the three handlers: the server must exist and its btStatus must be 1. A
    // missing "host_id" is looked up as 0.
    HostRow installedHost(const ApiRequest &request)
    {
        const auto host = SiteRecords::findHost(m_context.store(), m_secrets, request.integer("host_id", 0));
        if (!host)
            throw ApiError(failureCode, "服务器不存在");
        if (host->btStatus != 1)
            throw ApiError(failureCode, "面板正在安装，请稍后再试");
        return *host;
    }

    // The stored login, or a new one (kept) for a panel read the first time.
    PanelLogin loginOf(const HostRow &host)
    {
        Poco::Int64 id = host.id;
        // Extracting into vectors makes "no row" visible as empty vectors. The upsert in store()
        // relies on host_id being unique, so there is at most one row and front() is it.
        std::vector<std::string> urls, usernames, sealed;
        m_context.store().withSession([&](Poco::Data::Session &session) {
            session << "SELECT panel_url, username, password FROM bt_panels WHERE host_id = ?", use(id), into(urls),
                into(usernames), into(sealed), now;
        });
        if (!urls.empty())
            return {urls.front(), usernames.front(), m_secrets.open(sealed.front())};
        // Four digits give 0 to 9999, so the port lies between 10000 and 19999: "0042" becomes
        // 10042.
        const std::string digits = SessionCrypto::randomDigits(4);
        const int port = 10000 + std::stoi(digits) % 30000;
        PanelLogin login{"https://" + host.name + ":" + std::to_string(port) + "/" + SessionCrypto::randomHex(4),
                         Poco::toLower(SessionCrypto::randomAlphanumeric(8)), SessionCrypto::randomAlphanumeric(12)};
        // Stored before it is returned, so later readings find this login instead of generating
        // another. If storing throws, the caller gets no login.
        store(host.id, login);
        return login;
    }

    void store(std::int64_t hostId, const PanelLogin &login)
    {
        // use() binds references to non-const variables, hence the local copies of the const
        // arguments; they must live until the statement has run.
        Poco::Int64 id = hostId;
        std::string url = login.panelUrl;
        std::string username = login.username;
        std::string sealed = m_secrets.seal(login.password);
        // The server check and the write share one transaction, because the server may have been
        // deleted since installedHost() read it.
        m_context.store().transaction([&](Poco::Data::Session &session) {
            // A login outlives no server (it goes with its server).
            References::require(session, References::server, id);
            // Inserts on the first reading and afterwards replaces address, user name and password
            // together, so callers must pass a complete login.
            session << "INSERT INTO bt_panels (host_id, panel_url, username, password) VALUES (?, ?, ?, ?) "
                       "ON CONFLICT(host_id) DO UPDATE SET panel_url = excluded.panel_url, "
                       "username = excluded.username, password = excluded.password",
                use(id), use(url), use(username), use(sealed), now;
        });
    }

    // "https://host:port" of a panel address.
    static std::string origin(const std::string &url)
    {
        const auto schemeEnd = url.find("://");
        if (schemeEnd == std::string::npos)
            return url;
        const auto pathStart = url.find('/', schemeEnd + 3);
        return pathStart == std::string::npos ? url : url.substr(0, pathStart);
    }

    ServiceContext &m_context;
    // Opens and seals the panel passwords, and is also handed to SiteRecords::findHost.
    SecretBox m_secrets;
};

void install(ModuleSetup &setup)
{
    // Each registered handler holds a copy of this pointer, so one PanelMethods serves all three
    // names and outlives install(). setup is captured by reference only in bindMethod, which is
    // not used after install() returns.
    auto methods = std::make_shared<PanelMethods>(setup.context);
    const auto bindMethod = [&setup, methods](const char *name, auto member) {
        setup.methods.registerMethod(name, [methods, member](ApiRequest &request) {
            return ((*methods).*member)(request);
        });
    };
    bindMethod("host.bt.bind", &PanelMethods::bind);
    bindMethod("host.bt.default.get", &PanelMethods::get);
    bindMethod("host.bt.default.set", &PanelMethods::set);
}

const Module panelAccountsModule("panelaccounts", &install);

} // namespace

} // namespace moorcell
