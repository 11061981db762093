// The home page with 5,000 local packages, opened offscreen against the
// scripted service: time to open, the longest stall of the event loop while
// it opens, and resident memory. Baseline in the same run: a QListView showing
// the same 5,000 names, fetched and decoded by the same client. Each round runs
// in a fresh process; rounds alternate which side goes first.
// Usage: bench_home_page [rounds] [packages]   (prints medians and ratios)
#include "BenchSupport.h"

#include "support/ScriptedService.h"
#include "support/TestCrypto.h"
#include "support/UiHelpers.h"

#include "controls/Theme.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/ServiceReply.h"
#include "service/Session.h"
#include "shell/StartupAuth.h"
#include "sites/HomePage.h"
#include "sites/LazyTileGrid.h"
#include "sites/SiteApi.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScrollArea>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace Bench;

const QString SessionKey16 = QStringLiteral("k1l2m3n4o5p6q7r8");

// Two layers of encryption: uni_key is encrypted by itself, then the whole data map, uni_key
// included, is made JSON and encrypted again. Only code and msg stay readable in the reply.
QString authReply()
{
    const Map admin{{QStringLiteral("id"), qint64(1)}, {QStringLiteral("username"), QStringLiteral("admin")}};
    const Map data{
        {QStringLiteral("version"), QStringLiteral("25.04.09")},
        {QStringLiteral("status"), qint64(1)},
        {QStringLiteral("access_token"), QStringLiteral("tok-1")},
        {QStringLiteral("uni_key"), TestCrypto::encrypt(QStringLiteral("1_") + SessionKey16 + QStringLiteral("_1744156800"))},
        {QStringLiteral("admin"), QVariant::fromValue(admin)}};
    return Json::stringify(Map{{QStringLiteral("code"), qint64(0)},
                               {QStringLiteral("msg"), QString()},
                               {QStringLiteral("data"), TestCrypto::encrypt(Json::stringify(data))}});
}

// Records as the service keeps them for packages on this machine.
QString listReply(const QString &key, int count, const QString &prefix)
{
    QVariantList list;
    for (int i = 1; i <= count; ++i) {
        // The id in hexadecimal, padded to 32 digits, so each record has its own md5 and path: 255
        // gives thirty zeros and "ff".
        const QString md5 = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
        list.append(QVariant::fromValue(Map{{QStringLiteral("id"), qint64(i)},
                                            {QStringLiteral("name"), prefix + QString::number(i)},
                                            {QStringLiteral("image"), QString()},
                                            {QStringLiteral("version"), QString()},
                                            {QStringLiteral("md5"), md5},
                                            {QStringLiteral("base"), QString()},
                                            {QStringLiteral("desc"), QString()},
                                            {QStringLiteral("file_name"), prefix + QString::number(i) + ".zmo.gz"},
                                            {QStringLiteral("path"), "/var/packs/" + md5},
                                            {QStringLiteral("size"), qint64(1048576 + i)},
                                            {QStringLiteral("create_time"), QStringLiteral("2026-12-01 10:00:00")}}));
    }
    // The list sits beside code and msg, unencrypted, under the name the caller gives: "app_list"
    // or "app_pack_list". fillList reads the second, so that name must stay the same in both
    // places.
    return Json::stringify(Map{{QStringLiteral("code"), qint64(0)}, {QStringLiteral("msg"), QString()}, {key, list}});
}

// The longest gap between the ticks of a 5-ms timer, beyond its interval.
class StallMeter
{
public:
    // Measuring begins on construction and needs this thread's event loop: while the loop is held
    // up the timer cannot fire, and the late tick shows for how long.
    StallMeter()
    {
        // Precise, so that the timer's own slack does not count as a stall.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(Interval);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            // Ticks at 10 ms and 47 ms are 37 ms apart; less the interval of 5, that is a stall of
            // 32 ms.
            m_longest = std::max(m_longest, (now - m_last) / 1e6 - Interval);
            // Each gap is counted from the tick before it, so one stall does not carry over into
            // the next gap.
            m_last = now;
        });
        m_clock.start();
        m_last = m_clock.nsecsElapsed();
        m_timer.start();
    }
    // Covers the gaps up to the last tick that fired; time blocked since then is not in it yet.
    double longest() const { return std::max(0.0, m_longest); }

private:
    static constexpr int Interval = 5;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_longest = 0;
};

