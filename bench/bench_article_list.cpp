// The article list against the real moorcell holding many articles: the UI
// thread's CPU time to append every page of the drafts tab, one poll tick
// that replaces 100 of 1,000 listed rows, and the resident memory with every
// draft listed.
//
// Starts the moorcell program on a free port with a temporary data folder and
// the setting seed_articles (N articles, two in three of them drafts), signs
// in a first administrator, then, offscreen in one window:
//  - appending: the list opened on "草稿" and the next page asked for again
//    and again until every draft is listed (each reply decoded, records
//    grouped and indexed, the grid's cells updated and painted); the UI
//    thread's CPU time over all pages;
//  - polling: when 1,000 rows are listed, with the middle of them in sight,
//    100 rows of it (the ones in sight among them) are queued ("status" -1)
//    and one tick fetches and puts in their records; the UI thread's CPU
//    time from the tick to the tiles filled and painted (median of several
//    ticks, the rows queued again before each); the tiles in sight must be
//    the same objects, filled again in place.
// Baselines in the same run: the same requests sent through the same client
// and decoded, without the page: the ratios say what the page adds.
//
// Usage: bench_article_list [articles]   (15000 by default: 10,000 drafts, 500 pages)
// Bounds: appending under 2 s, a tick under 20 ms, tiles filled in place,
// resident memory under 150 MB. Exit code 0 when all are met, 1 when one is
// missed, 2 when the service could not be set up.

#include "BenchSupport.h"
#include "BenchWindow.h"

#include "support/UiHelpers.h"

#include "content/articles/ArticleListApi.h"
#include "content/articles/ArticleListPage.h"
#include "content/articles/ArticleRowTile.h"
#include "service/ServiceReply.h"
#include "sites/LazyTileGrid.h"

#include <QApplication>
#include <QEventLoop>
#include <QScrollArea>
#include <QScrollBar>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace Bench;

constexpr int PollRows = 1000;
constexpr int QueuedRows = 100;
constexpr int Ticks = 12;

QCoro::Task<void> baselinePages(int pages, QEventLoop *loop)
{
    for (int page = 1; page <= pages; ++page) {
        ArticleSearch search;
        search.page = page;
        search.limit = ArticleListPage::PageSize;
        search.status = {0, 1};
        const Map reply = co_await searchArticles(search);
        const QList<Map> records = mapsOf(reply.list(QStringLiteral("article_list")));
        Q_UNUSED(records);
    }
    loop->quit();
}

