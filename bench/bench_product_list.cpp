// The product list against the real moorcell holding many products: the UI
// thread's CPU time to append every page, and the resident memory while the
// grid is scrolled from end to end with every picture in sight loaded.
//
// Starts the moorcell program on a free port with a temporary data folder and
// the setting seed_products (N products; eight shared pictures, every fourth
// product without one), signs in a first administrator, then, offscreen in
// one window:
//  - appending: the product list opened, and the next page (10 products)
//    asked for again and again until every product is listed (each reply
//    decoded once, ids indexed, the grid's cells updated and painted); the UI
//    thread's CPU time over all pages;
//  - scrolling: a new product list scrolled a screen at a time from the top
//    to the end, its pages loading as the last cell comes into sight, each
//    screen waited for until its pictures have arrived and are drawn; the
//    highest resident memory of the process on the way;
//  - scrolling step by step: a new product list scrolled from its top to its
//    end one wheel notch at a time, its pages appended as they come into
//    sight, pictures loading as they arrive: the UI thread's CPU time per
//    screen and the slow steps.
// Baseline in the same run: the same pages sent through the same client and
// decoded (mapsOf), without the page: the ratio says what the page adds; and
// for scrolling step by step, a scroll area of the same size over plain
// filled cells.
//
// Usage: bench_product_list [products]   (10000 by default)
// Bounds: appending under 2 s, resident memory under 150 MB, scrolling step
// by step at most 4 ms a screen with no step over 16 ms but those that append
// a page and none over 33 ms. Exit code 0 when all are met, 1 when one is
// missed, 2 when the service could not be set up.

#include "BenchSupport.h"
#include "BenchWindow.h"

#include "support/UiHelpers.h"

#include "controls/ImageLoader.h"
#include "controls/Overlay.h"
#include "products/ProductApi.h"
#include "products/list/ProductListPage.h"
#include "sites/LazyTileGrid.h"

#include <QApplication>
#include <QScrollArea>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>

namespace {

using namespace Bench;

QCoro::Task<void> baselinePages(int pages, bool *done)
{
    for (int n = 1; n <= pages; ++n) {
        const Map reply = co_await searchProducts(0, n, 0);
        const QList<Map> rows = mapsOf(reply.list(QStringLiteral("product_list")));
        Q_UNUSED(rows);
    }
    *done = true;
}

ProductListPage *openList(Ui::TestApp &ui)
{
    return Bench::openPage<ProductListPage>(
        ui, QStringLiteral("/product"), Map{{QStringLiteral("title"), QStringLiteral("全部商品")}},
        [](ProductListPage *page) { return page->hasOpened() && !isOverlayShown() && !page->isLoading(); });
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int productCount = Bench::countArgument(argc, argv, 100, 10000);

    const Bench::SeededWindow seeded(QStringLiteral("seed_products"), productCount, "products", 300000);
    if (!seeded.ui)
        return 2;
    Ui::TestApp &ui = *seeded.ui;

    // Warm-up (fonts, styles, the first connection): one opening, not measured.
    ProductListPage *warm = openList(ui);
    if (!warm)
        return 2;
    Bench::PictureListFigures figures;
    figures.what = "products";
    figures.total = warm->total();
    figures.pages = int((figures.total + 9) / 10);

    // Baseline: the same pages through the client, decoded, no page.
    bool baseDone = false;
    double start = threadCpuMs();
    baselinePages(figures.pages, &baseDone);
    runUntil([&] { return baseDone; });
    figures.baselineMs = threadCpuMs() - start;

    // Appending every page while the list shows its top.
    ImageLoader::instance().clearCache();
    start = threadCpuMs();
    ProductListPage *page = openList(ui);
    if (!page)
        return 2;
    // Waits on the page's own signal: no polling timer adds to the time.
    Bench::pageThrough([&] { return page->rows().size() < page->total() && !page->isExhausted(); },
                       [&] { return page->rows().size(); }, [&] { page->loadProductPage(); },
                       [&] {
                           return Bench::waitForSignal(page, &ProductListPage::loadFinished,
                                                       [&] { return page->isLoading(); });
                       });
    Bench::letPaint(50); // the last paint
    figures.appendMs = threadCpuMs() - start;
    figures.appended = page->rows().size();

    // Scrolling from end to end, a screen at a time, every screen's pictures loaded.
    ImageLoader::instance().clearCache();
    ProductListPage *scrolled = openList(ui);
    if (!scrolled)
        return 2;
    figures.walk = Bench::scrollScreens(
        scrolled->scrollArea(), scrolled->grid(),
        [&] { return scrolled->rows().size() >= scrolled->total() || scrolled->isExhausted(); },
        [&] { return scrolled->isLoading(); });
    figures.walked = scrolled->rows().size();
    figures.builtCells = scrolled->grid()->builtCells().size();

    // Scrolling step by step (the list opened anew replaces the one above),
    // against plain cells scrolled the same way.
    ImageLoader::instance().clearCache();
    ProductListPage *stepped = openList(ui);
    if (!stepped)
        return 2;
    const Bench::ScrollFigures scroll = Bench::scrollEndToEnd(
        stepped->scrollArea(), [stepped] { return stepped->rows().size(); },
        [stepped] { return stepped->rows().size() < stepped->total() && !stepped->isExhausted(); });
    const Bench::ScrollFigures plain = Bench::plainScrollBaseline(
        ui.window(), stepped->scrollArea(), int(stepped->grid()->cellSize().height()), stepped->grid()->spacing());
    const qsizetype steppedRows = stepped->rows().size();

    const bool listOk = Bench::reportPictureList(figures, 2000, 150);
    std::printf("scrolling %lld products step by step:\n", (long long)steppedRows);
    const bool scrollOk = Bench::reportScroll("  product list", scroll, plain) && steppedRows == figures.total;
    std::printf("%s (bounds: scrolling <= 4 ms a screen, no step over 16 ms but appending, none over 33 ms)\n",
                scrollOk ? "PASS" : "FAIL");
    return listOk && scrollOk ? 0 : 1;
}
