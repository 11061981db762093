// Sign-in, users and password reset: "admin.auth", "admin.login", "admin.add",
// "admin.search", "admin.update", "admin.get", "admin.role.get",
// "captcha.forget.send" and "admin.forget". Installs the token check's resolver:
// every method that is not open needs the "access_token" of a session.
//
// "admin.update" changes any user for the first administrator, only the
// caller's own record for everyone else. A new password ends the user's other
// sessions. The methods that hash a password run on the hashing pool.
//
// What the application decrypts at sign-in ("data", "uni_key") is encrypted
// with the service key (see ServiceKey); user passwords in lists with the
// caller's session key.

#include "Accounts.h"
#include "AdminRights.h"
#include "ApiError.h"
#include "ApiRequest.h"
#include "Clock.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "ServiceContext.h"
#include "SessionCrypto.h"
#include "Settings.h"

#include <Poco/String.h>

#include <iostream>
#include <memory>

namespace moorcell {

namespace {

constexpr int failureCode = -1;
constexpr const char *defaultLatestVersion = "25.04.09";

Poco::JSON::Object::Ptr recordObject(const AdminRecord &record)
{
    Poco::JSON::Object::Ptr object = JsonReply::object();
    object->set("id", Poco::Int64(record.id));
    object->set("username", record.username);
    object->set("email", record.email);
    return object;
}

Poco::JSON::Object::Ptr nobody()
{
    Poco::JSON::Object::Ptr object = JsonReply::object();
    object->set("id", Poco::Int64(0));
    return object;
}

// "ab***@example.com": enough for the operator to recognise the address.
std::string maskedAddress(const std::string &address)
{
    const auto at = address.find('@');
    const std::string local = address.substr(0, at);
    const std::string domain = at == std::string::npos ? std::string() : address.substr(at);
    const std::size_t shown = local.size() > 2 ? 2 : (local.empty() ? 0 : 1);
    return local.substr(0, shown) + "***" + domain;
}

bool isBlank(const std::string &text)
{
    return Poco::trim(text).empty();
}

class AccountMethods
{
public:
    explicit AccountMethods(ServiceContext &context)
        : m_context(context)
        , m_accounts(context)
    {
    }

    Accounts &accounts() { return m_accounts; }

    void logKeyState() const
    {
        const ServiceKey &key = m_accounts.serviceKey();
        if (!key.isValid())
            std::cerr << "moorcell: " << key.problem() << "; sign-in is refused until it is fixed" << std::endl;
        else if (key.wasCreated())
            std::cerr << "moorcell: created the service key file " << key.path() << std::endl;
    }

    Poco::JSON::Object::Ptr auth(ApiRequest &request)
    {
        requireServiceKey();
        if (m_accounts.adminCount() == 0) {
            // No administrator yet: a setup session, kept while its token is sent.
            std::optional<Session> session = m_accounts.findSession(request.token().value_or(std::string()));
            if (!session || session->adminId != 0)
                session = m_accounts.openSession(0);
            return signInReply(1, session->token, session->sessionKey, nobody());
        }
        const Caller *caller = request.caller();
        if (caller && !caller->isSetup()) {
            if (const auto record = m_accounts.findAdmin(caller->adminId))
                return signInReply(1, caller->token, caller->sessionKey, recordObject(*record));
        }
        return signInReply(0, std::string(), std::string(), nobody());
    }

    Poco::JSON::Object::Ptr login(ApiRequest &request)
    {
        requireServiceKey();
        const std::string username = request.text("username");
        const std::string password = request.text("password");
        if (m_accounts.throttle().isLocked(username, m_accounts.currentTime()))
            throw ApiError(failureCode, "登录失败次数过多，请稍后再试");
        const auto record = password.empty() ? std::nullopt : m_accounts.checkPassword(username, password);
        if (!record) {
            m_accounts.throttle().recordFailure(username, m_accounts.currentTime());
            throw ApiError(failureCode, "用户名或密码错误");
        }
        m_accounts.throttle().clear(username);
        const Session session = m_accounts.openSession(record->id);
        return signInReply(1, session.token, session.sessionKey, recordObject(*record));
    }

