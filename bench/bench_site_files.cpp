// The site detail page showing a folder of 5,000 entries, offscreen against
// the scripted service: from the moment the service sends the listing to the
// rows painted, wall time and UI-thread CPU time. Baseline in the same run: a
// QListView of a QStringListModel showing the same 5,000 names, fetched and
// decoded by the same client and wrapper. Rounds alternate which side goes
// first; one warm-up round of each side is left out.
// Usage: bench_site_files [rounds] [entries]   (prints medians and ratios)
#include "BenchSupport.h"

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "sites/tools/SiteDetailPage.h"
#include "sites/tools/SiteFileList.h"
#include "sites/tools/SiteToolsApi.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QStringListModel>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Bench::median;
using Bench::threadCpuMs;

// Checks at every pass of the event loop: wall time is measured too.
bool runUntil(const std::function<bool()> &done, int timeoutMs = 60000)
{
    return Bench::runUntil(done, timeoutMs, 0);
}

// Shared by the page's site record and the list side's own call, so both sides ask for the same
// folder.
const QString Root = QStringLiteral("/www/wwwroot/www.example.com");

// Builds the reply body once for any number of entries. Every tenth record, from index 0, is a
// folder, so 5,000 entries give 500 folders and 4,500 files. The index in each name keeps the
// names distinct.
QString listing(int count)
{
    QVariantList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        const bool dir = i % 10 == 0;
        // For example, i = 10 gives "folder-10" with a fixed size, and i = 11 gives
        // "upload-11.jpg" with 11 % 900 + 12 = 23 KB. File sizes stay between 12 and 911 KB.
        list.append(QVariant::fromValue(Map{{QStringLiteral("name"), (dir ? QStringLiteral("folder-") : QStringLiteral("upload-"))
                                                                         + QString::number(i) + (dir ? QString() : QStringLiteral(".jpg"))},
                                            {QStringLiteral("is_dir"), dir},
                                            {QStringLiteral("up_time"), QStringLiteral("2026-12-01 10:00:00")},
                                            {QStringLiteral("size"), dir ? QStringLiteral("4.0 KB") : QStringLiteral("%1 KB").arg(i % 900 + 12)}}));
    }
    return Json::stringify(Map{{QStringLiteral("code"), qint64(0)}, {QStringLiteral("msg"), QString()},
                               {QStringLiteral("file_list"), list}});
}

// The list side's whole work after the reply: decode, pick the names, fill the model. Both
// pointers are used after the coroutine resumes, so their targets must live until then.
QCoro::Task<void> fillList(QStringListModel *model, bool *done)
{
    const Map reply = co_await searchHostFiles(7, Root, false);
    QStringList names;
    for (const Map &record : mapsOf(reply.list(QStringLiteral("file_list"))))
        names.append(record.text(QStringLiteral("name")));
    // The model is filled before the flag is set, so a caller that sees the flag can go straight
    // on to painting.
    model->setStringList(names);
    *done = true;
}

// Wall time includes waiting for the service and the event loop; the CPU figure counts the UI
// thread's own work only.
struct Figures
{
    double wallMs = 0;
    double cpuMs = 0;
};

