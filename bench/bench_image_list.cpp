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
#include "BenchWindow.h"

#include "support/UiHelpers.h"

#include "content/images/ImageApi.h"
#include "content/images/ImageListPage.h"
#include "controls/ImageLoader.h"
#include "service/ServiceReply.h"
#include "sites/LazyTileGrid.h"

#include <QApplication>
#include <QScrollArea>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>

namespace {

using namespace Bench;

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
    return Bench::openPage<ImageListPage>(
        ui, QStringLiteral("/article/image/list"), Map{{QStringLiteral("album"), QVariant::fromValue(album)}},
        [](ImageListPage *page) { return !page->images().isEmpty() && !isOverlayShown() && !page->isLoading(); });
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int pictureCount = Bench::countArgument(argc, argv, 100, 5000);

    const Bench::SeededWindow seeded(QStringLiteral("seed_album_pictures"), pictureCount, "pictures", 300000);
    if (!seeded.ui)
        return 2;
    Ui::TestApp &ui = *seeded.ui;
    const Map albums = QCoro::waitFor(searchAlbums());
    const QList<Map> albumList = mapsOf(albums.list(QStringLiteral("album_list")));
    if (!ServiceReply::ok(albums) || albumList.isEmpty()) {
        std::fprintf(stderr, "no seeded album\n");
        return 2;
    }
    const Map album = albumList.first();
    const qint64 albumId = album.integer(QStringLiteral("id"));

    // Warm-up (fonts, styles, the first connection): one opening, not measured.
    ImageListPage *warm = openList(ui, album);
    if (!warm)
        return 2;
    Bench::PictureListFigures figures;
    figures.what = "pictures";
    figures.total = warm->total();
    figures.pages = int((figures.total + 19) / 20);

    // Baseline: the same pages through the client, decoded, no page.
    bool baseDone = false;
    double start = threadCpuMs();
    baselinePages(albumId, figures.pages, &baseDone);
    runUntil([&] { return baseDone; });
    figures.baselineMs = threadCpuMs() - start;

    // Appending every page while the list shows its top.
    ImageLoader::instance().clearCache();
    start = threadCpuMs();
    ImageListPage *page = openList(ui, album);
    if (!page)
        return 2;
    Bench::pageThrough([&] { return page->images().size() < page->total(); }, [&] { return page->images().size(); },
                       [&] { page->loadImagePage(); }, [&] { return runUntil([&] { return !page->isLoading(); }); });
    Bench::letPaint(50); // the last paint
    figures.appendMs = threadCpuMs() - start;
    figures.appended = page->images().size();

    // Scrolling from end to end, a screen at a time, every screen's pictures loaded.
    ImageLoader::instance().clearCache();
    ImageListPage *scrolled = openList(ui, album);
    if (!scrolled)
        return 2;
    figures.walk = Bench::scrollScreens(
        scrolled->scrollArea(), scrolled->grid(), [&] { return scrolled->images().size() >= scrolled->total(); },
        [&] { return scrolled->isLoading(); });
    figures.walked = scrolled->images().size();
    figures.builtCells = scrolled->grid()->builtCells().size();
    return Bench::reportPictureList(figures, 2000, 200) ? 0 : 1;
}
