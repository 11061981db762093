#include "shell/StartupAuth.h"

#include "controls/Dialogs.h"
#include "controls/Overlay.h"
#include "controls/Theme.h"
#include "service/Decryption.h"
#include "service/Json.h"
#include "service/LocalServiceClient.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "service/ServiceReply.h"
#include "service/ServiceStarter.h"
#include "service/Session.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "sites/HomePage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

const QString AccessTokenKey = str("access_token");

// Update checks after the first completed start-up are at least this far apart.
constexpr qint64 UpdateCheckIntervalSeconds = 300;

int s_retryDelayMs = 3000;

std::function<qint64()> &clockSlot()
{
    static std::function<qint64()> clock;
    return clock;
}

qint64 nowSeconds()
{
    if (const auto &clock = clockSlot())
        return clock();
    return QDateTime::currentSecsSinceEpoch();
}

bool isShown(const QPointer<HomePage> &home)
{
    return home && home->isShown();
}

// Asks for the role of the signed-in user alongside the home page's loads; a
// role that is closed ends the session.
QCoro::Task<void> checkAdminRole(QPointer<HomePage> home)
{
    const Map reply = co_await getAdminRole();
    if (ServiceReply::code(reply) != 0)
        co_return;
    if (reply.map(str("role")).flag(str("opened"), true))
        co_return;
    if (!isShown(home))
        co_return;
    co_await logout(home);
}

// One more attempt after the retry delay, for as long as the page is shown.
void scheduleRetry(HomePage *home, bool status)
{
    QPointer<HomePage> guard(home);
    QTimer::singleShot(s_retryDelayMs, home, [guard, status] {
        if (isShown(guard))
            runStartupAuth(guard, status);
    });
}

// The overlay text of a failed attempt.
QString failureText(int code, const QString &message)
{
    if (code == -3)
        return str("即将开启");
    if (message.contains(QLatin1String("admin.auth")))
        return str("正在启动");
    return message;
}

