// Process start to a signed-in, loaded home page (the start-up authentication
// passed, the home page's three lists loaded) against the first paint of a
// minimal Qt Widgets window. Every run gets a fresh home copied from one
// prepared with the service program: a store that holds an administrator and
// a remembered sign-in. Runs alternate; medians and their ratio are printed.
// Usage: bench_startup_home [runs]   (offscreen platform unless QT_QPA_PLATFORM is set)
//        bench_startup_home --prepare DIR   (only prepares DIR as such a home, for profiling:
//        start tarnwick with HOME=DIR, XDG_CONFIG_HOME=DIR/config, XDG_DATA_HOME=DIR/data)
#include "BenchSupport.h"

#include "service/AppSettings.h"
#include "service/LocalServiceClient.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "service/ServiceReply.h"
#include "service/SystemApi.h"
#include "shell/AdminApi.h"
#include "shell/StartupAuth.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QProcessEnvironment homeEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.remove("MOORCELL_DATA_DIR");
    env.remove("MOORCELL_PORT");
    env.remove("TARNWICK_SERVICE_KEY_FILE");
    return env;
}

bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(source, target))
            return false;
        QFile::setPermissions(target, QFile::permissions(source));
    }
    return true;
}

// Fills a home with what a returning operator has: the service's store with an
// administrator, the service key, and the remembered sign-in ("access_token").
bool prepareHome(const QString &home)
{
    QProcess service;
    service.setProcessEnvironment(homeEnvironment(home));
    service.setStandardErrorFile(QProcess::nullDevice());
    service.start(QStringLiteral(MOORCELL_PROGRAM), {QStringLiteral("--port"), QStringLiteral("0")});
    QByteArray line;
    while (!line.contains('\n') && service.waitForReadyRead(15000))
        line += service.readAllStandardOutput();
    const qsizetype end = line.indexOf('\n');
    const qsizetype colon = line.lastIndexOf(':', end);
    const int port = colon < 0 ? 0 : line.mid(colon + 1, end - colon - 1).trimmed().toInt();
    bool ok = port > 0;
    if (ok) {
        qputenv("TARNWICK_SERVICE_KEY_FILE", QFile::encodeName(home + "/config/tarnwick/service.key"));
        AppSettings::setServiceBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        setServiceConfig({});
        setAppPreferences(createMemoryPreferenceStore());
        // No administrator yet: the start-up authentication opens a session to create one.
        const Map auth = QCoro::waitFor(authAdmin());
        appPreferences().setText(QStringLiteral("access_token"), auth.text(QStringLiteral("access_token")));
        const Map added = QCoro::waitFor(addAdmin("ops", "Passw0rd!x", "ops@example.test"));
        const Map login = QCoro::waitFor(loginAdmin("ops", "Passw0rd!x"));
        ok = ServiceReply::code(auth) == 0 && ServiceReply::code(added) == 0 && ServiceReply::code(login) == 0;
        if (!ok)
            std::fprintf(stderr, "preparing the home failed: %s / %s / %s\n",
                         qPrintable(ServiceReply::message(auth)), qPrintable(ServiceReply::message(added)),
                         qPrintable(ServiceReply::message(login)));
        QSettings prefs(home + "/config/tarnwick/tarnwick.ini", QSettings::IniFormat);
        prefs.setValue("prefs/access_token", login.text(QStringLiteral("access_token")));
        prefs.sync();
        QCoro::waitFor(exitService());
    }
    if (!service.waitForFinished(10000)) {
        service.terminate();
        if (!service.waitForFinished(5000)) {
            service.kill();
            service.waitForFinished();
        }
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--prepare")
        return prepareHome(QFile::decodeName(argv[2])) ? 0 : 1;
    const int runs = Bench::countArgument(argc, argv, 1, 15);
    const QString dir = QCoreApplication::applicationDirPath();

    QTemporaryDir prepared;
    if (!prepareHome(prepared.path()))
        return 1;

    std::vector<double> home, minimal;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir run;
        if (!copyTree(prepared.path(), run.path()))
            return 1;
        QProcessEnvironment env = homeEnvironment(run.path());
        env.insert("TARNWICK_SERVICE_URL", QStringLiteral("http://127.0.0.1:%1").arg(Bench::freePort()));
        env.insert("TARNWICK_EXIT_AFTER_HOME_LOADED", "1");
        const double h = Bench::timeToMarker(QStringLiteral(TARNWICK_PROGRAM), env, "home-loaded");
        const double m = Bench::timeToMarker(dir + "/bench_minimal_window", env, "first-paint");
        if (h < 0 || m < 0)
            return 1;
        home.push_back(h);
        minimal.push_back(m);
    }
    const double h = Bench::median(home), m = Bench::median(minimal);
    std::printf("runs: %d\n", runs);
    std::printf("tarnwick start to signed-in, loaded home page, median: %.1f ms\n", h);
    std::printf("minimal Qt Widgets window to first paint, median: %.1f ms\n", m);
    std::printf("ratio (tarnwick home / minimal): %.2f\n", h / m);
    std::printf("target: under 500 ms: %s\n", h < 500 ? "met" : "missed");
    return 0;
}
