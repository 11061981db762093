// What the application does while nothing happens: the application run in
// this process as the program runs it (its service library loaded and
// started in it) over a home prepared like a returning operator's, measured
// idle for 10 s at a time (wake-ups of every thread, CPU of the process):
//  - baseline: this process before the application starts, one shown window;
//  - at home: signed in, the home page's loads done;
//  - the site list of many sites paged through to its end and scrolled there,
//    with its poll, and again with the poll stopped (what wakes besides it).
// The sites are seeded through the service program before the run.
//
// Usage: bench_idle [sites]   (10000 by default; offscreen unless QT_QPA_PLATFORM is set)
// Bounds: at home under 2 wake-ups a second and under 0.1 % CPU; the site
// list at its end under 10 wake-ups a second besides its poll. Exit code 0
// when met, 1 when one is missed, 2 when the run could not be set up.
#include "BenchHome.h"
#include "BenchSupport.h"

#include "support/ProcessWakeUps.h"

#include "controls/Overlay.h"
#include "service/SystemApi.h"
#include "shell/MainWindow.h"
#include "shell/Navigator.h"
#include "sites/list/SiteListPage.h"
#include "sites/list/SiteListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

using namespace Bench;

constexpr int IdleMs = 10000;

// What the process did over a span in which only its event loop ran.
struct IdleFigures
{
    double seconds = 0;
    double cpuMs = 0; // of every thread
    qint64 wakeUps = 0;
    int threadsEnded = 0; // whose wake-ups in the span are lost
    QList<ProcessWakeUps::Thread> threads; // those that woke, with their wake-ups, most first

    double wakeUpsPerSecond() const { return seconds > 0 ? wakeUps / seconds : 0; }
    double cpuPercent() const { return seconds > 0 ? cpuMs / (seconds * 10.0) : 0; }

    void print(const char *what) const
    {
        std::printf("%s: %.2f wake-ups a second (%lld in %.1f s), %.3f %% CPU (%.1f ms)", what, wakeUpsPerSecond(),
                    static_cast<long long>(wakeUps), seconds, cpuPercent(), cpuMs);
        if (threadsEnded > 0)
            std::printf(", %d threads ended", threadsEnded);
        std::printf("\n");
        for (const ProcessWakeUps::Thread &thread : threads)
            std::printf("    %-15s %lld\n", thread.name.constData(), static_cast<long long>(thread.switches));
    }
};

double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Runs the event loop for ms (one timer of its own) and measures the process meanwhile.
IdleFigures measureIdle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    QHash<int, qint64> before;
    for (const ProcessWakeUps::Thread &thread : ProcessWakeUps::threads(0))
        before.insert(thread.tid, thread.switches);
    const double cpuBefore = processCpuMs();
    QElapsedTimer clock;
    clock.start();
    loop.exec();
    IdleFigures figures;
    figures.cpuMs = processCpuMs() - cpuBefore;
    figures.seconds = clock.nsecsElapsed() / 1e9;
    const QList<ProcessWakeUps::Thread> after = ProcessWakeUps::threads(0);
    int stillThere = 0;
    for (ProcessWakeUps::Thread thread : after) {
        stillThere += before.contains(thread.tid) ? 1 : 0;
        thread.switches -= before.value(thread.tid);
        figures.wakeUps += thread.switches;
        if (thread.switches > 0)
            figures.threads.append(thread);
    }
    figures.threadsEnded = int(before.size()) - stillThere;
    std::sort(figures.threads.begin(), figures.threads.end(),
              [](const auto &a, const auto &b) { return a.switches > b.switches; });
    return figures;
}

// Site n: listed newest first, so site 0 is the last row.
Map seedSite(int n)
{
    Map call;
    call.insert(QStringLiteral("method"), QStringLiteral("test.seed.site"));
    call.insert(QStringLiteral("title"), QStringLiteral("闲置站点%1").arg(n));
    call.insert(QStringLiteral("domain"), QVariantList{QStringLiteral("idle%1.example.com").arg(n)});
    call.insert(QStringLiteral("up_time"), qint64(1700000000 + n));
    call.insert(QStringLiteral("create_time"), qint64(1700000000 + n));
    return call;
}

} // namespace

int main(int argc, char **argv)
{
    const QString home = useNewHome();
    QApplication app(argc, argv);
    const int siteCount = countArgument(argc, argv, 100, 10000);

    std::printf("seeding %d sites...\n", siteCount);
    std::fflush(stdout);
    const auto seed = [siteCount] { return QCoro::waitFor(seedRecords(siteCount, seedSite)); };
    if (!prepareHome(home, QStringLiteral(MOORCELL_PROGRAM), seed))
        return 2;

    bool ok = true;
    {
        QWidget plain;
        plain.resize(MainWindowWidth, MainWindowHeight);
        plain.show();
        letPaint(500);
        measureIdle(IdleMs).print("baseline: this process before the application, one shown window");
    }

    MainWindow *window = startApplicationAtHome(app, QStringLiteral(MOORCELL_LIBRARY));
    if (!window)
        return 2;
    letPaint(3000); // the home page's scroll animation and paints settle
    const IdleFigures atHome = measureIdle(IdleMs);
    atHome.print("at home, signed in, loads done");
    const bool homeOk = atHome.wakeUpsPerSecond() < 2 && atHome.cpuPercent() < 0.1;
    ok = ok && homeOk;

    navigator().replaceAll(QStringLiteral("/site/web"), SiteListPage::defaultArgument());
    auto *list = qobject_cast<SiteListPage *>(navigator().topPage());
    if (!list || !runUntil([list] { return list->pollTimer()->isActive() && !isOverlayShown(); }, 60000, 20)) {
        std::fprintf(stderr, "the site list did not open\n");
        return 2;
    }
    pageThrough([list] { return list->hasMore(); }, [list] { return list->rows().size(); },
                [list] { list->loadSitePage(); }, [list] { return runUntil([list] { return !list->isLoading(); }); });
    QScrollBar *bar = list->listView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    letPaint(3000);
    std::printf("site list: %lld of %d sites listed, at its end\n", static_cast<long long>(list->rows().size()),
                siteCount);
    const IdleFigures withPoll = measureIdle(IdleMs);
    withPoll.print("site list at its end, with its poll");
    list->pollTimer()->stop();
    runUntil([list] { return !list->isPolling(); }, 10000, 20);
    letPaint(1000);
    const IdleFigures besidesPoll = measureIdle(IdleMs);
    besidesPoll.print("site list at its end, poll stopped");
    const bool listOk = besidesPoll.wakeUpsPerSecond() < 10 && list->rows().size() == siteCount;
    std::printf("the poll's own: %.2f wake-ups a second\n", withPoll.wakeUpsPerSecond() - besidesPoll.wakeUpsPerSecond());
    ok = ok && listOk;

    std::printf("bounds (home < 2 wake-ups/s and < 0.1 %% CPU: %s; site list at its end < 10 wake-ups/s besides its "
                "poll: %s): %s\n",
                homeOk ? "met" : "missed", listOk ? "met" : "missed", ok ? "met" : "MISSED");
    QCoro::waitFor(exitService());
    window->allowClose();
    window->close();
    return ok ? 0 : 1;
}