    Poco::JSON::Object::Ptr add(ApiRequest &request)
    {
        // Open while no administrator exists (the first one is set up this
        // way); afterwards only a signed-in user adds users.
        const bool first = m_accounts.adminCount() == 0;
        const Caller *caller = request.caller();
        if (!first && (!caller || caller->isSetup()))
            throw ApiError(notSignedInCode, notSignedInMessage);
        const std::string username = request.text("username");
        const std::string password = request.text("password");
        if (isBlank(username))
            throw ApiError(failureCode, "请输入用户名");
        if (password.empty())
            throw ApiError(failureCode, "请输入密码");
        const AdminRecord record = m_accounts.addAdmin(username, password, request.text("email"), first);
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("admin", recordObject(record));
        return reply;
    }

    Poco::JSON::Object::Ptr search(ApiRequest &request)
    {
        const Caller &caller = request.signedInCaller();
        JsonReply::Writer &out = request.replyWriter();
        out.key("admin_list");
        m_accounts.writeAdmins(out, caller.sessionKey);
        return nullptr;
    }

    Poco::JSON::Object::Ptr update(ApiRequest &request)
    {
        const Caller &caller = request.signedInCaller();
        const std::int64_t id = request.integer("admin_id", 0);
        requireOwnRecordOrFirstAdministrator(request, id);
        const std::string username = request.text("username");
        if (id <= 0 || !m_accounts.findAdmin(id))
            throw ApiError(failureCode, "用户不存在");
        if (isBlank(username))
            throw ApiError(failureCode, "请输入用户名");
        std::optional<std::string> email;
        if (request.has("email"))
            email = request.text("email");
        // A new password signs the user out everywhere but in the session that
        // changed it, when that is the user's own.
        const std::string keep = caller.adminId == id ? caller.token : std::string();
        const AdminRecord record = m_accounts.updateAdmin(id, username, request.text("password"), email, keep);
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("admin", recordObject(record));
        return reply;
    }

    Poco::JSON::Object::Ptr get(ApiRequest &)
    {
        const auto record = m_accounts.firstAdmin();
        if (!record)
            throw ApiError(failureCode, "尚未设置管理员");
        // Anyone may ask (the reset dialog needs the name before signing in),
        // so the address is masked as "captcha.forget.send" shows it.
        Poco::JSON::Object::Ptr admin = recordObject(*record);
        admin->set("email", maskedAddress(record->email));
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("admin", admin);
        return reply;
    }

    Poco::JSON::Object::Ptr role(ApiRequest &request)
    {
        request.signedInCaller();
        Poco::JSON::Object::Ptr role = JsonReply::object();
        role->set("opened", true);
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("role", role);
        return reply;
    }

    // The service sends no e-mail: the message goes to <data dir>/outbox.jsonl.
    Poco::JSON::Object::Ptr sendResetCode(ApiRequest &request)
    {
        const std::string username = request.text("username");
        if (username.empty())
            throw ApiError(failureCode, "请输入用户名");
        const auto record = m_accounts.findAdminByName(username);
        if (!record)
            throw ApiError(failureCode, "用户不存在");
        if (isBlank(record->email))
            throw ApiError(failureCode, "该用户未设置邮箱，无法发送验证码");
        const std::string code = m_accounts.issueResetCode(username);

        Poco::JSON::Object::Ptr message = JsonReply::object();
        message->set("to", record->email);
        message->set("subject", "找回密码验证码");
        message->set("code", code);
        message->set("text", "您正在重设用户 " + username + " 的密码，验证码：" + code + "，10分钟内有效。");
        message->set("time", m_context.clock().localDateTime());
        try {
            m_accounts.appendToOutbox(JsonReply::stringify(message));
        } catch (const ApiError &) {
            m_accounts.dropResetCode(username);
            throw;
        } catch (const std::exception &e) {
            std::cerr << "moorcell: " << e.what() << std::endl;
            m_accounts.dropResetCode(username);
            throw ApiError(failureCode, "验证码发送失败");
        }
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("to", maskedAddress(record->email));
        return reply;
    }

