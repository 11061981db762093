/*
 * Shows the albums as a grid of tiles, or a hint when there are none. The list m_albums is the
 * source: loading, creating, editing and returning from an album change it, and rebuild() then
 * makes every tile anew. Tiles refer to albums by id, and rowOf() turns an id into the present
 * row. The handlers are coroutines that wait on a dialog or another page, so they test a QPointer
 * and isShown() before touching the list again.
 */
#include "content/images/ImageAlbumPage.h"

#include "content/images/ImageAddress.h"
#include "content/images/ImageApi.h"
#include "content/images/ImageDialogs.h"
#include "content/images/ImageTiles.h"
#include "controls/ExtentGrid.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"

#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int PageMargin = 20;

} // namespace

ImageAlbumPage::ImageAlbumPage(QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("imageAlbumPage"));

    const HeaderSearch searchActions = imageSearchActions(
        QStringLiteral("album"), QString(), [this](const QString &text) { m_keyword = text; }, [this] { search(); });
    m_search = searchActions.field;
    QPushButton *create = primaryButton(QStringLiteral("创建"), [this] { createAlbum(); });
    create->setObjectName(QStringLiteral("albumCreateButton"));
    create->setToolTip(QStringLiteral("创建相册"));

    m_stack = new QStackedWidget;
    m_stack->setObjectName(QStringLiteral("albumBody"));
    m_empty = new EmptyStateView(QStringLiteral("暂无图片，点击右上角创建相册。"));
    m_stack->addWidget(m_empty);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("albumScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(PageMargin, 0, PageMargin, PageMargin);
    m_grid = new ExtentGrid(TileMaxWidth, TileSpacing, 1.0);
    m_grid->setObjectName(QStringLiteral("albumGrid"));
    column->addWidget(m_grid);
    column->addStretch(1);
    m_scroll->setWidget(content);
    m_scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    m_stack->addWidget(m_scroll);

    PageFrameOptions options;
    options.title = QStringLiteral("图库");
    options.actions = {m_search, searchActions.button, create};
    options.body = m_stack;
    m_frame = PageFrame::fill(this, std::move(options));
    // The list is still empty, so this shows the hint until opened() has loaded the albums.
    rebuild();
}

void ImageAlbumPage::opened()
{
    loadUnderOverlay(this, [this] { return loadAlbums(); }, [this] { rebuild(); });
}

// A refused request returns false and leaves the present list as it was.
QCoro::Task<bool> ImageAlbumPage::loadAlbums()
{
    QPointer<ImageAlbumPage> guard(this);
    const Map reply = co_await searchAlbums();
    if (!guard || !guard->isShown())
        co_return false;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    guard->m_albums = mapsOf(reply.list(str("album_list")));
    co_return true;
}

QList<QWidget *> ImageAlbumPage::tiles() const
{
    return m_albums.isEmpty() ? QList<QWidget *>() : m_grid->cells();
}

// Returns -1 for an id that is no longer listed, which callers must test before indexing.
int ImageAlbumPage::rowOf(qint64 id) const
{
    for (int row = 0; row < m_albums.size(); ++row) {
        if (m_albums[row].integer(QStringLiteral("id")) == id)
            return row;
    }
    return -1;
}

void ImageAlbumPage::rebuild()
{
    QList<QWidget *> cells;
    cells.reserve(m_albums.size());
    for (const Map &album : std::as_const(m_albums))
        cells.append(buildTile(album));
    m_grid->setCells(cells);
    // The cast gives both branches one type; the two widget classes have no common pointer type
    // that the compiler would pick by itself.
    m_stack->setCurrentWidget(m_albums.isEmpty() ? static_cast<QWidget *>(m_empty) : m_scroll);
}

