#pragma once

#include "service/Map.h"

#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

class HomePage;
class QWidget;

// The start-up authentication of the home page, the update check and logout.
//
// When a home page opens it runs runStartupAuth: "admin.auth" tells whether
// the application may start. The answer opens the login page, stores the
// session and lets the home page load, blocks the application, forces an
// update, or fails; a failed attempt is tried again after a delay (3 s) for as
// long as its home page is shown.

// "admin.auth" with "version" = appVersion(). On code 0 the result is the
// decrypted "data" object with "code" 0; when "data" is missing or does not
// decrypt to a JSON object it is the reply with "code" -101 and "msg"
// "系统错误101". Any other code: the reply itself.
QCoro::Task<Map> authAdmin();

// "admin.role.get"; the decoded reply ("code", "role" with "opened").
QCoro::Task<Map> getAdminRole();

// One attempt for the home page; status is startupState().status as the page
// read it when it opened. Completes with true when the attempt succeeded, after
// the page's startupCompleted() and the update check have run.
QCoro::Task<bool> runStartupAuth(HomePage *home, bool status);

// Acts on the result of authAdmin for the home page: true when the page may load.
QCoro::Task<bool> handleStartupAuth(HomePage *home, Map result, bool status);

// Offers an update when the service knows a newer version (at most once every
// 300 seconds after the first completed start-up); marks the start-up as
// completed and resets the home page's retry count.
void checkForUpdate(HomePage *home, bool status);

// The update alert "发现新版本". Completes when the alert has closed (a forced
// one never closes).
QCoro::Task<void> showUpdateDialog(QWidget *context, bool forced = false, const QString &message = {});

// The address the update alert opens: serviceConfig "site_url" + "?must=" +
// "true"/"false" + "&old=" + appVersion().
QString updateLink(bool forced);

// A version text as a number: the dots removed, the rest read as a decimal
// integer; -1 for an empty text or one that holds anything but digits and dots.
qint64 versionNumber(const QString &version);

// Ends the session and opens a new home page; completes with true.
QCoro::Task<bool> logout(QWidget *context);

// Tuning for tests: the delay before a failed attempt is tried again
// (3000 ms by default) and the clock of the update check (seconds since the
// epoch; nullptr restores the system clock).
void setStartupRetryDelay(int ms);
int startupRetryDelay();
void setUpdateCheckClock(std::function<qint64()> clock);
