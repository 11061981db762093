// The publish task page over 1,000 tasks, offscreen: the UI thread's CPU time
// of one poll tick whose "cron_msg" holds a message for each of the 1,000
// tasks (every message changes from one tick to the next), from the request
// to the built cards filled again and painted; and the resident memory with
// all 1,000 tasks listed.
//
// A fake service on a thread of its own answers from bodies made in advance
// ("article.publish.search" by page, "article.publish.log" rotating three
// message maps), so the UI thread's time is the page's and the client's only.
// Baseline in the same run: the same log request through the same client,
// decoded, no page; the ratio says what the page adds. Ticks alternate with
// baseline rounds; the first of each is left out.
//
// Usage: bench_publish_tasks [ticks]   (40 by default)
// Bounds: a tick under 20 ms of UI-thread CPU (median), cards filled in place
// (the same card objects before and after), resident memory under 150 MB.
// Exit code 0 when all are met, 1 when one is missed, 2 on a set-up failure.

#include "BenchSupport.h"
#include "BenchWindow.h"

#include "support/UiHelpers.h"

#include "service/Json.h"
#include "sites/LazyTileGrid.h"
#include "writing/tasks/PublishTaskApi.h"
#include "writing/tasks/PublishTaskCard.h"
#include "writing/tasks/PublishTaskPage.h"
#include "writing/tasks/PublishTaskStatus.h"

#include <QApplication>
#include <QScrollArea>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace Bench;

constexpr int TaskCount = 1000;
constexpr int PageSize = 20;

Map taskRecord(int id)
{
    const bool failed = id % 7 == 0;
    return Map{{QStringLiteral("id"), qint64(id)},
               {QStringLiteral("title"), QStringLiteral("任务_%1").arg(id / 50)},
               {QStringLiteral("gid"), qint64(id / 50)},
               {QStringLiteral("article_id"), qint64(10000 + id)},
               {QStringLiteral("article_title"), QStringLiteral("一篇关于第%1个主题的文章标题").arg(id)},
               {QStringLiteral("web_domain"), QStringLiteral("www.site%1.example.com").arg(id)},
               {QStringLiteral("send_time"), QStringLiteral("2026-12-01 10:%1:00").arg(id % 60, 2, 10, QLatin1Char('0'))},
               {QStringLiteral("status"), qint64(failed ? -1 : 0)},
               {QStringLiteral("msg"), QString()},
               {QStringLiteral("trans_name"), id % 3 == 0 ? QStringLiteral("百度翻译") : QString()},
               {QStringLiteral("img_every"), qint64(id % 2)},
               {QStringLiteral("img_replace"), false},
               {QStringLiteral("code_every"), qint64(0)}};
}

QByteArray searchBody(int page)
{
    QVariantList list;
    for (int id = (page - 1) * PageSize + 1; id <= std::min(TaskCount, page * PageSize); ++id)
        list.append(QVariant::fromValue(taskRecord(id)));
    return Json::stringify(Map{{QStringLiteral("code"), qint64(0)}, {QStringLiteral("msg"), QString()},
                               {QStringLiteral("publish_list"), list}, {QStringLiteral("total"), qint64(TaskCount)}})
        .toUtf8();
}

QByteArray logBody(int round)
{
    Map messages;
    for (int id = 1; id <= TaskCount; ++id) {
        const QString text = id % 7 == 0 ? QStringLiteral("publish error: 第%1次 HTTP 403").arg(round)
                                         : QStringLiteral("正在上传第%1张图片到网站 (%2)").arg(round).arg(id);
        messages.insert(taskMessageKey(taskRecord(id)), text);
    }
    return Json::stringify(Map{{QStringLiteral("code"), qint64(0)}, {QStringLiteral("msg"), QString()},
                               {QStringLiteral("cron_msg"), QVariant::fromValue(messages)}})
        .toUtf8();
}

QCoro::Task<void> baselineRound(bool *done)
{
    const Map reply = co_await getPublishLog();
    const Map messages = reply.map(QStringLiteral("cron_msg"));
    Q_UNUSED(messages);
    *done = true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int ticks = Bench::countArgument(argc, argv, 4, 40);

    std::vector<QByteArray> pages(TaskCount / PageSize + 1);
    for (int page = 1; page <= TaskCount / PageSize; ++page)
        pages[page] = searchBody(page);
    Bench::ReadyBodyService service;
    service.rotate("article.publish.log", {logBody(1), logBody(2), logBody(3)});
    service.page("article.publish.search", pages, "{\"code\":0,\"msg\":\"\",\"publish_list\":[],\"total\":1000}");
    if (!service.serve())
        return 2;

    int status = 0;
    {
        Ui::TestApp ui;
        ui.window()->show();
        auto *page = Bench::openPage<PublishTaskPage>(
            ui, QStringLiteral("/article/publish"), std::nullopt,
            [](PublishTaskPage *page) { return page->pollTimer()->isActive() && !page->isLoading(); }, 20000);
        if (!page)
            return 2;
        page->pollTimer()->stop();
        Bench::pageThrough([page] { return page->rows().size() < TaskCount; }, [page] { return page->rows().size(); },
                           [page] { page->loadPublishTasks(); },
                           [page] { return runUntil([page] { return !page->isLoading(); }, 20000); });
        // The middle of the list in sight.
        Bench::scrollToMiddle(page->scrollArea(), [page] { return !page->grid()->isBuilding(); });
        Bench::letPaint(100);
        const QList<PublishTaskCard *> before = page->cards();
        const int fillsBefore = Bench::fillsOf(before);

        std::vector<double> tickMs;
        std::vector<double> baseMs;
        for (int round = 0; round < ticks; ++round) {
            double start = threadCpuMs();
            page->pollPublishLog();
            runUntil([page] { return !page->isPolling(); }, 10000);
            // The filled cards painted.
            Bench::paintNow();
            const double tick = threadCpuMs() - start;

            bool done = false;
            start = threadCpuMs();
            baselineRound(&done);
            runUntil([&done] { return done; }, 10000);
            const double base = threadCpuMs() - start;
            if (round > 0) {
                tickMs.push_back(tick);
                baseMs.push_back(base);
            }
        }
        const QList<PublishTaskCard *> after = page->cards();
        const int fillsAfter = Bench::fillsOf(after);
        const bool inPlace = before == after && fillsAfter >= fillsBefore + (ticks - 1) * int(before.size());
        const double memory = residentMb();
        const double tick = median(tickMs);
        const double base = median(baseMs);

        std::printf("tasks listed: %lld of %d, cards built: %lld\n", (long long)page->rows().size(), TaskCount,
                    (long long)after.size());
        std::printf("poll tick with %d messages, UI thread CPU (median of %d): %.2f ms (baseline client+decode %.2f ms, "
                    "ratio %.2f)\n",
                    TaskCount, int(tickMs.size()), tick, base, base > 0 ? tick / base : 0);
        std::printf("cards filled in place: %s (fills %d -> %d)\n", inPlace ? "yes" : "no", fillsBefore, fillsAfter);
        std::printf("resident memory: %.0f MB\n", memory);
        const bool pass = tick < 20 && inPlace && memory < 150 && page->rows().size() == TaskCount;
        std::printf("%s (bounds: tick < 20 ms, in place, resident memory < 150 MB)\n", pass ? "PASS" : "FAIL");
        status = pass ? 0 : 1;
    }
    return status;
}
