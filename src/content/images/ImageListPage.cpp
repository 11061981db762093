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
constexpr int PictureHeight = ImageListPage::TileHeight - 2 * CardPadding;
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

ImageListPage::ImageListPage(Map album, QString keyword, QWidget *parent)
    : Page(parent)
    , m_album(std::move(album))
    , m_keyword(std::move(keyword))
{
    setObjectName(QStringLiteral("imageListPage"));
    Map argument;
    argument.insert(QStringLiteral("album"), QVariant::fromValue(m_album));
    argument.insert(QStringLiteral("keyword"), m_keyword);
    setRouteArgument(argument);

    const HeaderSearch searchActions = imageSearchActions(
        QStringLiteral("image"), m_keyword, [this](const QString &text) { m_keyword = text; }, [this] { search(); });
    m_search = searchActions.field;
    QList<QWidget *> actions{m_search, searchActions.button};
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
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("imageScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
    m_scroll->setWidget(content);
    m_scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    m_grid->watch(m_scroll);
    column->addWidget(m_scroll, 1);
    m_stack->addWidget(m_listArea);

    PageFrameOptions options;
    options.title = isAlbumMode() ? m_album.text(QStringLiteral("name")) : QString();
    options.actions = actions;
    options.body = m_stack;
    options.popResult = QVariant::fromValue(Map());
    m_frame = PageFrame::fill(this, std::move(options));
    rebuild();
}

void ImageListPage::opened()
{
    // The count line shows only near the top of the grid.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        m_scrollOffset = value;
        updateCountLine();
    });
    loadUnderOverlay(this, [this] { return loadImagePage(); }, [] {});
}

QCoro::Task<bool> ImageListPage::loadImagePage()
{
    if (m_loading)
        co_return true;
    QPointer<ImageListPage> guard(this);
    m_loading = true;
    const int generation = m_generation;
    QList<qint64> albumIds;
    if (isAlbumMode())
        albumIds.append(m_album.integer(IdKey));
    const qint64 page = m_page;
    const QStringList words = searchWords(m_keyword);
    const Map reply = co_await searchImages(page, albumIds, words);
    if (!guard || !guard->isShown() || generation != guard->m_generation)
        co_return false;
    guard->m_loading = false;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    guard->m_page = page + 1;
    for (const QVariant &item : reply.list(str("image_list"))) {
        Map record = toMap(item);
        const qint64 id = record.integer(IdKey);
        if (guard->m_rows.contains(id))
            continue;
        guard->m_rows.insert(id, int(guard->m_images.size()));
        guard->m_images.append(std::move(record));
    }
    guard->m_total = reply.integer(str("total"));
    guard->rebuild();
    co_return true;
}

QCoro::Task<void> ImageListPage::search()
{
    if (m_keyword.isEmpty())
        co_return;
    // A load of the previous search still under way is dropped when it answers.
    ++m_generation;
    m_loading = false;
    m_images.clear();
    m_rows.clear();
    m_page = 1;
    co_await loadImagePage();
}

void ImageListPage::reindex()
{
    m_rows.clear();
    m_rows.reserve(m_images.size());
    for (int row = 0; row < m_images.size(); ++row)
        m_rows.insert(m_images[row].integer(IdKey), row);
}

QWidget *ImageListPage::tileOf(qint64 id) const
{
    const int row = rowOf(id);
    return row < 0 ? nullptr : m_grid->cellAt(row);
}

QString ImageListPage::countText() const
{
    return QStringLiteral("共发现 ") + QString::number(m_total) + QStringLiteral(" 张图片 ") + m_progress;
}

void ImageListPage::updateCountLine()
{
    const QString text = countText();
    if (m_countLine->text() != text) {
        m_countLine->setText(text);
        m_countLine->setAccessibleName(text);
    }
    m_countLine->setVisible(m_scrollOffset < ShowCountBelow);
}