// TARNWICK_EXIT_AFTER_HOME_LOADED=1 makes the application print "home-loaded"
// (or "home-failed" when a load failed) once a start-up attempt has completed
// with the home page's loads, and quit (used by the start-up benchmark).
void reportHomeLoaded()
{
    static bool reported = false;
    if (reported || qEnvironmentVariableIntValue("TARNWICK_EXIT_AFTER_HOME_LOADED") != 1)
        return;
    reported = true;
    const bool failed = overlayState().kind == OverlayState::Kind::Error;
    QTimer::singleShot(0, qApp, [failed] {
        std::printf(failed ? "home-failed\n" : "home-loaded\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
}

} // namespace

QCoro::Task<Map> authAdmin()
{
    Map request;
    request.insert(str("method"), str("admin.auth"));
    request.insert(str("version"), appVersion());
    const Map reply = co_await callService(std::move(request));
    co_return decryptReplyData(reply, -101, str("系统错误101"));
}

QCoro::Task<Map> getAdminRole()
{
    Map request;
    request.insert(str("method"), str("admin.role.get"));
    co_return co_await callService(std::move(request));
}

QCoro::Task<bool> runStartupAuth(HomePage *home, bool status)
{
    QPointer<HomePage> guard(home);
    if (!isShown(guard))
        co_return false;
    if (status)
        showLoadingToast();
    else if (home->retryCount() == 0)
        showLoadingToast(str("准备启动"));
    // Otherwise the overlay of the previous attempt stays as it is.

    // The run's first attempt waits for the service start: asked earlier, a
    // service left running (and about to be ended) would answer, or nobody.
    if (isLocalServiceStarting()) {
        co_await localServiceStarted();
        if (!isShown(guard))
            co_return false;
    }

    const Map result = co_await authAdmin();
    if (!isShown(guard))
        co_return false;
    if (!co_await handleStartupAuth(guard, result, status))
        co_return false;
    if (!isShown(guard))
        co_return false;
    co_await guard->startupCompleted();
    if (!isShown(guard))
        co_return false;
    checkForUpdate(guard, status);
    reportHomeLoaded();
    co_return true;
}

QCoro::Task<bool> handleStartupAuth(HomePage *home, Map result, bool status)
{
    QPointer<HomePage> guard(home);
    const int code = ServiceReply::code(result);
    const QString message = ServiceReply::message(result);

    switch (code) {
    case 0: {
        setLatestVersion(result.text(str("version")));
        if (result.integer(str("status"), 0) == 0) {
            // A login is needed: the login page opens over the home page.
            dismissLoadingToast();
            if (Navigator *nav = Navigator::current())
                co_await nav->push(str("/login"));
            co_return false;
        }
        appPreferences().setText(AccessTokenKey, result.text(str("access_token")));
        if (!extractSessionKey(result.text(str("uni_key")))) {
            showErrorToast(str("系统初始化错误01"));
            co_return false;
        }
        const Map admin = result.map(str("admin"));
        if (admin.integer(str("id")) > 0)
            setCurrentAdmin(admin);
        dismissLoadingToast();
        checkAdminRole(guard);
        co_return true;
    }
    case -2:
        co_await logout(home);
        co_return false;
    case -12:
        dismissLoadingToast();
        showUpdateDialog(home, true, message);
        co_return false;
    case -7:
    case -13:
        // Blocks the application for good: a tap does not close this toast.
        showIconToast(message + str("，请联系客服。"));
        co_return false;
    default:
        break;
    }

    // The attempt failed: say why, and try again after the delay.
    if (!isShown(guard))
        co_return false;
    showLoadingToast(failureText(code, message));
    if (!startupErrorText().isEmpty())
        showLoadingToast(startupErrorText());
    guard->setRetryCount(guard->retryCount() + 1);
    scheduleRetry(guard, status);
    co_return false;
}

void checkForUpdate(HomePage *home, bool status)
{
    StartupState &state = startupState();
    const qint64 now = nowSeconds();
    if (!status || now - state.time > UpdateCheckIntervalSeconds) {
        state.time = now;
        const qint64 latest = versionNumber(latestVersion());
        const qint64 own = versionNumber(appVersion());
        if (latest >= 0 && own >= 0 && latest > own
            && serviceConfig().flag(str("auto_upgrade"), false))
            showUpdateDialog(home);
    }
    state.status = true;
    if (home)
        home->setRetryCount(0);
}

QCoro::Task<void> showUpdateDialog(QWidget *context, bool forced, const QString &message)
{
    auto *alert = new Alert(AlertStyle::Plain);
    alert->setObjectName(str("updateAlert"));
    alert->setTitle(str("发现新版本"));
    alert->setDescription(message.isEmpty() ? str("已发布最新版 v") + latestVersion()
                                                  + str("，请到官网下载升级。")
                                            : message);
    if (!forced) {
        QPointer<Alert> guard(alert);
        alert->addButton(str("暂不升级"), QColor(0x9E, 0x9E, 0x9E), [guard] {
            if (guard)
                guard->close();
        });
    }
    // The alert stays open: the operator may need the link again.
    alert->addButton(str("马上下载"), Theme::Accent, [forced] { openInBrowser(updateLink(forced)); });
    co_await showAlert(alert);
}

QString updateLink(bool forced)
{
    return serviceConfig().text(str("site_url")) + str("?must=")
         + (forced ? str("true") : str("false")) + str("&old=") + appVersion();
}

qint64 versionNumber(const QString &version)
{
    QString digits;
    for (QChar c : version) {
        if (c == QLatin1Char('.'))
            continue;
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        digits.append(c);
    }
    if (digits.isEmpty())
        return -1;
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok, 10);
    return ok ? number : -1;
}

QCoro::Task<bool> logout(QWidget *context)
{
    QPointer<Navigator> nav = Navigator::current();
    Map nobody;
    nobody.insert(str("id"), qint64(0));
    setCurrentAdmin(nobody);
    setSessionKey(QString());
    appPreferences().remove(AccessTokenKey);
    setSelectedMenuIndex(0);
    setSelectedSubMenuIndex(0);
    if (nav)
        co_await nav->replaceAll(str("/"));
    co_return true;
}

void setStartupRetryDelay(int ms)
{
    s_retryDelayMs = std::max(0, ms);
}

int startupRetryDelay()
{
    return s_retryDelayMs;
}

void setUpdateCheckClock(std::function<qint64()> clock)
{
    clockSlot() = std::move(clock);
}
