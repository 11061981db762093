// The site list against the real moorcell holding many sites: the UI thread's
// CPU time to list them page by page, one poll tick over a long list, and the
// resident memory with every site listed.
//
// Starts the moorcell program (MOORCELL_PROGRAM, test methods on) on a free
// port with a temporary data folder, signs in a first administrator and seeds
// the sites through "test.seed.site" (each with its own "up_time", so that the
// pages are stable). Then, offscreen in one window:
//  - appending: the list opened from the side navigation, then scrolled to its
//    load-more tile again and again until every page is listed (each reply
//    decoded and applied, the grid placed and painted); the UI thread's CPU
//    time over all pages;
//  - one poll tick: a list of 1,000 rows with 100 of them watched; the UI
//    thread's CPU time of one tick (page 1 and the re-read of 100 sites),
//    median of 20 ticks;
//  - resident memory of the process with every site listed;
//  - scrolling: a new list scrolled from its top to its end one wheel notch
//    at a time, its pages appended as the load-more tile comes into sight:
//    the UI thread's CPU time per screen and the slow steps.
// Baseline in the same run: the same requests sent through the same client
// and decoded (mapsOf), without the page: the ratio says what the page adds.
//
// Usage: bench_site_list [sites]   (10000 by default)
// Bounds: appending under 2 s, one tick under 20 ms, resident memory under
// 100 MB; scrolling at most 4 ms a screen, no step over 16 ms but those that
// append a page, none over 33 ms. Exit code 0 when every bound is met, 1 when one is missed, 2 when
// the service could not be set up.

#include "BenchHome.h"
#include "BenchSupport.h"
#include "BenchWindow.h"

#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"
#include "support/UiHelpers.h"

#include "service/AppSettings.h"
#include "service/Decryption.h"
#include "service/LocalServiceClient.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "service/ServiceReply.h"
#include "service/Session.h"
#include "sites/SiteApi.h"
#include "sites/list/SiteListPage.h"
#include "sites/list/SiteListView.h"

#include <QApplication>
#include <QFile>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace Bench;

constexpr const char *AdminName = "bench";
constexpr const char *AdminPassword = "Pw-bench-5150";

// The seeding call of site n (each with its own "up_time", so that the pages are stable).
Map seedSite(int n)
{
    Map call;
    call.insert(QStringLiteral("method"), QStringLiteral("test.seed.site"));
    call.insert(QStringLiteral("title"), QStringLiteral("压测站点%1").arg(n));
    call.insert(QStringLiteral("domain"), QVariantList{QStringLiteral("bench%1.example.com").arg(n)});
    call.insert(QStringLiteral("host_id"), qint64(1));
    call.insert(QStringLiteral("up_time"), qint64(1700000000 + n));
    call.insert(QStringLiteral("create_time"), qint64(1700000000 + n));
    return call;
}

bool signIn(const MoorcellRunner &service, QString &error)
{
    using namespace MoorcellCalls;
    const QUrl url = service.apiUrl();
    if (codeOf(call(url, QStringLiteral("api.init"))) != 0) {
        error = QStringLiteral("api.init failed");
        return false;
    }
    const Fields version{{"version", "25.04.09"}};
    const Map setup = decryptReplyData(call(url, QStringLiteral("admin.auth"), version), -1, QStringLiteral("no data"));
    const Fields admin{{"username", AdminName}, {"password", AdminPassword}, {"email", ""}};
    if (const int code = codeOf(call(url, QStringLiteral("admin.add"), admin, setup.text(QStringLiteral("access_token"))));
        code != 0) {
        error = QStringLiteral("admin.add answered %1").arg(code);
        return false;
    }
    const Map login = decryptReplyData(
        call(url, QStringLiteral("admin.login"), version + Fields{{"username", AdminName}, {"password", AdminPassword}}),
        -1, QStringLiteral("no data"));
    const QString token = login.text(QStringLiteral("access_token"));
    if (token.isEmpty()) {
        error = QStringLiteral("admin.login answered %1").arg(codeOf(login));
        return false;
    }
    appPreferences().setText(QStringLiteral("access_token"), token);
    return true;
}