// The pointers are used after the reply has been awaited, so the view, the model and the flag must
// outlive the request.
QCoro::Task<void> fillList(QListView *view, QStringListModel *model, bool *done)
{
    const Map reply = co_await searchLocalPacks();
    QStringList names;
    for (const Map &record : mapsOf(reply.list(QStringLiteral("app_pack_list"))))
        names.append(record.text(QStringLiteral("name")));
    // Filled before it is attached, so the view meets the complete list once instead of an empty
    // one that changes.
    model->setStringList(names);
    view->setModel(model);
    *done = true;
}

// One round in this process: prints "open_ms stall_ms rss_mb peak_mb".
int runRound(const QString &side, int packages)
{
    // The key file and the service are declared before the window, so they are destroyed after it
    // and last as long as its pages do.
    TestCrypto::ServiceKeyFile key;
    ScriptedService service;
    AppSettings::setServiceBaseUrl(service.baseUrl());
    const Map config{{QStringLiteral("site_url"), QStringLiteral("https://tarnwick.example/")},
                     {QStringLiteral("auto_upgrade"), false}};
    service.setInitConfig(config);
    setServiceConfig(config);
    service.reply(QStringLiteral("admin.auth"), authReply());
    service.reply(QStringLiteral("admin.role.get"), QStringLiteral("{\"code\":0,\"msg\":\"\",\"role\":{\"opened\":true}}"));
    // These two lists keep a fixed size; only the local packages below follow the argument, so a
    // change in the figures between package counts comes from them.
    service.reply(QStringLiteral("app.basic.search"), listReply(QStringLiteral("app_list"), 3, QStringLiteral("程序")));
    service.reply(QStringLiteral("app.agent.search"), listReply(QStringLiteral("app_list"), 24, QStringLiteral("在线")));
    service.reply(QStringLiteral("app.pack.search"), listReply(QStringLiteral("app_pack_list"), packages, QStringLiteral("本地站包")));
    setStartupRetryDelay(100);

    // The list side gets blank pages in the same kind of window, so its figures hold the shell and
    // the list but no home page.
    const bool homeSide = side == QLatin1String("home");
    Ui::TestApp ui(homeSide ? Navigator::RouteBuilder(generateRoute) : Navigator::RouteBuilder(Ui::blankPage));
    ui.window()->show();
    {
        // Fonts and styles are loaded by the first text painted, which in the
        // application happens before any page opens: not part of either side.
        QLabel warm(QStringLiteral("本地站包 (>_<) v1.0 将站包拖到此处"), ui.window());
        warm.setFont(Theme::uiFont(18, true));
        warm.show();
        warm.repaint();
    }
    runUntil([] { return true; });
    // Taken once the window and fonts are there and before either side opens its page; printed as
    // the last field.
    const double before = residentMb();

    QListView *view = nullptr;
    QStringListModel model;
    bool listed = false;
    // Created right before the clock starts, so stalls from the setup above stay out of the
    // figure.
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    bool ok = false;
    if (homeSide) {
        ui.open(QStringLiteral("/"));
        ok = runUntil([&] {
            auto *home = qobject_cast<HomePage *>(ui.topPage());
            // Looked up afresh on each check. Ready means the sign-in has a status, every package
            // has arrived and no overlay covers the page.
            if (!home || !startupState().status || home->localPacks().size() != packages
                || Ui::overlay().kind != OverlayState::Kind::None)
                return false;
            LazyTileGrid *grid = home->localGrid();
            // Records in the page are not yet tiles on it: the grid must also have taken the
            // height its content needs at this width, and have finished building.
            return grid->height() == grid->heightForWidth(grid->width()) && !grid->isBuilding();
        });
    } else {
        ui.open(QStringLiteral("/list"));
        // A child of the blank page, which deletes it; no layout is involved, hence the resize by
        // hand below.
        view = new QListView(ui.topPage());
        // One item's size serves for all, so the view need not measure thousands of names and the
        // baseline stays low.
        view->setUniformItemSizes(true);
        view->resize(ui.topPage()->size());
        view->show();
        // The returned task is dropped; the coroutine runs on by itself and reports through
        // listed.
        fillList(view, &model, &listed);
        ok = runUntil([&] { return listed; });
    }
    // Then the page is painted as it stands: what the operator sees.
    QWidget *shown = homeSide && ok ? qobject_cast<HomePage *>(ui.topPage())->scrollArea()->viewport() : view;
    // When the home page did not open, shown is null; the test of ok first keeps it from being
    // used.
    ok = ok && Bench::repaintedWithin(shown, 5000);
    const double openMs = clock.nsecsElapsed() / 1e6;
    const double stall = meter.longest();
    // Six fields, in the order runChild reads them: 1 or 0 for success, opening time, stall,
    // resident memory, its peak, and resident memory before opening. VmHWM is the highest value of
    // the process's whole life, startup included, which is why a round needs a process of its own.
    std::printf("%d %.2f %.2f %.1f %.1f %.1f\n", ok ? 1 : 0, openMs, stall, residentMb(), residentMb("VmHWM:"),
                before);
    // Standard output is buffered on a pipe; this sends the line before the window and service are
    // torn down.
    std::fflush(stdout);
    return ok ? 0 : 1;
}

