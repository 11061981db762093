// Adding and updating servers ("host.add", "host.update") and the panel
// vendor accounts a Chinese-edition panel is bound to ("bt.account.check",
// "bt.account.save"). Passwords are kept sealed (SecretBox) and handed out
// encrypted with the caller's session key.
//
// A new server whose panel the service installs ("bt", "aaPanel") starts with
// "bt_status" 0 and is marked installed once the setting
// "host_install_seconds" (default 20) has passed since it was added.

#include "AdminRights.h"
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
#include "Settings.h"
#include "SiteRecords.h"
#include "Store.h"
#include "TaskRunner.h"

#include <Poco/Data/Session.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <array>
#include <memory>
#include <vector>

namespace moorcell {

namespace {

using namespace Poco::Data::Keywords;

constexpr int failureCode = -1;
// The reply that asks the application to bind a panel vendor account first.
constexpr int accountNeededCode = -10;
constexpr const char *installSecondsKey = "host_install_seconds";
constexpr std::int64_t defaultInstallSeconds = 20;

bool isInstalledPanel(const std::string &panel) { return panel != "bt" && panel != "aaPanel"; }

class ServerMethods
{
public:
    explicit ServerMethods(ServiceContext &context)
        : m_context(context)
        , m_secrets(context.options().dataDir)
    {
    }

    Poco::JSON::Object::Ptr add(ApiRequest &request)
    {
        requireFirstAdministrator(request);
        const Caller &caller = request.signedInCaller();
        HostRow host;
        host.name = Poco::trim(request.text("name"));
        host.port = port(request);
        host.user = Poco::trim(request.text("user"));
        host.password = plainPassword(request, caller);
        host.sshId = request.integer("ssh_id", 0);
        host.alias = Poco::trim(request.text("alias"));
        host.panelName = Poco::trim(request.text("panel_name"));
        if (host.panelName.empty())
            host.panelName = "installed";
        if (host.panelName != "bt" && host.panelName != "aaPanel" && host.panelName != "installed")
            throw ApiError(failureCode, "面板类型不正确");
        host.btUsername = Poco::trim(request.text("bt_username"));
        checkLogin(host);
        host.btStatus = isInstalledPanel(host.panelName) ? 1 : 0;
        simulateMachine(host);
        host.createTime = m_context.clock().unixSeconds();
        host.upTime = host.createTime;
        const std::int64_t id = m_context.store().transaction([&](Poco::Data::Session &session) {
            requireReferences(session, host);
            return SiteRecords::insertHost(m_context.store(), m_secrets, host);
        });
        return hostReply(id, caller);
    }

    // A patch of "name", "port", "user", "password", "ssh_id", "alias" and
    // "bt_username"; every other field of the (possibly stale) record sent is
    // ignored. A "password" that opens with the caller's session key is the
    // one handed out: its plain text is what counts.
    Poco::JSON::Object::Ptr update(ApiRequest &request)
    {
        const Caller &caller = request.signedInCaller();
        Poco::Int64 id = request.integer("id", request.integer("host_id", 0));
        auto host = SiteRecords::findHost(m_context.store(), m_secrets, id);
        if (!host)
            throw ApiError(failureCode, "服务器不存在");
        if (request.has("name"))
            host->name = Poco::trim(request.text("name"));
        if (request.has("port"))
            host->port = port(request);
        if (request.has("user"))
            host->user = Poco::trim(request.text("user"));
        if (request.has("password"))
            host->password = plainPassword(request, caller);
        if (request.has("ssh_id"))
            host->sshId = request.integer("ssh_id", 0);
        if (request.has("alias"))
            host->alias = Poco::trim(request.text("alias"));
        if (request.has("bt_username"))
            host->btUsername = Poco::trim(request.text("bt_username"));
        checkLogin(*host);
        std::string name = host->name;
        Poco::Int64 portValue = host->port;
        std::string user = host->user;
        std::string sealed = m_secrets.seal(host->password);
        Poco::Int64 sshId = host->sshId;
        std::string alias = host->alias;
        std::string btUsername = host->btUsername;
        Poco::Int64 upTime = m_context.clock().unixSeconds();
        const bool accountNeeded = !host->btUsername.empty();
        m_context.store().transaction([&](Poco::Data::Session &session) {
            requireReferences(session, *host, accountNeeded);
            session << "UPDATE hosts SET name = ?, port = ?, ssh_user = ?, password = ?, ssh_id = ?, alias = ?, "
                       "bt_username = ?, up_time = ? WHERE id = ?",
                use(name), use(portValue), use(user), use(sealed), use(sshId), use(alias), use(btUsername),
                use(upTime), use(id), now;
        });
        return hostReply(id, caller);
    }

    // "username" (a phone number), "password": the account looks usable.
    Poco::JSON::Object::Ptr checkAccount(ApiRequest &request)
    {
        request.signedInCaller();
        account(request);
        return nullptr;
    }

    // Keeps the account (its password sealed); a known username gets the new password.
    Poco::JSON::Object::Ptr saveAccount(ApiRequest &request)
    {
        request.signedInCaller();
        auto [username, password] = account(request);
        std::string sealed = m_secrets.seal(password);
        Poco::Int64 now_ = m_context.clock().unixSeconds();
        m_context.store().transaction([&](Poco::Data::Session &session) {
            session << "INSERT INTO bt_accounts (username, password, update_time) VALUES (?, ?, ?) "
                       "ON CONFLICT(username) DO UPDATE SET password = excluded.password, "
                       "update_time = excluded.update_time",
                use(username), use(sealed), use(now_), now;
        });
        return nullptr;
    }