QCoro::Task<void> baselinePoll(QList<qint64> ids, bool *done)
{
    ArticleSearch search;
    search.limit = 100;
    search.ids = std::move(ids);
    const Map reply = co_await searchArticles(search);
    const QList<Map> records = mapsOf(reply.list(QStringLiteral("article_list")));
    Q_UNUSED(records);
    *done = true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int articleCount = Bench::countArgument(argc, argv, 3000, 15000);

    const Bench::SeededWindow seeded(QStringLiteral("seed_articles"), articleCount, "articles", 300000);
    if (!seeded.ui)
        return 2;
    Ui::TestApp &ui = *seeded.ui;

    // Opening (fonts, styles, the first connection; not measured).
    auto *page = Bench::openPage<ArticleListPage>(
        ui, QStringLiteral("/article"), Map{{QStringLiteral("title"), QStringLiteral("全部文章")}},
        [](ArticleListPage *page) { return page->pollTimer() && !page->isLoading(); }, 30000);
    if (!page)
        return 2;
    page->setPollInterval(3600 * 1000);
    page->stopPoll();
    const qint64 total = page->total();
    const int pages = int((total + ArticleListPage::PageSize - 1) / ArticleListPage::PageSize);

    // Baseline: the same pages through the client, decoded, no page.
    double start = threadCpuMs();
    {
        QEventLoop loop;
        baselinePages(pages, &loop);
        loop.exec();
    }
    const double baselineAppendMs = threadCpuMs() - start;

    double appendMs = 0;
    std::vector<double> tickMs;
    std::vector<double> baseTickMs;
    bool inPlace = false;
    int tilesChecked = 0;
    while (page->rows().size() < total) {
        start = threadCpuMs();
        const qsizetype before = page->rows().size();
        page->loadArticlePage();
        // Waits for the reply without waking the loop every millisecond.
        if (!Bench::waitForSignal(page, &ArticleListPage::loadFinished, [&] { return page->isLoading(); })
            || page->rows().size() == before)
            break;
        Bench::paintNow();
        appendMs += threadCpuMs() - start;

        if (page->rows().size() != PollRows)
            continue;
        // The middle of the 1,000 rows in sight; 100 rows around it queued.
        Bench::scrollToMiddle(page->scrollArea(), [page] { return !page->grid()->isBuilding(); });
        const QList<ArticleRowTile *> shown = page->tiles();
        if (shown.isEmpty())
            break;
        const int first = std::max(0, page->indexOf(shown.first()->articleId()) - 20);
        QList<qint64> queued;
        for (int i = first; i < first + QueuedRows && i < page->rows().size(); ++i)
            queued.append(page->rows().at(i).integer(QStringLiteral("id")));
        const int fillsBefore = Bench::fillsOf(shown);
        for (int round = 0; round < Ticks; ++round) {
            for (qint64 id : queued)
                page->setRowTicked(id, true, false);
            page->markQueuedRows(QStringLiteral("准备改写"));
            page->clearSelection();
            page->redraw();
            page->stopPoll();
            Bench::letPaint(20);

            start = threadCpuMs();
            page->pollArticleList();
            runUntil([page] { return !page->isPolling(); }, 10000);
            Bench::paintNow();
            const double tick = threadCpuMs() - start;

            bool done = false;
            start = threadCpuMs();
            baselinePoll(queued, &done);
            runUntil([&done] { return done; }, 10000);
            const double base = threadCpuMs() - start;
            if (round > 0) {
                tickMs.push_back(tick);
                baseTickMs.push_back(base);
            }
            // The next tick drops the settled ids; start the round afresh.
            page->pollArticleList();
            runUntil([page] { return !page->isPolling(); }, 10000);
        }
        const int fillsAfter = Bench::fillsOf(shown);
        tilesChecked = int(shown.size());
        inPlace = page->tiles() == shown && fillsAfter >= fillsBefore + Ticks * int(shown.size());
        page->stopPoll();
        page->scrollArea()->verticalScrollBar()->setValue(0);
        runUntil([page] { return !page->grid()->isBuilding(); }, 5000);
    }
    Bench::letPaint(50); // the last paint
    const qsizetype listed = page->rows().size();
    const double memory = residentMb();
    const double tick = median(tickMs);
    const double baseTick = median(baseTickMs);

    std::printf("drafts listed: %lld of %lld (%d pages of %d)\n", (long long)listed, (long long)total, pages,
                ArticleListPage::PageSize);
    std::printf("appending all pages, UI thread CPU: %.0f ms (baseline client+decode %.0f ms, ratio %.2f)\n", appendMs,
                baselineAppendMs, baselineAppendMs > 0 ? appendMs / baselineAppendMs : 0);
    std::printf("poll tick replacing %d of %d rows, UI thread CPU (median of %d): %.2f ms (baseline client+decode "
                "%.2f ms, ratio %.2f)\n",
                QueuedRows, PollRows, int(tickMs.size()), tick, baseTick, baseTick > 0 ? tick / baseTick : 0);
    std::printf("tiles filled in place: %s (%d tiles in sight)\n", inPlace ? "yes" : "no", tilesChecked);
    std::printf("resident memory with every draft listed: %.0f MB\n", memory);
    const bool pass = appendMs < 2000 && !tickMs.empty() && tick < 20 && inPlace && memory < 150 && listed == total;
    std::printf("%s (bounds: appending < 2000 ms, tick < 20 ms, in place, resident memory < 150 MB)\n",
                pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
