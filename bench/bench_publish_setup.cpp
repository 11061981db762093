// The publish settings dialog against the real moorcell holding many sites:
// the UI thread's CPU time to append every page of sites, one tick with every
// site loaded, and the resident memory with every site listed.
//
// Starts the moorcell program (MOORCELL_PROGRAM) on a free port with a
// temporary data folder, seeding sites with its "seed_sites" setting (three
// in five of the seeded sites are live, status 1, which is what the dialog
// lists), signs in a first administrator, then, offscreen in one window:
//  - appending: the dialog opened, then its next page asked for until every
//    live site is listed (each reply decoded and appended, the list placed
//    and painted); the UI thread's CPU time over all pages;
//  - one tick: a site's tick flipped by its card with every site loaded,
//    with the events and paint it causes; the median of 40 ticks, half of
//    them in select-all mode; the cards are counted before and after (a tick
//    changes the built cards in place, it builds none);
//  - resident memory of the process with every site listed.
// Baseline in the same run: the same requests sent through the same client
// and decoded (mapsOf), without the dialog: the ratio says what the dialog adds.
//
// Usage: bench_publish_setup [seeded sites]   (16667 by default: 10,000 live)
// Bounds: appending under 1 s, one tick under 20 ms, resident memory under
// 150 MB. Exit code 0 when every bound is met, 1 when one is missed, 2 when
// the service could not be set up.

#include "BenchSupport.h"
#include "BenchWindow.h"

#include "support/UiHelpers.h"

#include "controls/FormControls.h"
#include "sites/SiteApi.h"
#include "writing/publish/PublishSetupDialog.h"
#include "writing/publish/PublishSiteList.h"

#include <QApplication>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace Bench;


QCoro::Task<void> baselinePages(int pages, bool *done)
{
    for (int n = 1; n <= pages; ++n) {
        SiteSearch options;
        options.page = n;
        options.status.append(1);
        options.gid = 0;
        options.orderBy = QStringLiteral("web.up_time desc");
        const Map reply = co_await searchSites(100, options);
        const QList<Map> rows = mapsOf(reply.list(QStringLiteral("web_list")));
        Q_UNUSED(rows);
    }
    *done = true;
}

PublishSetupDialog *openDialog(Ui::TestApp &ui)
{
    Ui::track(showPublishSetupDialog(ui.window()), std::make_shared<Ui::Outcome<std::optional<Map>>>());
    PublishSetupDialog *dialog = nullptr;
    const bool opened = runUntil([&] {
        dialog = qobject_cast<PublishSetupDialog *>(ui.topDialog());
        return dialog && !dialog->isBusy() && !dialog->sites().isEmpty() && !isOverlayShown();
    });
    return opened ? dialog : nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seededSites = Bench::countArgument(argc, argv, 1000, 16667);

    Bench::SeededWindow seeded(QStringLiteral("seed_sites"), seededSites, "sites", 120000, Ui::blankPage);
    if (!seeded.ui)
        return 2;
    Ui::TestApp &ui = *seeded.ui;
    ui.open(QStringLiteral("/"));

    // Warm-up (fonts, styles, the first connection): one opening, not measured.
    PublishSetupDialog *dialog = openDialog(ui);
    if (!dialog)
        return 2;
    const qint64 total = dialog->total();
    const int pages = int((total + 99) / 100);
    dialog->close();
    runUntil([&] { return !ui.topDialog(); });

    // Baseline: the same pages through the client, decoded, no dialog.
    bool baseDone = false;
    double start = threadCpuMs();
    baselinePages(pages, &baseDone);
    runUntil([&] { return baseDone; });
    const double baselineMs = threadCpuMs() - start;

    // Appending every page (the first one is the dialog's opening load).
    start = threadCpuMs();
    dialog = openDialog(ui);
    if (!dialog)
        return 2;
    Bench::pageThrough([&] { return dialog->sites().size() < dialog->total(); },
                       [&] { return dialog->sites().size(); }, [&] { dialog->loadPublishSites(); },
                       [&] { return runUntil([&] { return !dialog->isBusy(); }); });
    Bench::letPaint(50); // the last paint
    const double appendMs = threadCpuMs() - start;
    const qsizetype listed = dialog->sites().size();
    Bench::letPaint(300);
    const double rssMb = residentMb();

    // Ticks with every site loaded, the list scrolled to its middle.
    dialog->siteList()->scrollToIndex(int(listed / 2));
    Bench::letPaint(100);
    const int createdBefore = dialog->siteList()->createdCards();
    const QList<PublishSiteCard *> cards = dialog->siteList()->cards();
    std::vector<double> ticks;
    for (int round = 0; round < 40 && !cards.isEmpty(); ++round) {
        if (round == 20) {
            // Select-all for the second half.
            dialog->selectAllBox()->toggle();
            Bench::letPaint(20);
        }
        PublishSiteCard *card = cards.at(round % cards.size());
        start = threadCpuMs();
        dialog->tickSite(card->siteId(), !card->isTicked());
        Bench::paintNow();
        ticks.push_back(threadCpuMs() - start);
    }
    const double tickMs = median(ticks);
    const int createdAfter = dialog->siteList()->createdCards();

    std::printf("live sites listed: %lld of %lld (%d pages of 100)\n", (long long)listed, (long long)total, pages);
    std::printf("appending all pages, UI thread CPU: %.0f ms (baseline client+decode %.0f ms, ratio %.2f)\n", appendMs,
                baselineMs, baselineMs > 0 ? appendMs / baselineMs : 0);
    std::printf("one tick with every site loaded, UI thread CPU: median %.2f ms over %zu ticks; cards built %d before, %d after\n",
                tickMs, ticks.size(), createdBefore, createdAfter);
    std::printf("resident memory with every site listed: %.1f MB\n", rssMb);
    const bool ok = listed == total && appendMs < 1000 && tickMs < 20 && rssMb < 150 && createdAfter == createdBefore;
    std::printf("bounds (append < 1000 ms, tick < 20 ms, memory < 150 MB, no card built by a tick): %s\n",
                ok ? "met" : "MISSED");
    dialog->close();
    runUntil([&] { return !ui.topDialog(); });
    seeded.service.stop();
    return ok ? 0 : 1;
}