void ImageListPage::rebuild()
{
    updateCountLine();
    m_stack->setCurrentWidget(m_images.isEmpty() ? static_cast<QWidget *>(m_empty) : m_listArea);
    const int count = int(m_images.size());
    // A built tile keeps its place while its image is listed unchanged; the
    // extra cell is built anew (building it asks for the next page).
    LazyTileGrid::Relocation relocate = [this](QWidget *cell, int) {
        auto *tile = dynamic_cast<ImageTile *>(cell);
        if (!tile)
            return -1;
        const int row = rowOf(tile->record().integer(IdKey));
        return row >= 0 && m_images[row] == tile->record() ? row : -1;
    };
    m_grid->setCells(count + 1, [this](int index) { return buildCell(index); }, std::move(relocate));
}

QWidget *ImageListPage::buildCell(int index)
{
    if (index >= m_images.size()) {
        if (m_images.size() >= m_total)
            return new QWidget;
        loadImagePage();
        return loadingCell();
    }
    const Map &record = m_images[index];
    const qint64 id = record.integer(IdKey);

    auto *inner = new QWidget;
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const qreal ratio = devicePixelRatioF();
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
    card->setAccessibleName(names.isEmpty() ? QStringLiteral("未标记关键词") : names.join(QLatin1Char(',')));
    QToolButton *remove = tileBadge(DeleteIcon, QStringLiteral("删除图片"), card->accessibleName(),
                                    [this, id] { deleteImageAt(id); }, nullptr);
    remove->setObjectName(QStringLiteral("imageDeleteBadge"));
    QToolButton *mark = tileBadge(KeywordIcon, QStringLiteral("标记关键词"), card->accessibleName(),
                                  [this, id] { markKeywords(id); }, nullptr);
    mark->setObjectName(QStringLiteral("imageKeywordBadge"));
    return new ImageTile(record, card, {remove, mark});
}

QCoro::Task<void> ImageListPage::deleteImageAt(qint64 id)
{
    QPointer<ImageListPage> guard(this);
    std::function<void(Alert *)> onConfirm = [guard, id](Alert *alert) {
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
            const int row = page->rowOf(id);
            if (row >= 0) {
                page->m_images.removeAt(row);
                page->reindex();
                page->m_total -= 1;
            }
            page->rebuild();
            if (confirmation)
                confirmation->close();
        }(guard, QPointer<Alert>(alert), id);
    };
    ConfirmDialogOptions options;
    options.desc = str("确认删除当前图片？");
    co_await showConfirmDialog(this, onConfirm, str("删除图片"), options);
}

QCoro::Task<void> ImageListPage::markKeywords(qint64 id)
{
    QPointer<ImageListPage> guard(this);
    const int row = rowOf(id);
    if (row < 0)
        co_return;
    QStringList initial;
    for (const QVariant &keyword : m_images[row].list(str("keywords")))
        initial.append(keyword.toString());
    const std::optional<QStringList> keywords = co_await showImageKeywordsDialog(this, initial);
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
    const int now = guard->rowOf(id);
    if (now < 0)
        co_return;
    guard->m_images[now] = reply.map(str("image"));
    guard->reindex();
    guard->rebuild();
}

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
        if (!guard || !guard->isShown())
            co_return;
        if (!ServiceReply::ok(uploaded)) {
            showErrorToast(ServiceReply::message(uploaded));
            failed = true;
            continue;
        }
        Map image = uploaded.map(str("image"));
        if (!keywords->isEmpty()) {
            const Map marked = co_await setImageKeywords(image.integer(IdKey), *keywords);
            if (!guard || !guard->isShown())
                co_return;
            if (ServiceReply::ok(marked)) {
                image = marked.map(str("image"));
            } else {
                // The picture is in the album all the same: it is listed without keywords.
                showErrorToast(ServiceReply::message(marked));
                failed = true;
            }
        }
        guard->m_total += 1;
        guard->m_images.prepend(image);
        guard->reindex();
        guard->m_lastImage = image;
        guard->m_frame->setPopResult(QVariant::fromValue(image));
        guard->m_progress = str("导入图片 ") + QString::number(i + 1) + str("/") + QString::number(fileCount);
        ++imported;
        guard->rebuild();
    }
    if (!failed)
        dismissLoadingToast();
    guard->m_progress = str("已导入") + QString::number(imported) + str("张图片");
    guard->rebuild();
}
