/*
 * Shows the images of one album, or those found across all albums, as a grid of tiles that grows
 * page by page. The PagedList holds the records and fetches them with the searched keyword; its
 * change signals lead to rebuild(), which lays out the tiles and the count line again. One extra
 * cell follows the images, and building it asks for the next page. Deleting, marking and importing
 * call the service and then edit the PagedList instead of the tiles. They check after each await
 * that the page still exists and is shown, and find images by id because rows shift.
 */
#include "content/images/ImageListPage.h"

#include "content/images/ImageAddress.h"
#include "content/images/ImageApi.h"
#include "content/images/ImageDialogs.h"
#include "content/images/ImageTiles.h"
#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "controls/list/ListPageBody.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/PageFrame.h"
#include "sites/LazyTileGrid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int PageMargin = 20;
constexpr int CardPadding = 8;
// The tile height less the card padding above and below.
constexpr int PictureHeight = ImageListPage::TileHeight - 2 * CardPadding;
// A picture is half as wide again as it is high. Multiplying before dividing keeps the integer
// result close: a height of 81 gives 243 / 2 = 121, where 3 / 2 worked out first would give 81.
constexpr int PictureWidth = PictureHeight * 3 / 2;
constexpr int ShowCountBelow = 10;

const QString IdKey = QStringLiteral("id");

// The tile of one image: its picture, its keywords, and the two badges.
class ImageTile : public BadgedTile
{
public:
    ImageTile(const Map &record, QWidget *card, const QList<QToolButton *> &badges)
        : BadgedTile(card, badges)
        , m_record(record)
    {
        setObjectName(QStringLiteral("imageTile"));
    }
    const Map &record() const { return m_record; }

private:
    // The record as it was when the tile was built; rebuild() compares it with the listed one to
    // decide whether the tile may stay.
    Map m_record;
};

// The extra cell after the images: "正在努力加载中..." while more are to come.
QWidget *loadingCell()
{
    auto *label = new QLabel(QStringLiteral("正在努力加载中..."));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: #9E9E9E; background: transparent;"));
    label->setFont(Theme::uiFont(14));
    auto *card = new BorderedCard(label);
    card->setObjectName(QStringLiteral("imageLoadingCell"));
    card->setAccessibleName(label->text());
    return card;
}

} // namespace

// Two keywords are kept: m_keyword follows the search field, while m_searched is the one the pages
// are fetched with. Text typed but not yet searched therefore does not mix into later pages of the
// current result. m_searched starts from the member, as the parameter has been moved from by then.
ImageListPage::ImageListPage(Map album, QString keyword, QWidget *parent)
    : Page(parent)
    , m_album(std::move(album))
    , m_keyword(std::move(keyword))
    , m_searched(m_keyword)
{
    setObjectName(QStringLiteral("imageListPage"));
    // The service chooses the page size.
    m_list = new PagedList(QStringLiteral("image_list"), 0, this);
    // searchImages() copies the ids and the words into its request before it returns, so the
    // locals need not outlive the call. Outside album mode the id list stays empty, which searches
    // every album.
    m_list->setFetch([this](int page) {
        QList<qint64> albumIds;
        if (isAlbumMode())
            albumIds.append(m_album.integer(IdKey));
        return searchImages(page, albumIds, searchWords(m_searched));
    });
    m_list->setFailureReport([this](const QString &message) {
        if (isShown())
            showErrorToast(message);
    });
    const auto redraw = [this] {
        // The emptying at a fresh load's start is not drawn: the tiles stay
        // until its first page has come.
        if (isShown() && !(m_list->isEmpty() && m_list->nextPage() == 1))
            rebuild();
    };
    // Both signals cause a full rebuild; the relocation in rebuild() spares the tiles whose
    // records did not change.
    connect(m_list, &PagedList::changed, this, redraw);
    connect(m_list, &PagedList::rowChanged, this, redraw);
    Map argument;
    argument.insert(QStringLiteral("album"), QVariant::fromValue(m_album));
    argument.insert(QStringLiteral("keyword"), m_keyword);
    setRouteArgument(argument);

    const HeaderSearch searchActions = imageSearchActions(
        QStringLiteral("image"), m_keyword, [this](const QString &text) { m_keyword = text; }, [this] { search(); });
    m_search = searchActions.field;
    QList<QWidget *> actions{m_search, searchActions.button};
    // An upload needs an album id, so the import button exists in album mode only.
    if (isAlbumMode()) {
        QPushButton *import = primaryButton(QStringLiteral("导入图片"), [this] { importDroppedImages(); });
        import->setObjectName(QStringLiteral("imageImportButton"));
        import->setToolTip(QStringLiteral("导入图片"));
        actions.append(import);
    }

    m_stack = new QStackedWidget;
    m_stack->setObjectName(QStringLiteral("imageBody"));
    m_empty = new EmptyStateView(QStringLiteral("暂无图片，点击右上角导入图片。"));
    m_stack->addWidget(m_empty);

    m_listArea = new QWidget;
    auto *column = new QVBoxLayout(m_listArea);
    column->setContentsMargins(PageMargin, 0, PageMargin, 0);
    column->setSpacing(8);
    m_countLine = new QLabel;
    m_countLine->setObjectName(QStringLiteral("imageCountLine"));
    m_countLine->setFont(Theme::uiFont(14));
    m_countLine->setStyleSheet(QStringLiteral("color: #9E9E9E; background: transparent;"));
    column->addWidget(m_countLine);
    auto *content = new QWidget;
    // Growing with every page: only what a resize uncovers is painted again.
    content->setAttribute(Qt::WA_StaticContents);
    auto *gridColumn = new QVBoxLayout(content);
    gridColumn->setContentsMargins(0, 0, 0, PageMargin);
    m_grid = new LazyTileGrid(TileMaxWidth, TileSpacing, 1.0);
    m_grid->setFixedCellHeight(TileHeight);
    m_grid->setObjectName(QStringLiteral("imageGrid"));
    m_grid->setAttribute(Qt::WA_StaticContents);
    gridColumn->addWidget(m_grid);
    gridColumn->addStretch(1);
    m_scroll = verticalScrollArea(content, QStringLiteral("imageScroll"));
    m_grid->watch(m_scroll);
    column->addWidget(m_scroll, 1);
    m_stack->addWidget(m_listArea);

    PageFrameOptions options;
    options.title = isAlbumMode() ? m_album.text(QStringLiteral("name")) : QString();
    options.actions = actions;
    options.body = m_stack;
    // An empty map until an import succeeds; importDroppedImages() then puts the newest image in
    // its place.
    options.popResult = QVariant::fromValue(Map());
    m_frame = PageFrame::fill(this, std::move(options));
    // Has to come last, since it uses the stack, the count line and the grid made above.
    rebuild();
}