Map listArgument()
{
    return Map{{QStringLiteral("gid"), qint64(0)},
               {QStringLiteral("title"), QStringLiteral("全部网站")},
               {QStringLiteral("hide_back_button"), true}};
}

SiteListPage *openList(Ui::TestApp &ui)
{
    SiteListPage *page =
        Bench::openPage<SiteListPage>(ui, QStringLiteral("/site/web"), listArgument(), [](SiteListPage *page) {
            return page->pollTimer()->isActive() && !isOverlayShown();
        });
    if (page)
        page->pollTimer()->stop();
    return page;
}

// Scrolls to the load-more tile until rows holds `rows` sites (or the paging ended).
bool listUntil(SiteListPage *page, int rows)
{
    while (page->rows().size() < rows && page->hasMore()) {
        const qsizetype before = page->rows().size();
        page->listView()->scrollToIndex(int(before));
        if (!runUntil([&] { return !page->isLoading() && page->rows().size() != before; }))
            return false;
    }
    return true;
}

QCoro::Task<void> baselinePages(int pages, bool *done)
{
    for (int n = 1; n <= pages; ++n) {
        SiteSearch options;
        options.page = n;
        options.tap = QStringLiteral("installed");
        options.gid = 0;
        options.orderBy = QStringLiteral("web.up_time desc");
        const Map reply = co_await searchSites(20, options);
        const QList<Map> rows = mapsOf(reply.list(QStringLiteral("web_list")));
        Q_UNUSED(rows);
    }
    *done = true;
}