QWidget *ImageAlbumPage::buildTile(const Map &album)
{
    const qint64 id = album.integer(QStringLiteral("id"));
    const QString name = album.text(QStringLiteral("name"));
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *cover = new TilePicture(imageAddress(album.text(QStringLiteral("thumbnail"))));
    cover->setObjectName(QStringLiteral("albumCover"));
    column->addWidget(cover);
    TextOptions nameOptions;
    nameOptions.maxLines = 2;
    QWidget *title = boldText(name, nameOptions);
    title->setObjectName(QStringLiteral("albumName"));
    column->addWidget(title);
    column->addStretch(1);
    CardOptions cardOptions;
    cardOptions.padding = QMargins(8, 8, 8, 8);
    // The callbacks hold the id and not the row, since rows shift when an album is added or
    // removed.
    auto *card = new TapArea(new BorderedCard(inner, cardOptions), [this, id] { openAlbum(id); });
    card->setObjectName(QStringLiteral("albumCard"));
    card->setAccessibleName(name);
    QToolButton *badge = tileBadge(EditIcon, QStringLiteral("修改相册"), name, [this, id] { editAlbum(id); }, nullptr);
    badge->setObjectName(QStringLiteral("albumEditBadge"));
    auto *tile = new BadgedTile(card, {badge});
    tile->setObjectName(QStringLiteral("albumTile"));
    return tile;
}

// Opens the image list for the typed keyword. Nothing is read from this page after the wait, so
// its result is dropped.
QCoro::Task<void> ImageAlbumPage::search()
{
    QPointer<ImageAlbumPage> guard(this);
    Map argument;
    argument.insert(str("keyword"), m_keyword);
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return;
    co_await nav->push(str("/article/image/list"), argument);
    Q_UNUSED(guard);
}

QCoro::Task<void> ImageAlbumPage::createAlbum()
{
    QPointer<ImageAlbumPage> guard(this);
    const QVariant result = co_await showAlbumDialog(this);
    // An invalid QVariant means the dialog ended without an answer.
    if (!guard || !guard->isShown() || !result.isValid())
        co_return;
    const Map answer = toMap(result);
    if (answer.flag(str("is_del")))
        co_return;
    // A new album goes first, which moves every other row down by one.
    guard->m_albums.prepend(answer);
    guard->rebuild();
}

QCoro::Task<void> ImageAlbumPage::editAlbum(qint64 id)
{
    QPointer<ImageAlbumPage> guard(this);
    const int row = rowOf(id);
    if (row < 0)
        co_return;
    const QVariant result = co_await showAlbumDialog(this, m_albums[row]);
    if (!guard || !guard->isShown() || !result.isValid())
        co_return;
    // The row is looked up again because the list can change while the dialog is open: with one
    // album added in front, row 2 has become row 3. An album that has gone is skipped.
    const int now = guard->rowOf(id);
    if (now < 0)
        co_return;
    const Map answer = toMap(result);
    // Only the name is taken from the answer, so the album's other values, such as its cover,
    // stay.
    if (answer.flag(str("is_del")))
        guard->m_albums.removeAt(now);
    else if (answer.contains(str("name")))
        guard->m_albums[now].insert(str("name"), answer.value(str("name")));
    guard->rebuild();
}

// Passes the whole album record to the image list and waits until that page closes with a result.
QCoro::Task<void> ImageAlbumPage::openAlbum(qint64 id)
{
    QPointer<ImageAlbumPage> guard(this);
    const int row = rowOf(id);
    if (row < 0)
        co_return;
    Map argument;
    argument.insert(str("album"), QVariant::fromValue(m_albums[row]));
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return;
    const QVariant result = co_await nav->push(str("/article/image/list"), argument);
    if (!guard || !guard->isShown())
        co_return;
    const Map last = toMap(result);
    const int now = guard->rowOf(id);
    // An empty result leaves the cover unchanged.
    if (last.isEmpty() || now < 0)
        co_return;
    // The returned picture's "path" becomes the album's "thumbnail", from which buildTile() draws
    // the cover, so the tile changes without loading the list again.
    guard->m_albums[now].insert(str("thumbnail"), last.value(str("path")));
    guard->rebuild();
}
