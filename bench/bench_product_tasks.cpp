// The product task page over 1,000 publish tasks, offscreen: the UI thread's
// CPU time of applying one answer of "product.cron.search" through the page's
// poll (the reply text decoded, the list replaced, the cards in sight filled
// again in place and painted). Every answer changes every task's message, and every third one
// also replaces the last ten tasks by ten new ones, as a poll over a
// busy service would bring (out of sight, at the end of the list). Baseline in the same run: decoding the same text
// alone; the ratio says what the page adds. Rounds alternate, the first is
// left out.
//
// Usage: bench_product_tasks [rounds]   (40 by default)
// Bounds: an answer under 20 ms of UI-thread CPU (median), the cards in sight
// the same objects before and after (filled in place), resident memory under
// 150 MB. Exit code 0 when all are met, 1 when one is missed, 2 on a set-up
// failure.

#include "BenchSupport.h"
#include "BenchWindow.h"

#include "support/UiHelpers.h"

#include "products/publish/ProductTaskCard.h"
#include "products/publish/ProductTaskPage.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/ServiceReply.h"
#include "service/Session.h"
#include "sites/LazyTileGrid.h"

#include <QApplication>
#include <QScrollArea>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace Bench;

constexpr int TaskCount = 1000;

// The answer of the page's request: the one decoded for the round.
QCoro::Task<Map> answered(Map reply)
{
    co_return reply;
}

Map taskRecord(int id, int round)
{
    return Map{{QStringLiteral("id"), qint64(id)},
               {QStringLiteral("title"), QStringLiteral("发布商品到站点%1").arg(id)},
               {QStringLiteral("type"), QStringLiteral("publish")},
               {QStringLiteral("web_id"), qint64(id)},
               {QStringLiteral("diff_price"), id % 3 == 0 ? QVariant(-1.5) : QVariant(qint64(0))},
               {QStringLiteral("rate_price"), id % 2 == 0 ? QVariant(1.2) : QVariant(qint64(1))},
               {QStringLiteral("repeat"), qint64(id % 5 == 0 ? 1 : 0)},
               {QStringLiteral("msg"), QStringLiteral("正在发布商品：第%1轮，已发布%2个商品").arg(round).arg(id % 97)}};
}

// The answer of a round: tasks 1 to 990, then ten whose ids start at tail.
QString answer(int tail, int round)
{
    QVariantList list;
    list.reserve(TaskCount);
    for (int id = 1; id <= TaskCount - 10; ++id)
        list.append(QVariant::fromValue(taskRecord(id, round)));
    for (int id = tail; id < tail + 10; ++id)
        list.append(QVariant::fromValue(taskRecord(id, round)));
    return Json::stringify(
        Map{{QStringLiteral("code"), qint64(0)}, {QStringLiteral("msg"), QString()}, {QStringLiteral("web_list"), list}});
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = Bench::countArgument(argc, argv, 4, 40);

    // Nothing listens there: the page's own opening load fails at once.
    AppSettings::setServiceBaseUrl(QStringLiteral("http://127.0.0.1:9"));
    setServiceConfig(Map{{QStringLiteral("ready"), true}, {QStringLiteral("open_product"), true}});
    setCurrentAdmin(Map{{QStringLiteral("id"), qint64(1)}});

    // Answers made in advance: the last ten change every third round.
    std::vector<QString> answers;
    answers.reserve(rounds + 1);
    for (int round = 0; round <= rounds; ++round)
        answers.push_back(answer(TaskCount - 9 + (round / 3) * 10, round));

    Ui::TestApp ui;
    ui.window()->show();
    auto *page = Bench::openPage<ProductTaskPage>(
        ui, QStringLiteral("/product/cron"), std::nullopt,
        [](ProductTaskPage *page) { return page->pollTimer()->isActive(); }, 20000);
    if (!page)
        return 2;
    page->pollTimer()->stop();
    // The poll's request answers at once with the round's decoded answer.
    Map current = ServiceReply::decode(answers[0]);
    page->list()->setFetch([&current](int) { return answered(current); });
    page->list()->pollFirstPage(PagedList::Merge::Replace);
    // The middle of the list in sight.
    Bench::scrollToMiddle(page->scrollArea(), [page] { return !page->grid()->isBuilding(); });
    Bench::letPaint(100);
    const QList<ProductTaskCard *> before = page->cards();
    const int fillsBefore = Bench::fillsOf(before);

    std::vector<double> applyMs;
    std::vector<double> baseMs;
    for (int round = 1; round <= rounds; ++round) {
        const QString &text = answers[round];
        double start = threadCpuMs();
        current = ServiceReply::decode(text);
        page->list()->pollFirstPage(PagedList::Merge::Replace);
        // The filled cards painted.
        Bench::paintNow();
        const double applied = threadCpuMs() - start;

        start = threadCpuMs();
        const Map alone = ServiceReply::decode(text);
        const qsizetype count = alone.list(QStringLiteral("web_list")).size();
        const double base = threadCpuMs() - start;
        if (count != TaskCount)
            return 2;
        if (round > 1) {
            applyMs.push_back(applied);
            baseMs.push_back(base);
        }
    }
    runUntil([page] { return !page->grid()->isBuilding(); }, 5000);
    const QList<ProductTaskCard *> after = page->cards();
    int fillsAfter = 0;
    int kept = 0;
    for (ProductTaskCard *card : after) {
        fillsAfter += card->fillCount();
        kept += before.contains(card) ? 1 : 0;
    }
    // Every card in sight stays the same object, filled once per round.
    const bool inPlace = !before.isEmpty() && kept == int(before.size()) && after.size() == before.size()
        && fillsAfter >= fillsBefore + (rounds - 1) * kept;
    const double memory = residentMb();
    const double apply = median(applyMs);
    const double base = median(baseMs);

    std::printf("tasks listed: %lld, cards built: %lld (kept %d of %lld)\n", (long long)page->tasks().size(),
                (long long)after.size(), kept, (long long)before.size());
    std::printf("one answer of %d tasks applied, UI thread CPU (median of %d): %.2f ms (baseline decode %.2f ms, "
                "ratio %.2f)\n",
                TaskCount, int(applyMs.size()), apply, base, base > 0 ? apply / base : 0);
    std::printf("cards filled in place: %s (fills %d -> %d)\n", inPlace ? "yes" : "no", fillsBefore, fillsAfter);
    std::printf("resident memory: %.0f MB\n", memory);
    const bool pass = apply < 20 && inPlace && memory < 150 && page->tasks().size() == TaskCount;
    std::printf("%s (bounds: an answer < 20 ms, in place, resident memory < 150 MB)\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
