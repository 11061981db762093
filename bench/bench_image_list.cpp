// The image list against the real moorcell holding one album of many
// pictures: the UI thread's CPU time to append every page, and the resident
// memory while the grid is scrolled from end to end with every picture in
// sight loaded.
//
// Starts the moorcell program on a free port with a temporary data folder and
// the setting seed_album_pictures (one album of N small PNG pictures), signs
// in a first administrator, then, offscreen in one window:
//  - appending: the album's image list opened, and the next page asked for
//    again and again until every picture is listed (each reply decoded,
//    ids checked, the grid's cells updated and painted); the UI thread's CPU
//    time over all pages;
//  - scrolling: a new image list scrolled a screen at a time from the top to
//    the end, its pages loading as the last cell comes into sight, each
//    screen waited for until its pictures have arrived and are drawn; the
//    highest resident memory of the process on the way.
// Baseline in the same run: the same pages sent through the same client and
// decoded (mapsOf), without the page: the ratio says what the page adds.
//
// Usage: bench_image_list [pictures]   (5000 by default)
// Bounds: appending under 2 s, resident memory under 200 MB. Exit code 0
// when both are met, 1 when one is missed, 2 when the service could not be
// set up.

#include "BenchSupport.h"

#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"
#include "support/UiHelpers.h"

#include "content/images/ImageApi.h"
#include "content/images/ImageListPage.h"
#include "controls/ImageLoader.h"
#include "controls/PictureBox.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "sites/LazyTileGrid.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>

namespace {

using Bench::residentMb;
using Bench::runUntil;
using Bench::threadCpuMs;

QCoro::Task<void> baselinePages(qint64 albumId, int pages, bool *done)
{
    const QList<qint64> albumIds{albumId};
    const QStringList noWords;
    for (int n = 1; n <= pages; ++n) {
        const Map reply = co_await searchImages(n, albumIds, noWords);
        const QList<Map> rows = mapsOf(reply.list(QStringLiteral("image_list")));
        Q_UNUSED(rows);
    }
    *done = true;
}

ImageListPage *openList(Ui::TestApp &ui, const Map &album)
{
    ui.open(QStringLiteral("/article/image/list"), Map{{QStringLiteral("album"), QVariant::fromValue(album)}});
    auto *page = qobject_cast<ImageListPage *>(ui.topPage());
    if (!page || !runUntil([page] { return !page->images().isEmpty() && !isOverlayShown() && !page->isLoading(); }))
        return nullptr;
    return page;
}

// True when every picture of the cells in sight has arrived.
bool shownPicturesLoaded(ImageListPage *page)
{
    QWidget *viewport = page->scrollArea()->viewport();
    const QRect sight(QPoint(0, 0), viewport->size());
    for (QWidget *cell : page->grid()->builtCells()) {
        const QRect at(cell->mapTo(viewport, QPoint(0, 0)), cell->size());
        if (!sight.intersects(at))
            continue;
        for (PictureBox *picture : cell->findChildren<PictureBox *>()) {
            if (!picture->hasPicture())
                return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int pictureCount = argc > 1 ? std::max(100, QByteArray(argv[1]).toInt()) : 5000;

    MoorcellRunner service;
    const QString token = Bench::startSeededMoorcell(service, QStringLiteral("seed_album_pictures"), pictureCount, "pictures", 300000);
    if (token.isEmpty())
        return 2;
    Ui::TestApp ui;
    ui.window()->show();
    appPreferences().setText(QStringLiteral("access_token"), token);
    const Map albums = QCoro::waitFor(searchAlbums());
    const QList<Map> albumList = mapsOf(albums.list(QStringLiteral("album_list")));
    if (!ServiceReply::ok(albums) || albumList.isEmpty()) {
        std::fprintf(stderr, "no seeded album\n");
        return 2;
    }
    const Map album = albumList.first();
    const qint64 albumId = album.integer(QStringLiteral("id"));

    // Warm-up (fonts, styles, the first connection): one opening, not measured.
    if (!openList(ui, album))
        return 2;
    const qint64 total = qobject_cast<ImageListPage *>(ui.topPage())->total();
    const int pages = int((total + 19) / 20);

    // Baseline: the same pages through the client, decoded, no page.
    bool baseDone = false;
    double start = threadCpuMs();
    baselinePages(albumId, pages, &baseDone);
    runUntil([&] { return baseDone; });
    const double baselineMs = threadCpuMs() - start;

    // Appending every page while the list shows its top.
    ImageLoader::instance().clearCache();
    start = threadCpuMs();
    ImageListPage *page = openList(ui, album);
    if (!page)
        return 2;
    while (page->images().size() < page->total()) {
        const qsizetype before = page->images().size();
        page->loadImagePage();
        if (!runUntil([&] { return !page->isLoading(); }) || page->images().size() == before)
            break;
    }
    runUntil([] { return false; }, 50); // the last paint
    const double appendMs = threadCpuMs() - start;
    const qsizetype listed = page->images().size();

    // Scrolling from end to end, a screen at a time, every screen's pictures loaded.
    ImageLoader::instance().clearCache();
    ImageListPage *scrolled = openList(ui, album);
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
        if (atEnd && scrolled->images().size() >= scrolled->total() && !scrolled->isLoading())
            break;
        if (atEnd && !runUntil([&] { return bar->maximum() > bar->value() || scrolled->images().size() >= scrolled->total(); }, 10000))
            break;
        bar->setValue(bar->value() + scrolled->scrollArea()->viewport()->height());
        ++screens;
    }
    const double scrollMs = threadCpuMs() - start;
    runUntil([] { return false; }, 300);
    peakMb = std::max(peakMb, residentMb());

    std::printf("pictures listed: %lld of %lld (%d pages)\n", (long long)listed, (long long)total, pages);
    std::printf("appending all pages, UI thread CPU: %.0f ms (baseline client+decode %.0f ms, ratio %.2f)\n", appendMs,
                baselineMs, baselineMs > 0 ? appendMs / baselineMs : 0);
    std::printf("scrolling end to end: %d screens, %lld pictures, UI thread CPU %.0f ms, %d screens waited over 5 s, "
                "built cells at the end %lld\n",
                screens, (long long)scrolled->images().size(), scrollMs, slowScreens,
                (long long)scrolled->grid()->builtCells().size());
    std::printf("resident memory, highest while scrolling: %.0f MB\n", peakMb);
    const bool pass = appendMs < 2000 && peakMb < 200 && listed == total && scrolled->images().size() == total;
    std::printf("%s (bounds: appending < 2000 ms, resident memory < 200 MB)\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