// Starts the first load. The check handed to the overlay goes through a guard, so it can still be
// asked after the page has been destroyed.
void ImageListPage::opened()
{
    // The count line shows only near the top of the grid.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        m_scrollOffset = value;
        updateCountLine();
    });
    const QPointer<ImageListPage> guard(this);
    reloadUnderOverlay(m_list, [guard] { return guard && guard->isShown(); });
}

// Only a failed load gives false; every other outcome counts as success.
QCoro::Task<bool> ImageListPage::loadImagePage()
{
    co_return co_await m_list->loadMore() != PagedList::Outcome::Failed;
}

// With an empty field nothing happens: the current result and m_searched stay as they are. The new
// keyword has to be stored before reload(), because the fetch function reads m_searched.
QCoro::Task<void> ImageListPage::search()
{
    if (m_keyword.isEmpty())
        co_return;
    // A load of the previous search still under way is dropped when it answers.
    m_searched = m_keyword;
    co_await m_list->reload();
}

// Cells follow the order of the list, so the row of an image is also its cell index. An id that is
// not listed gives nullptr.
QWidget *ImageListPage::tileOf(qint64 id) const
{
    const int row = rowOf(id);
    return row < 0 ? nullptr : m_grid->cellAt(row);
}

// With a total of 12 during an import this reads "共发现 12 张图片 导入图片 2/5"; without a progress text it
// ends after the total.
QString ImageListPage::countText() const
{
    return QStringLiteral("共发现 ") + QString::number(m_list->total()) + QStringLiteral(" 张图片 ") + m_progress;
}

void ImageListPage::updateCountLine()
{
    const QString text = countText();
    // This runs on every scroll step, so the label is touched only when its text really differs.
    if (m_countLine->text() != text) {
        m_countLine->setText(text);
        m_countLine->setAccessibleName(text);
    }
    // An offset of 9 still shows the line, 10 hides it.
    m_countLine->setVisible(m_scrollOffset < ShowCountBelow);
}

