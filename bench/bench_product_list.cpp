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

#include "support/MoorcellRunner.h"
#include "support/UiHelpers.h"

#include "controls/ImageLoader.h"
#include "controls/Overlay.h"
#include "controls/PictureBox.h"
#include "products/ProductApi.h"
#include "products/list/ProductCard.h"
#include "products/list/ProductListPage.h"
#include "service/Preferences.h"
#include "sites/LazyTileGrid.h"

#include <QApplication>
#include <QEventLoop>
#include <QScrollArea>
#include <QScrollBar>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>

namespace {

using Bench::residentMb;
using Bench::runUntil;
using Bench::threadCpuMs;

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
    ui.open(QStringLiteral("/product"), Map{{QStringLiteral("title"), QStringLiteral("全部商品")}});
    auto *page = qobject_cast<ProductListPage *>(ui.topPage());
    if (!page || !runUntil([page] { return page->hasOpened() && !isOverlayShown() && !page->isLoading(); }))
        return nullptr;
    return page;
}

// True when every picture of the cards in sight has arrived.
bool shownPicturesLoaded(ProductListPage *page)
{
    QWidget *viewport = page->scrollArea()->viewport();
    const QRect sight(QPoint(0, 0), viewport->size());
    for (ProductCard *card : page->cards()) {
        const QRect at(card->mapTo(viewport, QPoint(0, 0)), card->size());
        if (sight.intersects(at) && card->picture()->isVisible() && !card->picture()->hasPicture())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int productCount = argc > 1 ? std::max(100, QByteArray(argv[1]).toInt()) : 10000;

    MoorcellRunner service;
    const QString token =
        Bench::startSeededMoorcell(service, QStringLiteral("seed_products"), productCount, "products", 300000);
    if (token.isEmpty())
        return 2;

    Ui::TestApp ui;
    ui.window()->show();
    appPreferences().setText(QStringLiteral("access_token"), token);

    // Warm-up (fonts, styles, the first connection): one opening, not measured.
    ProductListPage *warm = openList(ui);
    if (!warm)
        return 2;
    const qint64 total = warm->total();
    const int pages = int((total + 9) / 10);

    // Baseline: the same pages through the client, decoded, no page.
    bool baseDone = false;
    double start = threadCpuMs();
    baselinePages(pages, &baseDone);
    runUntil([&] { return baseDone; });
    const double baselineMs = threadCpuMs() - start;

    // Appending every page while the list shows its top.
    ImageLoader::instance().clearCache();
    start = threadCpuMs();
    ProductListPage *page = openList(ui);
    if (!page)
        return 2;
    while (page->rows().size() < page->total() && !page->isExhausted()) {
        const qsizetype before = page->rows().size();
        // Waits on the page's own signal: no polling timer adds to the time.
        QEventLoop loop;
        QObject::connect(page, &ProductListPage::loadFinished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        page->loadProductPage();
        if (page->isLoading())
            loop.exec();
        if (page->isLoading() || page->rows().size() == before)
            break;
    }
    runUntil([] { return false; }, 50); // the last paint
    const double appendMs = threadCpuMs() - start;
    const qsizetype listed = page->rows().size();

    // Scrolling from end to end, a screen at a time, every screen's pictures loaded.
    ImageLoader::instance().clearCache();
    ProductListPage *scrolled = openList(ui);
    if (!scrolled)
        return 2;
    QScrollBar *bar = scrolled->scrollArea()->verticalScrollBar();
    double peakMb = residentMb();
    int screens = 0;
    int slowScreens = 0;
    start = threadCpuMs();
    for (;;) {
        if (!runUntil([&] { return !scrolled->grid()->isBuilding() && shownPicturesLoaded(scrolled); }, 5000))
            ++slowScreens;
        peakMb = std::max(peakMb, residentMb());
        const bool atEnd = bar->value() >= bar->maximum();
        const bool complete = scrolled->rows().size() >= scrolled->total() || scrolled->isExhausted();
        if (atEnd && complete && !scrolled->isLoading())
            break;
        if (atEnd && !runUntil([&] { return bar->maximum() > bar->value() || scrolled->rows().size() >= scrolled->total(); },
                               10000))
            break;
        bar->setValue(bar->value() + scrolled->scrollArea()->viewport()->height());
        ++screens;
    }
    const double scrollMs = threadCpuMs() - start;
    runUntil([] { return false; }, 300);
    peakMb = std::max(peakMb, residentMb());

    const qsizetype scrolledRows = scrolled->rows().size();
    const qsizetype builtAtEnd = scrolled->grid()->builtCells().size();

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

    std::printf("products listed: %lld of %lld (%d pages)\n", (long long)listed, (long long)total, pages);
    std::printf("appending all pages, UI thread CPU: %.0f ms (baseline client+decode %.0f ms, ratio %.2f)\n", appendMs,
                baselineMs, baselineMs > 0 ? appendMs / baselineMs : 0);
    std::printf("scrolling end to end: %d screens, %lld products, UI thread CPU %.0f ms, %d screens waited over 5 s, "
                "built cells at the end %lld\n",
                screens, (long long)scrolledRows, scrollMs, slowScreens, (long long)builtAtEnd);
    std::printf("resident memory, highest while scrolling: %.0f MB\n", peakMb);
    std::printf("scrolling %lld products step by step:\n", (long long)steppedRows);
    const bool scrollOk = Bench::reportScroll("  product list", scroll, plain) && steppedRows == total;
    const bool pass = appendMs < 2000 && peakMb < 150 && listed == total && scrolledRows == total && scrollOk;
    std::printf("%s (bounds: appending < 2000 ms, resident memory < 150 MB, scrolling <= 4 ms a screen, no step over "
                "16 ms but appending, none over 33 ms)\n",
                pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
