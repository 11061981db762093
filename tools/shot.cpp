// tarnwick-shot: opens one route in the application's window and saves the
// window as a PNG.
//
//   tarnwick-shot --route /site/web [--args '{"gid":3}']
//                 [--service http://127.0.0.1:PORT] --out file.png
//                 [--user NAME --password PASS]
//                 [--wait-ms 1500] [--size 1024x750] [--real-prefs]
//
// Runs with QT_QPA_PLATFORM=offscreen. The page talks to the service at
// --service (else the configured address); the local service is not started.
// --user and --password sign in to that service first ("admin.login"), so
// that pages behind the sign-in show their data.

#include "controls/Theme.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "service/Session.h"
#include "service/SystemApi.h"
#include "shell/AdminApi.h"
#include "shell/AppRoot.h"
#include "shell/MainWindow.h"
#include "shell/Navigator.h"
#include "shell/Startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

// Prints to stderr, so stdout carries nothing but the path of a saved picture, and returns 2 so
// that a check in main can report and leave in one statement.
int fail(const QString &message)
{
    std::fprintf(stderr, "tarnwick-shot: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Qt builds its default settings and data locations from these two names, so they are set
    // before a preference store is created or the start-up runs.
    QApplication::setOrganizationName(QStringLiteral("tarnwick"));
    QApplication::setApplicationName(QStringLiteral("tarnwick"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Opens a route and saves the window as a PNG.\n\n"
        "Pages behind the sign-in:\n"
        "  1. start a moorcell: build/bin/moorcell --port 17001 --data-dir DIR\n"
        "  2. once per data folder, make its administrator: TARNWICK_SERVICE_URL=http://127.0.0.1:17001\n"
        "     build/bin/tarnwick, then the lock on the user button (\"设置管理员\")\n"
        "  3. tarnwick-shot --service http://127.0.0.1:17001 --user NAME --password PASS --route ... --out ...\n"
        "The sign-in reads the service key that moorcell wrote (~/.config/tarnwick/service.key, or the file\n"
        "named by TARNWICK_SERVICE_KEY_FILE, which moorcell reads too)."));
    parser.addHelpOption();
    const QCommandLineOption routeOption(QStringLiteral("route"), QStringLiteral("Route name to open."), QStringLiteral("name"));
    const QCommandLineOption argsOption(QStringLiteral("args"), QStringLiteral("Argument map as a JSON object."), QStringLiteral("json"));
    const QCommandLineOption serviceOption(QStringLiteral("service"), QStringLiteral("Base address of the service."), QStringLiteral("url"));
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("PNG file to write."), QStringLiteral("file"));
    const QCommandLineOption waitOption(QStringLiteral("wait-ms"), QStringLiteral("Time to let the page load."), QStringLiteral("ms"), QStringLiteral("1500"));
    const QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("Window size WIDTHxHEIGHT."), QStringLiteral("size"), QStringLiteral("1024x750"));
    const QCommandLineOption realPrefsOption(QStringLiteral("real-prefs"), QStringLiteral("Use the operator's preference store instead of an empty one."));
    const QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("Sign in to the service as this user first (with --password)."), QStringLiteral("name"));
    const QCommandLineOption passwordOption(QStringLiteral("password"), QStringLiteral("The password of --user."), QStringLiteral("password"));
    const QCommandLineOption startupOption(QStringLiteral("startup"), QStringLiteral("Run the application's real start-up (which also starts the service) instead of opening a bare window; --route is then optional."));
    parser.addOptions({routeOption, argsOption, serviceOption, outOption, waitOption, sizeOption, realPrefsOption,
                       userOption, passwordOption, startupOption});
    // Handles --help and malformed command lines by itself, ending the process there, so the code
    // below sees only options that parsed.
    parser.process(app);

    if (!parser.isSet(routeOption) && !parser.isSet(startupOption))
        return fail(QStringLiteral("--route is required"));
    if (!parser.isSet(outOption))
        return fail(QStringLiteral("--out is required"));
    // Comparing the two flags with != is an exclusive or: both given or both absent passes, one
    // alone is refused.
    if (parser.isSet(userOption) != parser.isSet(passwordOption))
        return fail(QStringLiteral("--user and --password go together"));
    if (parser.isSet(userOption) && parser.isSet(startupOption))
        return fail(QStringLiteral("--user does not go with --startup (its start-up signs in by itself)"));
    const QString route = parser.value(routeOption);
    const QString outPath = parser.value(outOption);

    // Stays empty without --args, which the navigator receives as "no argument"; --args '{}' gives
    // a present but empty map instead.
    std::optional<Map> argument;
    if (parser.isSet(argsOption)) {
        argument = Json::parseObject(parser.value(argsOption));
        if (!argument)
            return fail(QStringLiteral("--args must be a JSON object"));
    }

    // toInt clears ok for text such as "abc" or "1.5" and for values beyond int. Zero is accepted
    // and takes the picture on an early pass of the event loop.
    bool ok = false;
    const int waitMs = parser.value(waitOption).toInt(&ok);
    if (!ok || waitMs < 0)
        return fail(QStringLiteral("--wait-ms must be a number of milliseconds"));

    const auto sizeMatch = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(parser.value(sizeOption));
    if (!sizeMatch.hasMatch())
        return fail(QStringLiteral("--size must read WIDTHxHEIGHT"));
    const QSize size(sizeMatch.captured(1).toInt(), sizeMatch.captured(2).toInt());
    // Catches what the pattern lets through: "0x750" has a zero side, and a number too large for
    // int, as in "99999999999x750", converts to 0.
    if (size.isEmpty())
        return fail(QStringLiteral("--size must not be empty"));

    MainWindow *window = nullptr;
    // Held but never awaited: the navigation proceeds in the event loop, and the timer below
    // decides when to take the picture, whether or not the page has finished. It stays empty when
    // --startup comes without --route.
    std::optional<QCoro::Task<void>> opening;
    // The start-up supplies its own window here. --size is still checked above, but it and
    // --real-prefs take effect only in the other branch.
    if (parser.isSet(startupOption)) {
        if (parser.isSet(serviceOption))
            AppSettings::setServiceBaseUrl(parser.value(serviceOption));
        window = startApplication(app);
        if (parser.isSet(routeOption))
            opening = window->root()->navigator()->replaceAll(route, argument);
    } else {
        Theme::apply(app);
        // By default the store is in memory, so the operator's saved preferences do not influence
        // the picture.
        setAppPreferences(parser.isSet(realPrefsOption) ? createSettingsPreferenceStore() : createMemoryPreferenceStore());
        // Must precede the sign-in, which would otherwise go to the configured address.
        if (parser.isSet(serviceOption))
            AppSettings::setServiceBaseUrl(parser.value(serviceOption));
        if (parser.isSet(userOption)) {
            // waitFor runs a nested event loop until the reply is in, so the route opens only
            // after the session is in place. Sign-in passes two gates, a reply code of 0 and then
            // takeSignIn accepting the result; failing either ends the run before a window exists.
            const Map result = QCoro::waitFor(loginAdmin(parser.value(userOption), parser.value(passwordOption)));
            if (ServiceReply::code(result) != 0)
                return fail(QStringLiteral("sign-in refused: %1").arg(ServiceReply::message(result)));
            if (!takeSignIn(result))
                return fail(QStringLiteral("sign-in gave no session key (is the service key file the service's?)"));
            std::fprintf(stderr, "tarnwick-shot: signed in as %s\n", qPrintable(currentAdmin().text(QStringLiteral("username"))));
        }

        // The window at the asked size (any size: the application's minimum is not applied).
        window = new MainWindow;
        window->setWindowTitle(QStringLiteral("Tarnwick"));
        AppRoot *root = window->root();
        window->resize(size);
        window->show();

        opening = root->navigator()->replaceAll(route, argument);
    }

    int exitCode = 0;
    // The wait starts counting here, after any sign-in, so a slow login does not eat into the
    // page's loading time. Capturing main's locals by reference works because the callback runs
    // inside app.exec(), while main's frame is alive.
    QTimer::singleShot(waitMs, &app, [&] {
        const QFileInfo info(outPath);
        // Creates missing parent folders. The result is not checked, because a folder that could
        // not be made shows up as a failed save just below.
        QDir().mkpath(info.absolutePath());
        // grab() renders the widget itself, so no visible screen is needed. The explicit format
        // means --out shot.jpg still receives PNG data.
        if (window->grab().save(outPath, "PNG")) {
            std::printf("%s\n", qPrintable(info.absoluteFilePath()));
        } else {
            // Only the message of fail() is used; its 2 is dropped and the run ends with 1, which
            // separates a failed write from the refused options and sign-ins above.
            fail(QStringLiteral("could not write %1").arg(outPath));
            exitCode = 1;
        }
        QApplication::exit(exitCode);
    });
    app.exec();

    if (parser.isSet(startupOption))
        QCoro::waitFor(exitService()); // the service runs inside this process: let it stop cleanly
    // The window goes while app still exists, since widgets must not outlive the QApplication;
    // main deletes it whichever branch supplied it.
    delete window;
    return exitCode;
}
