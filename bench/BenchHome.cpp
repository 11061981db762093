/*
 * Points child programs, and this process itself, at a benchmark home folder and fills that folder
 * through a service process run for a short time. homeVariables and LeftOut feed both
 * homeEnvironment and useNewHome, so both kinds of run use the same folders. prepareHome drives
 * the service with this process's own client and so changes process-wide state. Afterwards it
 * clears the base URL and restores the key-file variable, but the service configuration and the
 * preferences stay replaced.
 */
#include "BenchHome.h"

#include "BenchSupport.h"
#include "controls/Overlay.h"

#include "service/AppSettings.h"
#include "service/LocalServiceClient.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "service/ServiceReply.h"
#include "service/Session.h"
#include "service/SystemApi.h"
#include "service/Utf8.h"
#include "shell/AdminApi.h"
#include "shell/Startup.h"
#include "shell/StartupAuth.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

namespace Bench {

namespace {

// prepareHome spells out its paths below home + "/config", so a change of the config folder here
// has to be made there too.
QList<std::pair<QString, QString>> homeVariables(const QString &home)
{
    return {{QStringLiteral("HOME"), home},
            {QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config")},
            {QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data")}};
}

// Dropped so that values exported in the shell that starts a benchmark do not leak into it.
// prepareHome adds MOORCELL_TEST_ECHO back for its own program when there is a seed.
const char *const LeftOut[] = {"MOORCELL_DATA_DIR", "MOORCELL_PORT", "TARNWICK_SERVICE_KEY_FILE", "MOORCELL_TEST_ECHO"};

} // namespace

QProcessEnvironment homeEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const auto &[name, value] : homeVariables(home))
        env.insert(name, value);
    for (const char *name : LeftOut)
        env.remove(QString::fromLatin1(name));
    return env;
}

QString useNewHome()
{
    static QTemporaryDir folder;
    const QString home = folder.path();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const auto &[name, value] : homeVariables(home))
        qputenv(name.toLatin1().constData(), QFile::encodeName(value));
    for (const char *name : LeftOut)
        qunsetenv(name);
    qputenv("TARNWICK_SERVICE_URL", QStringLiteral("http://127.0.0.1:%1").arg(freePort()).toLatin1());
    // With both names set to tarnwick, a user-scope QSettings in the INI format resolves to
    // config/tarnwick/tarnwick.ini, the file prepareHome writes the token to.
    QCoreApplication::setOrganizationName(QStringLiteral("tarnwick"));
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick"));
    return home;
}

MainWindow *startApplicationAtHome(QApplication &app, const QString &serviceLibrary)
{
    qputenv("TARNWICK_ASSET_DIR", QFile::encodeName(QFileInfo(serviceLibrary).absolutePath()));
    MainWindow *window = startApplication(app);
    if (runUntil([] { return startupState().status && !isOverlayShown(); }, 60000, 20))
        return window;
    std::fprintf(stderr, "the signed-in home did not load\n");
    return nullptr;
}

bool prepareHome(const QString &home, const QString &serviceProgram, const std::function<bool()> &seed)
{
    QProcess service;
    QProcessEnvironment env = homeEnvironment(home);
    if (seed)
        env.insert(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
    service.setProcessEnvironment(env);
    service.setStandardErrorFile(QProcess::nullDevice());
    service.start(serviceProgram, {QStringLiteral("--port"), QStringLiteral("0")});
    // Output can arrive in pieces, so it is gathered until a line is complete. In "ready:40123\n"
    // the colon is at 5 and the newline at 11, so mid(6, 5) gives 40123. Without a colon or a
    // number the port is 0, a failed start.
    QByteArray line;
    while (!line.contains('\n') && service.waitForReadyRead(15000))
        line += service.readAllStandardOutput();
    const qsizetype end = line.indexOf('\n');
    const qsizetype colon = line.lastIndexOf(':', end);
    const int port = colon < 0 ? 0 : line.mid(colon + 1, end - colon - 1).trimmed().toInt();
    bool ok = port > 0;
    if (ok) {
        const QByteArray keyFile = QFile::encodeName(home + QStringLiteral("/config/tarnwick/service.key"));
        // qgetenv gives a null array for an unset variable but an empty one for a variable set to
        // nothing; the isNull() test below needs that difference.
        const QByteArray keyBefore = qgetenv("TARNWICK_SERVICE_KEY_FILE");
        qputenv("TARNWICK_SERVICE_KEY_FILE", keyFile);
        AppSettings::setServiceBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        setServiceConfig({});
        setAppPreferences(createMemoryPreferenceStore());
        // No administrator yet: the start-up authentication opens a session to create one.
        const Map auth = QCoro::waitFor(authAdmin());
        // Set before addAdmin, so that the call runs in the session just opened.
        appPreferences().setText(QStringLiteral("access_token"), auth.text(QStringLiteral("access_token")));
        const Map added = QCoro::waitFor(addAdmin("ops", "Passw0rd!x", "ops@example.test"));
        const Map login = QCoro::waitFor(loginAdmin("ops", "Passw0rd!x"));
        ok = ServiceReply::code(auth) == 0 && ServiceReply::code(added) == 0 && ServiceReply::code(login) == 0;
        if (!ok)
            std::fprintf(stderr, "preparing the home failed: %s / %s / %s\n",
                         qPrintable(ServiceReply::message(auth)), qPrintable(ServiceReply::message(added)),
                         qPrintable(ServiceReply::message(login)));
        if (ok && seed) {
            appPreferences().setText(QStringLiteral("access_token"), login.text(QStringLiteral("access_token")));
            ok = seed();
        }
        QSettings prefs(home + QStringLiteral("/config/tarnwick/tarnwick.ini"), QSettings::IniFormat);
        prefs.setValue(QStringLiteral("prefs/access_token"), login.text(QStringLiteral("access_token")));
        prefs.sync();
        // Sent while the base URL still names this service; the URL is cleared only after it.
        QCoro::waitFor(exitService());
        AppSettings::setServiceBaseUrl(QString());
        if (keyBefore.isNull())
            qunsetenv("TARNWICK_SERVICE_KEY_FILE");
        else
            qputenv("TARNWICK_SERVICE_KEY_FILE", keyBefore);
    } else {
        std::fprintf(stderr, "the service program did not start\n");
    }
    // A program that gave no port was not asked to exit, so if it is still running it uses up
    // these 10 s before it is terminated.
    if (!service.waitForFinished(10000)) {
        service.terminate();
        if (!service.waitForFinished(5000)) {
            service.kill();
            service.waitForFinished();
        }
    }
    return ok;
}

// With a count of 10, calls 0 to 7 go out at once and the first two good replies bring out 8 and
// 9. After a failure nothing new starts, but the calls in flight are still waited for.
QCoro::Task<bool> seedRecords(int count, std::function<Map(int)> request)
{
    constexpr int Window = 8;
    int next = 0;
    int inFlight = 0;
    bool failed = false;
    QEventLoop loop;
    std::function<void()> launch;
    launch = [&] {
        while (inFlight < Window && next < count && !failed) {
            ++inFlight;
            // The lambda captures nothing, because its closure is gone once the call suspends,
            // while parameters live on in the coroutine frame. The pointers name locals of
            // seedRecords, which stays here until no call is in flight.
            [](Map call, int *inFlightCount, bool *failure, std::function<void()> *again, QEventLoop *done,
               const int *issued, int total) -> QCoro::Task<void> {
                const Map reply = co_await callService(call);
                if (!ServiceReply::ok(reply)) {
                    std::fprintf(stderr, "%s: %s\n", qPrintable(call.text(str("method"))),
                                 qPrintable(ServiceReply::message(reply)));
                    *failure = true;
                }
                --*inFlightCount;
                if ((*issued >= total || *failure) && *inFlightCount == 0)
                    done->quit();
                else
                    (*again)();
            }(request(next++), &inFlight, &failed, &launch, &loop, &next, count);
        }
    };
    launch();
    // If every call finished without suspending, quit() has already run, with no effect before
    // exec(); entering the loop then would never end.
    if (inFlight > 0)
        loop.exec();
    co_return !failed;
}

} // namespace Bench