    // Marks as installed the servers whose installation time has passed.
    // True while a server's panel is being installed.
    bool finishInstalls()
    {
        const std::int64_t seconds = Poco::NumberParser::parse64(
            m_context.settings().text(installSecondsKey, std::to_string(defaultInstallSeconds)));
        Poco::Int64 due = m_context.clock().unixSeconds() - seconds;
        return m_context.store().withSession([&](Poco::Data::Session &session) {
            int installing = 0;
            session << "SELECT COUNT(*) FROM hosts WHERE bt_status = 0", into(installing), now;
            if (installing > 0)
                session << "UPDATE hosts SET bt_status = 1 WHERE bt_status = 0 AND create_time <= ?", use(due), now;
            return installing > 0;
        });
    }

private:
    std::pair<std::string, std::string> account(const ApiRequest &request) const
    {
        const std::string username = Poco::trim(request.text("username"));
        const std::string password = request.text("password");
        if (username.size() != 11 || username.find_first_not_of("0123456789") != std::string::npos)
            throw ApiError(failureCode, "请输入正确的手机号");
        if (password.empty())
            throw ApiError(failureCode, "请输入密码");
        return {username, password};
    }

    static bool hasAccount(Poco::Data::Session &session, const std::string &username)
    {
        if (username.empty())
            return false;
        std::string key = username;
        int count = 0;
        session << "SELECT COUNT(*) FROM bt_accounts WHERE username = ?", use(key), into(count), now;
        return count > 0;
    }

    // The key pair and the panel account the server names, checked inside the
    // transaction that writes it (a key pair is deleted only while no server
    // names it). accountNeeded: a "bt" panel must name a saved account.
    static void requireReferences(Poco::Data::Session &session, const HostRow &host, bool accountNeeded = true)
    {
        if (host.sshId > 0)
            References::require(session, References::keyPair, host.sshId);
        if (host.panelName == "bt" && accountNeeded && !hasAccount(session, host.btUsername))
            throw ApiError(accountNeededCode, "请先绑定面板账号");
    }

    static std::int64_t port(const ApiRequest &request)
    {
        const std::int64_t value = request.integer("port", 22);
        if (value < 1 || value > 65535)
            throw ApiError(failureCode, "端口不正确");
        return value;
    }

    static std::string plainPassword(const ApiRequest &request, const Caller &caller)
    {
        const std::string sent = request.text("password");
        if (const auto opened = SessionCrypto::decrypt(caller.sessionKey, sent))
            return *opened;
        return sent;
    }

    static void checkLogin(const HostRow &host)
    {
        if (host.name.empty())
            throw ApiError(failureCode, "请输入服务器IP");
        if (host.user.empty())
            throw ApiError(failureCode, "请输入SSH账号");
        if (host.sshId <= 0 && host.password.empty())
            throw ApiError(failureCode, "请输入密钥或者选择私钥");
    }

    // What the service would read from the machine once connected.
    static void simulateMachine(HostRow &host)
    {
        static const std::array<std::int64_t, 4> cpus = {1, 2, 4, 8};
        static const std::array<double, 4> mems = {1.8, 3.7, 7.6, 15.5};
        static const std::array<const char *, 4> systems = {"CentOS 7.9", "Ubuntu 22.04", "Debian 12", "Rocky Linux 9"};
        const unsigned char pick = static_cast<unsigned char>(SessionCrypto::randomBytes(1).front());
        host.cpu = cpus[pick % 4];
        host.mem = mems[(pick / 4) % 4];
        host.os = systems[(pick / 16) % 4];
    }

    Poco::JSON::Object::Ptr hostReply(std::int64_t id, const Caller &caller)
    {
        const auto host = SiteRecords::findHost(m_context.store(), m_secrets, id);
        if (!host)
            throw ApiError(failureCode, "服务器不存在");
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("host", SiteRecords::hostObject(*host, caller.sessionKey));
        return reply;
    }

    ServiceContext &m_context;
    SecretBox m_secrets;
};

void install(ModuleSetup &setup)
{
    auto methods = std::make_shared<ServerMethods>(setup.context);
    const auto bindMethod = [&setup, methods](const char *name, auto member) {
        setup.methods.registerMethod(name, [methods, member](ApiRequest &request) {
            return ((*methods).*member)(request);
        });
    };
    bindMethod("host.add", &ServerMethods::add);
    bindMethod("host.update", &ServerMethods::update);
    bindMethod("bt.account.check", &ServerMethods::checkAccount);
    bindMethod("bt.account.save", &ServerMethods::saveAccount);
    // The runner outlives a service start; the methods of a stopped service
    // are gone with its method registry, and so is what this ticker does.
    std::weak_ptr<ServerMethods> weak = methods;
    setup.context.tasks().whileBusy(std::chrono::seconds(1), [weak] {
        const auto live = weak.lock();
        return live && live->finishInstalls();
    });
}

const Module serversModule("servers", &install);

} // namespace

} // namespace moorcell