QCoro::Task<void> baselineTick(QList<qint64> ids, bool *done)
{
    SiteSearch first;
    first.tap = QStringLiteral("installed");
    first.gid = 0;
    first.orderBy = QStringLiteral("web.up_time desc");
    const Map page = co_await searchSites(20, first);
    Q_UNUSED(mapsOf(page.list(QStringLiteral("web_list"))));
    SiteSearch watched;
    watched.ids = ids;
    const Map fresh = co_await searchSites(100, watched);
    Q_UNUSED(mapsOf(fresh.list(QStringLiteral("web_list"))));
    *done = true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int siteCount = Bench::countArgument(argc, argv, 1000, 10000);
    const int pages = (siteCount + 19) / 20;

    MoorcellRunner service;
    service.setEnvironmentValue(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
    if (!service.start()) {
        std::fprintf(stderr, "moorcell did not start: %s\n", qPrintable(service.errorText()));
        return 2;
    }
    qputenv("TARNWICK_SERVICE_KEY_FILE", QFile::encodeName(service.serviceKeyFile()));
    ServiceKey::forget();
    Ui::TestApp ui;
    ui.window()->show();
    AppSettings::setServiceBaseUrl(service.baseUrl());
    setServiceConfig(Map{{QStringLiteral("ready"), true}});
    setCurrentAdmin(Map{{QStringLiteral("id"), qint64(1)}, {QStringLiteral("username"), QStringLiteral("bench")}});
    QString error;
    if (!signIn(service, error)) {
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(error));
        return 2;
    }
    std::printf("seeding %d sites...\n", siteCount);
    std::fflush(stdout);
    if (!QCoro::waitFor(Bench::seedRecords(siteCount, seedSite)))
        return 2;

    // Warm-up (fonts, styles, the first connection): one opening, not measured.
    if (!openList(ui))
        return 2;

    // Baseline: the same pages through the client, decoded, no page.
    bool baseDone = false;
    double start = threadCpuMs();
    baselinePages(pages, &baseDone);
    runUntil([&] { return baseDone; });
    const double baselineAppendMs = threadCpuMs() - start;

    // Appending every page: the next page asked for while the list shows its
    // top (what Parts that reload the list do, and loads that arrive while
    // the operator looks elsewhere).
    start = threadCpuMs();
    SiteListPage *page = openList(ui);
    if (!page)
        return 2;
    Bench::pageThrough([&] { return page->hasMore(); }, [&] { return page->rows().size(); },
                       [&] { page->loadSitePage(); }, [&] { return runUntil([&] { return !page->isLoading(); }); });
    Bench::letPaint(50); // the last paint
    const double appendMs = threadCpuMs() - start;
    const qsizetype listed = page->rows().size();

    // Paging by scrolling: the load-more tile comes into sight at each page,
    // so every page also places, fills and paints a screen of cards.
    start = threadCpuMs();
    SiteListPage *scrolled = openList(ui);
    const int scrollRows = std::min(siteCount, 2000);
    if (!scrolled || !listUntil(scrolled, scrollRows))
        return 2;
    const double scrollMs = threadCpuMs() - start;
    Bench::letPaint(300); // paints settle
    const double rssMb = residentMb();

    // One tick over 1,000 rows with 100 watched.
    page = openList(ui);
    if (!page || !listUntil(page, 1000))
        return 2;
    QList<qint64> watched;
    for (int i = 0; i < 200 && watched.size() < 100; i += 2)
        watched.append(page->rows().at(i).integer(QStringLiteral("id")));
    for (qint64 id : watched)
        page->watchSite(id);
    std::vector<double> ticks;
    std::vector<double> baseTicks;
    for (int round = 0; round < 20; ++round) {
        start = threadCpuMs();
        page->pollSiteList();
        runUntil([page] { return !page->isPolling(); });
        ticks.push_back(threadCpuMs() - start);
        bool tickDone = false;
        start = threadCpuMs();
        baselineTick(watched, &tickDone);
        runUntil([&] { return tickDone; });
        baseTicks.push_back(threadCpuMs() - start);
    }
    const double tickMs = median(ticks);
    const double baseTickMs = median(baseTicks);
    const qsizetype tickRows = page->rows().size();

    // Scrolling from end to end, against plain cells scrolled the same way.
    SiteListPage *scrolling = openList(ui);
    if (!scrolling)
        return 2;
    const Bench::ScrollFigures scroll = Bench::scrollEndToEnd(
        scrolling->listView(), [scrolling] { return scrolling->rows().size(); },
        [scrolling] { return scrolling->hasMore(); });
    const Bench::ScrollFigures plain =
        Bench::plainScrollBaseline(ui.window(), scrolling->listView(), SiteListView::CardHeight, SiteListView::Spacing);
    const qsizetype scrolledRows = scrolling->rows().size();

    std::printf("sites listed: %lld of %d (%d pages)\n", (long long)listed, siteCount, pages);
    std::printf("appending all pages, UI thread CPU: %.0f ms (baseline client+decode %.0f ms, ratio %.2f)\n", appendMs,
                baselineAppendMs, baselineAppendMs > 0 ? appendMs / baselineAppendMs : 0);
    std::printf("paging by scrolling through %d sites (%d pages), UI thread CPU: %.0f ms (%.1f ms a page)\n", scrollRows,
                scrollRows / 20, scrollMs, scrollMs / (scrollRows / 20.0));
    std::printf("one poll tick over %lld rows, 100 watched, UI thread CPU: median %.2f ms (baseline %.2f ms, ratio %.2f)\n",
                (long long)tickRows, tickMs, baseTickMs, baseTickMs > 0 ? tickMs / baseTickMs : 0);
    std::printf("resident memory with every site listed: %.1f MB\n", rssMb);
    std::printf("scrolling %lld sites end to end:\n", (long long)scrolledRows);
    const bool scrollOk = Bench::reportScroll("  site list", scroll, plain) && scrolledRows == siteCount;
    const bool ok = listed == siteCount && appendMs < 2000 && tickMs < 20 && rssMb < 100 && scrollOk;
    std::printf("bounds (append < 2000 ms, tick < 20 ms, memory < 100 MB, scrolling <= 4 ms a screen, no step over 16 ms "
                "but appending, none over 33 ms): %s\n",
                ok ? "met" : "MISSED");
    service.stop();
    return ok ? 0 : 1;
}