// runChild fills this by position, so the order of the members must match the order of the printed
// fields.
struct Figures
{
    double openMs = 0, stallMs = 0, rssMb = 0, peakMb = 0, startMb = 0;
};

// Runs one round in a new process of this same program. Returns false, with out untouched, on a
// timeout, a failed round or output of another shape.
bool runChild(const QString &side, int packages, Figures *out)
{
    // A new, empty home for each round, so nothing saved by one round reaches the next; it is
    // removed when this function returns, after the child has ended.
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A platform chosen by the caller is kept, so the rounds can also be watched on a real
    // display.
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.qpa.*=false"));
    env.insert(QStringLiteral("TARNWICK_TEST"), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + "/config");
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + "/data");
    // runRound puts the scripted service's address in place with setServiceBaseUrl before it opens
    // a page.
    env.insert(QStringLiteral("TARNWICK_SERVICE_URL"), QStringLiteral("http://127.0.0.1:9"));
    QProcess child;
    child.setProcessEnvironment(env);
    // The child's messages go straight to the terminal, leaving its standard output for the
    // figures.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--round"), side, QString::number(packages)});
    // Also false when the child could not be started. After a kill the second wait lets the
    // process end before its QProcess is destroyed.
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        return false;
    }
    // Only the last line counts, so anything printed earlier does no harm. No output at all gives
    // a single empty field and fails the check below.
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (fields.size() != 6 || fields.at(0) != "1")
        return false;
    *out = {fields.at(1).toDouble(), fields.at(2).toDouble(), fields.at(3).toDouble(), fields.at(4).toDouble(),
            fields.at(5).toDouble()};
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Decided before any application object exists, as there can be just one: a round needs
    // widgets, while the parent only starts processes and needs the core.
    if (argc >= 4 && qstrcmp(argv[1], "--round") == 0) {
        QApplication app(argc, argv);
        return runRound(QString::fromLatin1(argv[2]), atoi(argv[3]));
    }
    QCoreApplication app(argc, argv);
    const int rounds = Bench::countArgument(argc, argv, 1, 7);
    // Zero or text that is not a number becomes 1 package.
    const int packages = argc > 2 ? std::max(1, atoi(argv[2])) : 5000;

    // Index 0 is the home page and 1 the list view, as in sides.
    std::vector<double> open[2], stall[2], rss[2], peak[2];
    const QString sides[2] = {QStringLiteral("home"), QStringLiteral("list")};
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            // Round 0 runs 0 then 1, round 1 runs 1 then 0, so slow drift of the machine does not
            // always favour the same side.
            const int side = (round + k) % 2;
            Figures f;
            // One failed round ends the run without medians, rather than comparing sides with
            // unequal numbers of rounds.
            if (!runChild(sides[side], packages, &f)) {
                std::fprintf(stderr, "round %d (%s) failed\n", round, qPrintable(sides[side]));
                return 1;
            }
            open[side].push_back(f.openMs);
            stall[side].push_back(f.stallMs);
            rss[side].push_back(f.rssMb);
            peak[side].push_back(f.peakMb);
        }
    }
    std::printf("rounds: %d, local packages: %d (medians; ratio = home page / list view)\n", rounds, packages);
    std::printf("%-26s %12s %12s %8s\n", "", "home page", "list view", "ratio");
    const auto row = [](const char *name, const std::vector<double> &a, const std::vector<double> &b, const char *unit) {
        const double x = median(a), y = median(b);
        // The list view's median stall can be 0; the ratio is then printed as 0 instead of
        // dividing by it.
        std::printf("%-26s %9.1f %-2s %9.1f %-2s %8.2f\n", name, x, unit, y, unit, y > 0 ? x / y : 0.0);
    };
    row("time to open", open[0], open[1], "ms");
    row("longest UI stall", stall[0], stall[1], "ms");
    row("resident after opening", rss[0], rss[1], "MB");
    row("peak resident", peak[0], peak[1], "MB");
    return 0;
}