    Poco::JSON::Object::Ptr resetPassword(ApiRequest &request)
    {
        const std::string username = request.text("username");
        const std::string password = request.text("password");
        const std::string code = request.text("code");
        // A right code with an empty password is not used up.
        if (!m_accounts.checkResetCode(username, code, !password.empty()))
            throw ApiError(failureCode, "验证码错误或已过期");
        if (password.empty())
            throw ApiError(failureCode, "请输入新密码");
        const auto record = m_accounts.findAdminByName(username);
        if (!record)
            throw ApiError(failureCode, "验证码错误或已过期");
        // Whoever held the old password is signed out.
        m_accounts.setPassword(record->id, password);
        m_accounts.throttle().clear(username);
        return nullptr;
    }

private:
    void requireServiceKey() const
    {
        if (!m_accounts.serviceKey().isValid())
            throw ApiError(failureCode, "服务密钥文件无效，无法登录，请检查：" + m_accounts.serviceKey().path());
    }

    // The reply of "admin.auth" and "admin.login": "data" is the sign-in result
    // as JSON text, encrypted with the service key; its "uni_key" carries the
    // session key between two random parts, also encrypted.
    Poco::JSON::Object::Ptr signInReply(int status, const std::string &token, const std::string &sessionKey,
                                        const Poco::JSON::Object::Ptr &admin)
    {
        const std::string &key = m_accounts.serviceKey().text();
        Poco::JSON::Object::Ptr data = JsonReply::object();
        data->set("version", m_context.settings().text("latest_version", defaultLatestVersion));
        data->set("status", status);
        data->set("access_token", token);
        data->set("uni_key", sessionKey.empty()
                                 ? std::string()
                                 : SessionCrypto::encrypt(key, SessionCrypto::randomAlphanumeric(8) + "_" + sessionKey
                                                                   + "_" + SessionCrypto::randomAlphanumeric(8)));
        data->set("admin", admin);

        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("msg", "");
        reply->set("data", SessionCrypto::encrypt(key, JsonReply::stringify(data)));
        return reply;
    }

    ServiceContext &m_context;
    Accounts m_accounts;
};

void install(ModuleSetup &setup)
{
    auto methods = std::make_shared<AccountMethods>(setup.context);
    methods->logKeyState();

    setup.context.setCallerResolver([methods](const std::string &token) {
        return methods->accounts().resolveCaller(token);
    });
    setup.context.setUserResolver([methods](const std::string &token) -> Poco::JSON::Object::Ptr {
        const auto caller = methods->accounts().resolveCaller(token);
        if (!caller)
            return nullptr;
        if (caller->isSetup())
            return nobody();
        const auto record = methods->accounts().findAdmin(caller->adminId);
        return record ? recordObject(*record) : nullptr;
    });

    const MethodOptions open{.withoutSignIn = true};
    const MethodOptions openHashing{.withoutSignIn = true, .hashesPassword = true};
    const MethodOptions hashing{.hashesPassword = true};
    const auto bind = [&methods](Poco::JSON::Object::Ptr (AccountMethods::*handler)(ApiRequest &)) {
        return [methods, handler](ApiRequest &request) { return ((*methods).*handler)(request); };
    };
    setup.methods.registerMethod("admin.auth", bind(&AccountMethods::auth), open);
    setup.methods.registerMethod("admin.login", bind(&AccountMethods::login), openHashing);
    setup.methods.registerMethod("admin.add", bind(&AccountMethods::add), openHashing);
    setup.methods.registerMethod("admin.get", bind(&AccountMethods::get), open);
    setup.methods.registerMethod("captcha.forget.send", bind(&AccountMethods::sendResetCode), open);
    setup.methods.registerMethod("admin.forget", bind(&AccountMethods::resetPassword), openHashing);
    setup.methods.registerMethod("admin.search", bind(&AccountMethods::search));
    setup.methods.registerMethod("admin.update", bind(&AccountMethods::update), hashing);
    setup.methods.registerMethod("admin.role.get", bind(&AccountMethods::role));
}

const Module accountsModule("accounts", &install);

} // namespace

} // namespace moorcell