void ImageListPage::rebuild()
{
    updateCountLine();
    m_stack->setCurrentWidget(m_list->isEmpty() ? static_cast<QWidget *>(m_empty) : m_listArea);
    // The grid gets one cell more than there are images: with 5 images, cells 0 to 4 are tiles and
    // cell 5 is the extra one.
    const int count = m_list->size();
    // A built tile keeps its place while its image is listed unchanged; the
    // extra cell is built anew (building it asks for the next page).
    LazyTileGrid::Relocation relocate = [this](QWidget *cell, int) {
        // The extra cell is a plain widget or card. ImageTile has no Q_OBJECT macro, so
        // dynamic_cast is needed to tell it apart.
        auto *tile = dynamic_cast<ImageTile *>(cell);
        if (!tile)
            return -1;
        const int row = rowOf(tile->record().integer(IdKey));
        // The id finds the new place and the comparison finds changed content. After an import
        // puts one image on top, an unchanged tile moves from row 0 to row 1; an image with new
        // keywords gives -1 and its tile is not reused.
        return row >= 0 && m_list->at(row) == tile->record() ? row : -1;
    };
    m_grid->setCells(count + 1, [this](int index) { return buildCell(index); }, std::move(relocate));
}

QWidget *ImageListPage::buildCell(int index)
{
    if (index >= m_list->size()) {
        // Once everything is loaded the extra cell is blank and asks for nothing.
        if (!m_list->hasMore())
            return new QWidget;
        // The task is not awaited: the cell is returned at once, and the loaded page shows up
        // through the list's change signal.
        loadImagePage();
        return loadingCell();
    }
    const Map &record = m_list->at(index);
    // The badges capture the id and not the index, because the index goes stale as soon as an
    // image is added or removed above.
    const qint64 id = m_list->idAt(index);

    auto *inner = new QWidget;
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const qreal ratio = devicePixelRatioF();
    // Decoded in device pixels, so the picture stays sharp on scaled screens: 120 wide at a ratio
    // of 1.5 is decoded 180 wide.
    const QSize decodeSize(qRound(PictureWidth * ratio), qRound(PictureHeight * ratio));
    auto *picture = new TilePicture(imageAddress(record.text(QStringLiteral("path"))), decodeSize);
    picture->setObjectName(QStringLiteral("imagePicture"));
    picture->setFixedSize(PictureWidth, PictureHeight);
    row->addWidget(picture, 0, Qt::AlignTop);
    QStringList names;
    for (const Map &keyword : mapsOf(record.list(QStringLiteral("keyword_list"))))
        names.append(keyword.text(QStringLiteral("name")));
    QWidget *keywords = nullptr;
    if (names.isEmpty()) {
        keywords = greyText(QStringLiteral("未标记关键词"));
    } else {
        TextOptions options;
        options.maxLines = 4;
        keywords = smallText(names.join(QLatin1Char(',')), options);
    }
    keywords->setObjectName(QStringLiteral("imageKeywords"));
    // Below the badges, which lie over the top right corner.
    auto *textColumn = new QVBoxLayout;
    textColumn->setContentsMargins(0, 20, 0, 0);
    textColumn->addWidget(keywords);
    textColumn->addStretch(1);
    row->addLayout(textColumn, 1);

    CardOptions cardOptions;
    cardOptions.padding = QMargins(CardPadding, CardPadding, CardPadding, CardPadding);
    auto *card = new BorderedCard(inner, cardOptions);
    // Set before the badges are made, as they take their text from the card's accessible name.
    card->setAccessibleName(names.isEmpty() ? QStringLiteral("未标记关键词") : names.join(QLatin1Char(',')));
    QToolButton *remove = tileBadge(DeleteIcon, QStringLiteral("删除图片"), card->accessibleName(),
                                    [this, id] { deleteImageAt(id); }, nullptr);
    remove->setObjectName(QStringLiteral("imageDeleteBadge"));
    QToolButton *mark = tileBadge(KeywordIcon, QStringLiteral("标记关键词"), card->accessibleName(),
                                  [this, id] { markKeywords(id); }, nullptr);
    mark->setObjectName(QStringLiteral("imageKeywordBadge"));
    return new ImageTile(record, card, {remove, mark});
}

// Deletes after a confirmation. The service call runs in the callback, and only a success closes
// the alert from here; after a failure the error toast is shown and the list stays unchanged.
QCoro::Task<void> ImageListPage::deleteImageAt(qint64 id)
{
    QPointer<ImageListPage> guard(this);
    std::function<void(Alert *)> onConfirm = [guard, id](Alert *alert) {
        // Page, alert and id are passed as parameters so that they live in the coroutine frame.
        // The alert has its own guard, since it can disappear during the await while the page
        // remains.
        [](QPointer<ImageListPage> page, QPointer<Alert> confirmation, qint64 id) -> QCoro::Task<void> {
            showLoadingToast();
            const Map reply = co_await deleteImage(id);
            if (!page || !page->isShown())
                co_return;
            if (!ServiceReply::ok(reply)) {
                showErrorToast(ServiceReply::message(reply));
                co_return;
            }
            dismissLoadingToast();
            // The total goes down only if the image was still listed, so a row already gone is not
            // counted twice.
            if (page->m_list->remove(id))
                page->m_list->setTotal(page->m_list->total() - 1);
            if (confirmation)
                confirmation->close();
        }(guard, QPointer<Alert>(alert), id);
    };
    ConfirmDialogOptions options;
    options.desc = str("确认删除当前图片？");
    co_await showConfirmDialog(this, onConfirm, str("删除图片"), options);
}

