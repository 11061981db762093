/*
 * Builds the account requests as maps and sends them through callService. The replies are passed
 * on unchanged, except for the login reply, which goes through decryptReplyData first. A
 * successful login result is meant for takeSignIn, which fills the preferences and the session
 * from it. The coroutines take their strings by value, so the text stays alive in the coroutine
 * while a call is pending.
 */
#include "shell/AdminApi.h"

#include "service/Decryption.h"
#include "service/Json.h"
#include "service/LocalServiceClient.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "service/Session.h"
#include "service/Utf8.h"

#include <optional>

namespace {

Map request(const char *method)
{
    Map map;
    map.insert(str("method"), str(method));
    return map;
}

} // namespace

QCoro::Task<Map> loginAdmin(QString username, QString password)
{
    Map call = request("admin.login");
    call.insert(str("username"), username);
    call.insert(str("password"), password);
    call.insert(str("version"), appVersion());
    const Map reply = co_await callService(std::move(call));
    co_return decryptReplyData(reply, -102, str("系统错误102"));
}

bool takeSignIn(const Map &result)
{
    // Stored before the key is checked, so the token stays in the preferences even when this
    // returns false.
    appPreferences().setText(QStringLiteral("access_token"), result.text(QStringLiteral("access_token")));
    if (!extractSessionKey(result.text(QStringLiteral("uni_key"))))
        return false;
    // Reached only with a session key in place, so a new current user is not set without one.
    setCurrentAdmin(result.map(QStringLiteral("admin")));
    return true;
}

QCoro::Task<Map> getAdmin()
{
    // The temporary map lives until the whole co_await expression ends, so it outlasts the wait.
    co_return co_await callService(request("admin.get"));
}

QCoro::Task<Map> sendForgetCaptcha(QString username)
{
    Map call = request("captcha.forget.send");
    call.insert(str("username"), username);
    co_return co_await callService(std::move(call));
}

QCoro::Task<Map> resetAdminPassword(QString username, QString password, QString code)
{
    Map call = request("admin.forget");
    call.insert(str("username"), username);
    call.insert(str("password"), password);
    call.insert(str("code"), code);
    co_return co_await callService(std::move(call));
}

QCoro::Task<Map> searchAdmins()
{
    co_return co_await callService(request("admin.search"));
}

QCoro::Task<Map> updateAdmin(qint64 adminId, QString username, QString password, QString email)
{
    Map call = request("admin.update");
    call.insert(str("admin_id"), adminId);
    call.insert(str("username"), username);
    call.insert(str("password"), password);
    call.insert(str("email"), email);
    co_return co_await callService(std::move(call));
}

QCoro::Task<Map> addAdmin(QString username, QString password, QString email)
{
    Map call = request("admin.add");
    call.insert(str("username"), username);
    call.insert(str("password"), password);
    call.insert(str("email"), email);
    co_return co_await callService(std::move(call));
}