// One round of one side; false when it did not finish.
bool runRound(Ui::TestApp &ui, ScriptedService &service, bool page, int entries, Figures *out)
{
    service.clearRequests();
    // The reply is held before either side asks for it, which keeps building the page or view and
    // sending the request out of the measured time.
    service.hold(QStringLiteral("host.file.search"));
    QWidget *painted = nullptr;
    std::function<bool()> filled;
    QStringListModel model;
    QListView *view = nullptr;
    bool listed = false;
    if (page) {
        const Map site{{QStringLiteral("id"), qint64(12)},
                       {QStringLiteral("title"), QStringLiteral("www.example.com")},
                       {QStringLiteral("domain"), QVariantList{QStringLiteral("www.example.com")}},
                       {QStringLiteral("host_id"), qint64(7)},
                       {QStringLiteral("path"), Root}};
        ui.open(QStringLiteral("/site/web_detail"), site);
        auto *detail = qobject_cast<SiteDetailPage *>(ui.topPage());
        if (!detail)
            return false;
        painted = detail->fileView()->viewport();
        filled = [detail, entries] {
            // Rows alone are not enough: the round goes on only once the overlay is gone too, so
            // the painted rows are not covered.
            return detail->fileView()->fileModel()->rowCount() == entries && !isOverlayShown();
        };
    } else {
        ui.open(QStringLiteral("/list"));
        view = new QListView(ui.topPage());
        // Lets the view lay out its rows without measuring each one, which keeps the baseline
        // cheap.
        view->setUniformItemSizes(true);
        view->setModel(&model);
        // No layout manages the view, so it takes the page's size by hand, and a child added to a
        // visible page needs its own show().
        view->resize(ui.topPage()->size());
        view->show();
        painted = view->viewport();
        // Runs up to the request and returns; the rest follows from the event loop when the reply
        // comes.
        fillList(&model, &listed);
        filled = [&] { return listed; };
    }
    if (!service.waitForRequest(QStringLiteral("host.file.search")))
        return false;
    runUntil([] { return true; });
    QElapsedTimer clock;
    const double cpu0 = threadCpuMs();
    clock.start();
    // Both clocks are already running here, so delivery, decoding and filling count for either
    // side.
    service.release(QStringLiteral("host.file.search"));
    bool ok = runUntil(filled);
    // Then the rows are painted as they stand: what the operator sees.
    ok = ok && Bench::repaintedWithin(painted, 5000, 0);
    out->wallMs = clock.nsecsElapsed() / 1e6;
    out->cpuMs = threadCpuMs() - cpu0;
    return ok;
}

// The baseline's route gets a blank page to hold its list view; other routes get the application's
// real pages.
Page *buildRoute(const QString &route, const std::optional<Map> &argument)
{
    return route == QLatin1String("/list") ? Ui::blankPage(route, argument) : generateRoute(route, argument);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    QApplication app(argc, argv);
    const int rounds = Bench::countArgument(argc, argv, 1, 11);
    // Text that is not a number becomes 0 in atoi and is raised to 1.
    const int entries = argc > 2 ? std::max(1, atoi(argv[2])) : 5000;

    ScriptedService service;
    AppSettings::setServiceBaseUrl(service.baseUrl());
    setServiceConfig(Map{{QStringLiteral("ready"), true}});
    setCurrentAdmin(Map{{QStringLiteral("id"), qint64(1)}, {QStringLiteral("username"), QStringLiteral("ops")}});
    service.reply(QStringLiteral("host.file.search"), listing(entries));
    Ui::TestApp ui(buildRoute);
    ui.window()->show();

    std::vector<double> wall[2], cpu[2];
    for (int round = 0; round <= rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            // Side 0 is the page, side 1 the list. Round 1 starts with the list, round 2 with the
            // page, so neither always profits from running second.
            const int side = (round + k) % 2;
            Figures f;
            if (!runRound(ui, service, side == 0, entries, &f)) {
                std::fprintf(stderr, "round %d (%s) failed\n", round, side == 0 ? "page" : "list");
                return 1;
            }
            if (round == 0)
                continue; // warm-up
            wall[side].push_back(f.wallMs);
            cpu[side].push_back(f.cpuMs);
        }
    }
    std::printf("rounds: %d, entries: %d (medians; ratio = detail page / list view)\n", rounds, entries);
    std::printf("%-34s %12s %12s %8s\n", "", "detail page", "list view", "ratio");
    const auto row = [](const char *name, const std::vector<double> &a, const std::vector<double> &b) {
        const double x = median(a), y = median(b);
        std::printf("%-34s %9.1f ms %9.1f ms %8.2f\n", name, x, y, y > 0 ? x / y : 0.0);
    };
    row("reply sent to rows painted (wall)", wall[0], wall[1]);
    row("UI-thread CPU in that time", cpu[0], cpu[1]);
    return 0;
}
