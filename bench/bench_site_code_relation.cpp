// The site code editor's panel of carrying sites for a code on 10,000 sites,
// offscreen: the UI thread's CPU time of appending all 500 pages of 20 sites
// in turn (each "code.web.relation" page from the request to the tiles in
// sight built and painted), and the resident memory with all 10,000 listed.
//
// A fake service on a thread of its own answers from bodies made in advance
// ("code.web.relation" by page, "code.web.get" one record), so the UI thread's
// time is the page's and the client's only. Baseline in the same run: the same
// 500 relation requests through the same client, decoded, no page; the ratio
// says what the page adds.
//
// Usage: bench_site_code_relation
// Bounds: all 500 pages under 2 s of UI-thread CPU in total; the tiles built
// first are the same objects after the last page (appended, not rebuilt);
// fewer than 200 tiles built at the end (only those near sight); resident
// memory under 150 MB.
// Exit code 0 when all are met, 1 when one is missed, 2 on a set-up failure.

#include "BenchSupport.h"
#include "BenchWindow.h"

#include "support/UiHelpers.h"

#include "code/sites/SiteCodeApi.h"
#include "code/sites/SiteCodeDetailPage.h"
#include "service/Json.h"
#include "sites/LazyTileGrid.h"

#include <QApplication>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace Bench;

constexpr int SiteCount = 10000;
constexpr int PageSize = 20;
constexpr int PageCount = SiteCount / PageSize;
constexpr qint64 CodeId = 7;

QByteArray relationBody(int page)
{
    QVariantList list;
    for (int id = (page - 1) * PageSize + 1; id <= std::min(SiteCount, page * PageSize); ++id) {
        list.append(QVariant::fromValue(
            Map{{QStringLiteral("id"), qint64(id)},
                {QStringLiteral("title"), QStringLiteral("演示站点 %1").arg(id)},
                {QStringLiteral("domain"), QVariantList{QStringLiteral("seed%1.example.com").arg(id),
                                                        QStringLiteral("www.seed%1.example.com").arg(id)}}}));
    }
    return Json::stringify(Map{{QStringLiteral("code"), qint64(0)}, {QStringLiteral("msg"), QString()},
                               {QStringLiteral("total"), qint64(SiteCount)}, {QStringLiteral("web_list"), list}})
        .toUtf8();
}

QByteArray recordBody()
{
    Map item{{QStringLiteral("id"), CodeId},
             {QStringLiteral("name"), QStringLiteral("演示广告代码")},
             {QStringLiteral("base"), QStringLiteral("自定义")},
             {QStringLiteral("setup"), QStringLiteral("{}")},
             {QStringLiteral("script"), QStringLiteral("<script>console.log(1)</script>")}};
    return Json::stringify(Map{{QStringLiteral("code"), qint64(0)}, {QStringLiteral("msg"), QString()},
                               {QStringLiteral("item"), QVariant::fromValue(item)}})
        .toUtf8();
}

QCoro::Task<void> baselineRound(int page, bool *done)
{
    const Map reply = co_await searchSiteCodeRelations(CodeId, QString(), page);
    const QList<Map> sites = mapsOf(reply.list(QStringLiteral("web_list")));
    Q_UNUSED(sites);
    *done = true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::vector<QByteArray> pages(PageCount + 1);
    for (int page = 1; page <= PageCount; ++page)
        pages[page] = relationBody(page);
    Bench::ReadyBodyService service;
    service.answer("code.web.get", recordBody());
    service.page("code.web.relation", pages, "{\"code\":0,\"msg\":\"\",\"total\":10000,\"web_list\":[]}");
    if (!service.serve())
        return 2;

    int status = 0;
    {
        Ui::TestApp ui;
        ui.window()->show();
        const double openStart = threadCpuMs();
        auto *page = Bench::openPage<SiteCodeDetailPage>(
            ui, QStringLiteral("/code/web_detail"), Map{{QStringLiteral("code_id"), CodeId}},
            [](SiteCodeDetailPage *page) { return !page->relations().isEmpty() && !page->isRelationLoading(); }, 20000);
        if (!page)
            return 2;
        runUntil([page] { return !page->relationGrid()->isBuilding(); }, 5000);
        const double openMs = threadCpuMs() - openStart;

        // The tiles built for the first page: they must outlive every later page.
        QList<QPointer<QWidget>> first;
        for (QWidget *cell : page->relationGrid()->builtCells())
            first.append(QPointer<QWidget>(cell));
        const QList<int> firstIndexes = page->relationGrid()->builtIndexes();
        const qsizetype firstRows = page->relations().size();

        // Every page in turn (the extra tile may have asked for some already).
        const double start = threadCpuMs();
        while (page->relations().size() < SiteCount) {
            const qsizetype before = page->relations().size();
            if (!page->isRelationLoading())
                page->loadSiteCodeRelations();
            if (!runUntil([page] { return !page->isRelationLoading(); }, 20000))
                break;
            Bench::paintNow();
            if (page->relations().size() == before && !page->isRelationLoading())
                break;
        }
        runUntil([page] { return !page->relationGrid()->isBuilding(); }, 5000);
        QCoreApplication::processEvents();
        const double pagesMs = threadCpuMs() - start;
        const double memory = residentMb();

        bool kept = first.size() > 0;
        for (int i = 0; i < first.size(); ++i) {
            const int index = firstIndexes.value(i);
            if (index >= firstRows)
                continue; // the extra tile is built anew by design
            if (!first.at(i) || page->relationGrid()->cellAt(index) != first.at(i).data())
                kept = false;
        }
        const int built = int(page->relationGrid()->builtCells().size());

        // Baseline: the same pages through the same client, decoded, no page.
        const double baseStart = threadCpuMs();
        for (int n = 1; n <= PageCount; ++n) {
            bool done = false;
            baselineRound(n, &done);
            runUntil([&done] { return done; }, 10000);
        }
        const double baseMs = threadCpuMs() - baseStart;

        std::printf("opening (record and page 1): %.1f ms UI-thread CPU\n", openMs);
        std::printf("%d sites in %lld rows, all %d pages: %.1f ms UI-thread CPU (%.2f ms a page)\n", SiteCount,
                    static_cast<long long>(page->relations().size()), PageCount, pagesMs, pagesMs / PageCount);
        std::printf("baseline (the %d requests decoded, no page): %.1f ms; ratio %.2f\n", PageCount, baseMs,
                    baseMs > 0 ? pagesMs / baseMs : 0.0);
        std::printf("tiles built at the end: %d; first tiles kept: %s\n", built, kept ? "yes" : "no");
        std::printf("resident memory: %.1f MB\n", memory);

        if (page->relations().size() != SiteCount) {
            std::printf("FAIL: %lld of %d sites listed\n", static_cast<long long>(page->relations().size()), SiteCount);
            status = 1;
        }
        if (pagesMs >= 2000) {
            std::printf("FAIL: the pages took 2 s or more\n");
            status = 1;
        }
        if (!kept) {
            std::printf("FAIL: tiles were rebuilt\n");
            status = 1;
        }
        if (built >= 200) {
            std::printf("FAIL: %d tiles built\n", built);
            status = 1;
        }
        if (memory >= 150) {
            std::printf("FAIL: resident memory over 150 MB\n");
            status = 1;
        }
    }
    return status;
}