// Edits the keywords of one image. The row is used only to read the current texts before the first
// await; afterwards the image is addressed by its id.
QCoro::Task<void> ImageListPage::markKeywords(qint64 id)
{
    QPointer<ImageListPage> guard(this);
    const int row = rowOf(id);
    if (row < 0)
        co_return;
    QStringList initial;
    for (const QVariant &keyword : m_list->at(row).list(str("keywords")))
        initial.append(keyword.toString());
    const std::optional<QStringList> keywords = co_await showImageKeywordsDialog(this, initial);
    // No value means the dialog was closed, and nothing is saved. An empty list is a value and is
    // sent, which leaves the image without keywords.
    if (!guard || !guard->isShown() || !keywords)
        co_return;
    showLoadingToast(str("正在保存"));
    const Map reply = co_await setImageKeywords(id, *keywords);
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    // The record from the reply differs from the one in the tile, so the next rebuild makes a new
    // tile for it.
    guard->m_list->replace(id, reply.map(str("image")));
}

// Asks for the files, then for keywords common to all of them, and uploads one file after another.
// Skipping the keywords gives an empty list and still uploads; closing that dialog gives no value
// and cancels the import.
QCoro::Task<void> ImageListPage::importDroppedImages()
{
    if (!isAlbumMode())
        co_return;
    QPointer<ImageListPage> guard(this);
    const QStringList files = co_await showImageDropDialog(this);
    if (!guard || !guard->isShown() || files.isEmpty())
        co_return;
    const QStringList none;
    const std::optional<QStringList> keywords = co_await showImageKeywordsDialog(this, none, int(files.size()));
    if (!guard || !guard->isShown())
        co_return;
    if (!keywords) {
        showInfoToast(str("已取消图片上传"));
        co_return;
    }
    showLoadingToast(str("正在导入图片"));
    const qint64 albumId = m_album.integer(IdKey);
    const int fileCount = int(files.size());
    int imported = 0;
    bool failed = false;
    for (int i = 0; i < fileCount; ++i) {
        const FilePart part = filePartFromPath(files[i]);
        const Map uploaded = co_await uploadImage(albumId, part);
        // Leaving the page stops the import here: the remaining files are not sent, while those
        // already uploaded stay in the album.
        if (!guard || !guard->isShown())
            co_return;
        if (!ServiceReply::ok(uploaded)) {
            showErrorToast(ServiceReply::message(uploaded));
            failed = true;
            // One failed file does not end the import. With 3 files of which the second fails, the
            // progress goes from 1/3 to 3/3 and 2 are counted as imported.
            continue;
        }
        Map image = uploaded.map(str("image"));
        if (!keywords->isEmpty()) {
            const Map marked = co_await setImageKeywords(image.integer(IdKey), *keywords);
            if (!guard || !guard->isShown())
                co_return;
            if (ServiceReply::ok(marked)) {
                // The record from the upload has no new keywords yet, so the one from this reply
                // is listed instead.
                image = marked.map(str("image"));
            } else {
                // The picture is in the album all the same: it is listed without keywords.
                showErrorToast(ServiceReply::message(marked));
                failed = true;
            }
        }
        guard->m_lastImage = image;
        guard->m_frame->setPopResult(QVariant::fromValue(image));
        // Set before the rows change below, so a redraw caused by that already shows the new
        // progress.
        guard->m_progress = str("导入图片 ") + QString::number(i + 1) + str("/") + QString::number(fileCount);
        ++imported;
        // On top; the next pages may bring it again and pass it over.
        QList<Map> rows = guard->m_list->rows();
        // Works on a copy of the rows, which then replaces them as a whole. Each image goes in at
        // row 0, so the last file imported ends up first.
        rows.prepend(image);
        guard->m_list->setRows(rows, guard->m_list->total() + 1);
    }
    // After a failure the error toast is left alone, so that its message is not taken away.
    if (!failed)
        dismissLoadingToast();
    guard->m_progress = str("已导入") + QString::number(imported) + str("张图片");
    // The new progress text does not touch the list, so no signal would redraw the count line.
    guard->rebuild();
}
