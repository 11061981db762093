/*
 * Shows the products of one category or tag filter as a lazily built, paged list, with ticking,
 * deletion, publishing and import. m_list holds the loaded rows, and its changed signal leads to
 * rebuild(), which gives the grid one cell per row and an extra footer cell. Building that footer
 * asks for the next page, so scrolling drives the loading. m_selection holds the ticks apart from
 * the cards; changes to it go through setters that then refresh the built cards and the bottom
 * bar. The coroutines that use the page after an await hold a QPointer to it, because it may be
 * closed in between.
 */
#include "products/list/ProductListPage.h"

#include "controls/list/ListPageBody.h"
#include "content/articles/ArticleRowTile.h"
#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "products/ProductApi.h"
#include "products/categories/ProductFilterChip.h"
#include "products/import/ProductImportDialog.h"
#include "products/list/ProductCard.h"
#include "products/publish/ProductPublishDialog.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/PageFrame.h"
#include "sites/LazyTileGrid.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int BottomBarHeight = 55;
constexpr int CardMaxWidth = 800;
constexpr int CardSpacing = 10;
constexpr int PageMargin = 15;
constexpr int CountLineScrollLimit = 10;
constexpr int SelectAllLabelWidth = 80;
constexpr int CountLineWidth = 400;

constexpr uint ImportIcon = 0xE2C4;
constexpr uint DeleteIcon = 0xF697;

} // namespace

// The order matters: m_list comes first because the grid's handlers read it, and the closing
// rebuild() needs the grid, the body and the bottom bar's widgets to exist.
ProductListPage::ProductListPage(std::optional<Map> argument, QWidget *parent)
    : Page(parent), m_arguments(argument.value_or(defaultArgument()))
{
    setObjectName(QStringLiteral("productListPage"));
    setRouteArgument(argument);
    m_cateId = m_arguments.integer(QStringLiteral("cate_id"));
    m_tagId = m_arguments.integer(QStringLiteral("tag_id"));
    m_title = m_arguments.contains(QStringLiteral("title")) ? m_arguments.text(QStringLiteral("title"))
                                                           : QStringLiteral("全部商品");
    m_list = new PagedList(QStringLiteral("product_list"), ProductPageSize, this);
    // The filter ids are read through the page at each fetch, so every page of results is asked
    // for with the same category and tag.
    m_list->setFetch([this](int page) { return searchProducts(m_cateId, page, m_tagId); });
    // A load can fail after the page has left the screen; its message is then dropped instead of
    // appearing over whatever is shown now.
    m_list->setFailureReport([this](const QString &message) {
        if (isShown())
            showErrorToast(message);
    });
    // Changes that arrive while the page is hidden draw nothing. The rebuild in openPage() draws
    // the list's state once the opening load has ended.
    connect(m_list, &PagedList::changed, this, [this] {
        if (isShown())
            rebuild();
    });
    connect(m_list, &PagedList::loadFinished, this, &ProductListPage::loadFinished);

    // Header: the import link.
    IconSpec importIcon;
    importIcon.code = ImportIcon;
    importIcon.size = 18;
    importIcon.color = Theme::Accent;
    auto *importText = new QLabel(QStringLiteral("导入"));
    importText->setFont(Theme::uiFont(14));
    importText->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::Accent.name()));
    IconLinkOptions importOptions;
    importOptions.gap = 3;
    importOptions.tooltip = QStringLiteral("导入商品");
    m_importLink = iconLabelLink(importIcon, [this] { importProducts(); }, importText, importOptions);
    m_importLink->setObjectName(QStringLiteral("productImportLink"));

    // Body: the count line over the grid, or the empty view; the bottom bar
    // lies over the body's foot: the cards end above it.
    auto *content = new ListContent;
    // Growing by a page repaints only what the growth uncovers.
    content->setAttribute(Qt::WA_StaticContents);
    auto *gridColumn = new QVBoxLayout(content);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    m_grid = new LazyTileGrid(CardMaxWidth, CardSpacing, 1.0);
    m_grid->setObjectName(QStringLiteral("productGrid"));
    m_grid->setFixedCellHeight(ProductCard::Height);
    m_grid->setAttribute(Qt::WA_StaticContents);
    gridColumn->addWidget(m_grid);
    gridColumn->addStretch(1);
    m_scroll = verticalScrollArea(content, QStringLiteral("productScroll"));
    m_grid->watch(m_scroll);
    // A card that left the reach shows a product coming into it.
    m_grid->setRefill([this](QWidget *cell, int index) {
        auto *card = qobject_cast<ProductCard *>(cell);
        // The refill is refused for the footer, which is not a product card, and for the footer's
        // index, which equals the number of rows and has no record behind it.
        if (!card || index >= m_list->size())
            return false;
        card->setRecord(m_list->at(index), isTicked(m_list->idAt(index)));
        return true;
    });
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { showCountLine(value); });

    ListPageBodyOptions bodyOptions;
    bodyOptions.stem = QStringLiteral("product");
    bodyOptions.countAlignment = Qt::AlignLeft;
    bodyOptions.list = m_scroll;
    bodyOptions.emptyText = QStringLiteral("暂无商品，点击右上角按钮导入商品。");
    // The bottom margin is the bar's 55 pixels plus 5, so the content ends 60 pixels above the
    // body's foot and leaves a small gap over the bar.
    bodyOptions.margins = QMargins(PageMargin, 8, PageMargin, BottomBarHeight + 5);
    bodyOptions.spacing = 6;
    bodyOptions.bottomBarHeight = BottomBarHeight;
    bodyOptions.bottomBarMargins = QMargins(PageMargin, 0, PageMargin, 0);
    bodyOptions.bottomBarSpacing = 16;
    m_body = new ListPageBody(std::move(bodyOptions));
    QLabel *count = m_body->countLabel();
    // A fixed size: a new count is drawn again without laying the page out anew.
    count->setFixedSize(CountLineWidth, count->fontMetrics().height() + 2);

    // Bottom bar: select-all, "发布到网站", "删除".
    QWidget *bottom = m_body->bottomBar();
    QHBoxLayout *bottomRow = m_body->bottomRow();
    m_selectAllLabel = new QLabel(QStringLiteral("全选"));
    m_selectAllLabel->setFont(Theme::uiFont(14, true));
    // The label switches between two texts of different length; the fixed width keeps the buttons
    // beside it from moving.
    m_selectAllLabel->setFixedWidth(SelectAllLabelWidth);
    CheckboxOptions selectAll;
    selectAll.size = 18;
    selectAll.label = m_selectAllLabel;
    selectAll.onChanged = [this](bool on) { setSelectAll(on); };
    m_selectAll = new LabeledCheckbox(selectAll, bottom);
    m_selectAll->setObjectName(QStringLiteral("productSelectAll"));
    bottomRow->addWidget(m_selectAll);
    QPushButton *publish = primaryButton(QStringLiteral("发布到网站"), [this] { publishSelectedProducts(); });
    publish->setParent(bottom);
    m_publishButton = publish;
    bottomRow->addWidget(m_publishButton);
    IconSpec deleteIcon;
    deleteIcon.code = DeleteIcon;
    deleteIcon.size = 18;
    deleteIcon.color = Theme::Black87;
    auto *deleteText = new QLabel(QStringLiteral("删除"));
    deleteText->setFont(Theme::uiFont(14));
    deleteText->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::Black87.name()));
    IconLinkOptions deleteOptions;
    deleteOptions.gap = 3;
    m_deleteLink = iconLabelLink(deleteIcon, [this] { confirmDelete(); }, deleteText, deleteOptions);
    m_deleteLink->setObjectName(QStringLiteral("productDeleteLink"));
    m_deleteLink->setParent(bottom);
    bottomRow->addWidget(m_deleteLink);
    bottomRow->addStretch(1);

    PageFrameOptions options;
    options.title = m_title;
    options.actions = {m_importLink};
    options.body = m_body;
    options.bottomBar = bottom;
    options.hideBackButton = m_arguments.flag(QStringLiteral("hide_back_button"));
    m_frame = PageFrame::fill(this, std::move(options));
    rebuild();
}

Map ProductListPage::defaultArgument()
{
    return Map{
        {QStringLiteral("cate_id"), qint64(0)},
        {QStringLiteral("tag_id"), qint64(0)},
        {QStringLiteral("title"), QString()},
        {QStringLiteral("hide_back_button"), false},
    };
}

void ProductListPage::opened()
{
    openPage();
}

// Loads the list when the page opens. The page may be destroyed or hidden during the await, so
// afterwards members are reached through the guard and only if the page is still shown. The
// outcome of the load is not looked at here: the rebuild follows in either case and shows whatever
// rows the list holds.
QCoro::Task<void> ProductListPage::openPage()
{
    QPointer<ProductListPage> guard(this);
    const std::function<bool()> shown = [guard] { return guard && guard->isShown(); };
    co_await reloadUnderOverlay(m_list, shown);
    if (!guard || !guard->isShown())
        co_return;
    guard->m_opened = true;
    guard->rebuild();
}

// Loads the next page, or restarts the list when no page has arrived. The isLoading() test keeps a
// first load that is still running from being started over. The result is false only for a failed
// load; any other outcome counts as true.
QCoro::Task<bool> ProductListPage::loadProductPage()
{
    // Nothing has come yet (the opening failed): page 1 again.
    const bool fromStart = m_list->nextPage() == 1 && !m_list->isLoading();
    QCoro::Task<PagedList::Outcome> load = fromStart ? m_list->reload() : m_list->loadMore();
    co_return co_await std::move(load) != PagedList::Outcome::Failed;
}

// Both deleting and publishing pass through here first. It may change m_selection, so callers must
// copy the ticked and unticked ids after this call, not before. With nothing selected it tells the
// operator so and returns false.
bool ProductListPage::checkSelection()
{
    // Select-all with nothing unticked: no list is sent.
    if (m_selection.showsAllTicked())
        m_selection.setCheckAll(true);
    if (m_selection.isEmpty()) {
        showErrorToast(QStringLiteral("请选择商品"));
        return false;
    }
    return true;
}

QCoro::Task<void> ProductListPage::confirmDelete()
{
    // The operator may take any time to answer, and the page can be gone by then; the handler
    // therefore holds a QPointer, not a plain pointer. The deletion's task is not awaited: a QCoro
    // task starts when called and runs on by itself.
    const QPointer<ProductListPage> page(this);
    const std::function<void(Alert *)> onConfirm = [page](Alert *alert) {
        // Closing the alert may free this handler: its captures first.
        const QPointer<ProductListPage> target = page;
        alert->close();
        if (target)
            target->deleteSelectedProducts();
    };
    ConfirmDialogOptions options;
    options.desc = str("此操作无法撤销，是否确认删除选中商品？");
    const QString title = str("删除商品");
    co_await showConfirmDialog(this, onConfirm, title, options);
}

QCoro::Task<void> ProductListPage::deleteSelectedProducts()
{
    if (!checkSelection())
        co_return;
    // The ids and the select-all state are copied before the request. Ticks changed while it runs
    // then cannot alter which rows are taken out of the list afterwards.
    ProductSelection selection;
    selection.cateId = m_cateId;
    selection.tagId = m_tagId;
    selection.checkIds = m_selection.checkIds();
    selection.uncheckIds = m_selection.uncheckIds();
    const bool all = m_selection.checkAll();
    QPointer<ProductListPage> guard(this);
    showLoadingToast();
    const Map reply = co_await deleteProducts(selection);
    if (!guard || !guard->isShown())
        co_return;
    // On failure the rows stay as they are, and the operator sees the service's message.
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    // Select-all takes every row but the unticked ones; otherwise the ticked rows go.
    PagedList *list = guard->m_list;
    // Only the rows already loaded are filtered, and they keep their order; no page is fetched
    // again.
    QList<Map> kept;
    for (int row = 0; row < list->size(); ++row) {
        const qint64 id = list->idAt(row);
        if (all ? selection.uncheckIds.contains(id) : !selection.checkIds.contains(id))
            kept.append(list->at(row));
    }
    // With rows 1, 2 and 3 loaded, only 2 ticked and a total of 40, rows 1 and 3 are kept, one is
    // removed and the total becomes 39. The lower bound of 0 covers a total smaller than the
    // number removed.
    const qint64 removed = list->size() - kept.size();
    list->setRows(kept, qMax<qint64>(0, list->total() - removed));
    dismissLoadingToast();
}

// Hands the dialog the ticked and unticked ids together with the page's filter. Nothing of the
// page is used after the await, so no guard is needed here.
QCoro::Task<void> ProductListPage::publishSelectedProducts()
{
    if (!checkSelection())
        co_return;
    const QList<qint64> checkIds = m_selection.checkIds();
    const QList<qint64> uncheckIds = m_selection.uncheckIds();
    co_await showProductPublishDialog(this, checkIds, uncheckIds, m_cateId, m_tagId);
}

QCoro::Task<void> ProductListPage::importProducts()
{
    co_await showProductImportDialog(this);
}

bool ProductListPage::isTicked(qint64 productId) const
{
    return m_selection.isSelected(productId);
}

// Ticks from the box and from the strip around it both end here. The built cards and the bottom
// bar are refreshed together, since one tick can also change the select-all label and whether the
// delete link shows.
void ProductListPage::setTicked(qint64 productId, bool ticked)
{
    m_selection.setTicked(productId, ticked);
    refreshCards();
    refreshBottomBar();
}

// A tap on the strip carries no new state, unlike the box, so the state is worked out as the
// opposite of the current one.
void ProductListPage::flipRow(qint64 productId)
{
    setTicked(productId, !isTicked(productId));
}

// The choice is kept in m_selection and not on the cards, so a card built later by scrolling also
// comes up with the right tick.
void ProductListPage::setSelectAll(bool on)
{
    m_selection.setCheckAll(on);
    refreshCards();
    refreshBottomBar();
}

QLabel *ProductListPage::countLabel() const
{
    return m_body->countLabel();
}

EmptyStateView *ProductListPage::emptyView() const
{
    return m_body->emptyView();
}

// The footer is among the built cells too; the cast leaves it out.
QList<ProductCard *> ProductListPage::cards() const
{
    QList<ProductCard *> out;
    for (QWidget *cell : m_grid->builtCells()) {
        if (auto *card = qobject_cast<ProductCard *>(cell))
            out.append(card);
    }
    return out;
}

// Gives nullptr when the product is not in the loaded rows, and also when the cell at its index is
// not a product card.
ProductCard *ProductListPage::card(qint64 productId) const
{
    const int index = m_list->indexOf(productId);
    return index < 0 ? nullptr : qobject_cast<ProductCard *>(m_grid->cellAt(index));
}

// The footer's index is the number of rows, one past the last product.
ArticleListFooter *ProductListPage::footer() const
{
    return qobject_cast<ArticleListFooter *>(m_grid->cellAt(m_list->size()));
}

// Builds a product card, or the footer for the index past the last row. The grid calls this only
// for cells it needs, which makes the building of the footer the signal to load more. Without
// further pages the footer stays blank and nothing is requested.
QWidget *ProductListPage::buildCell(int index)
{
    if (index >= m_list->size()) {
        auto *more = new ArticleListFooter;
        const bool wanted = m_list->hasMore();
        more->setText(wanted ? QStringLiteral("正在努力加载中...") : QString());
        if (wanted)
            loadProductPage();
        return more;
    }
    ProductCardActions actions;
    actions.onTicked = [this](qint64 id, bool ticked) { setTicked(id, ticked); };
    actions.onStripTapped = [this](qint64 id) { flipRow(id); };
    // The map made by a tapped chip uses the same keys the constructor reads from its argument:
    // "title" with "cate_id" or "tag_id".
    actions.onOpenFilter = openProductList;
    auto *card = new ProductCard(actions);
    card->setRecord(m_list->at(index), isTicked(m_list->idAt(index)));
    return card;
}

// Gives each built card its current record and tick. The row is looked up by product id, because
// rows may have moved since the card was built; a card whose product has left the list is passed
// over.
void ProductListPage::refreshCards()
{
    for (QWidget *cell : m_grid->builtCells()) {
        auto *card = qobject_cast<ProductCard *>(cell);
        if (!card)
            continue;
        const int index = m_list->indexOf(card->productId());
        if (index >= 0)
            card->setRecord(m_list->at(index), isTicked(card->productId()));
    }
}

// The line shows at an offset of 9 and is gone from 10 on, and an empty list never shows it.
void ProductListPage::showCountLine(int scrollOffset)
{
    m_body->countLabel()->setVisible(!m_list->isEmpty() && scrollOffset < CountLineScrollLimit);
}

// Brings the whole page in line with m_list: the count of loaded and total products, the choice
// between grid and empty view, the cells and the bottom bar.
void ProductListPage::rebuild()
{
    m_body->setCountText(QStringLiteral("共发现 %1/%2 个商品").arg(m_list->size()).arg(m_list->total()));
    showCountLine(m_scroll->verticalScrollBar()->value());
    m_body->showEmpty(m_list->isEmpty());

    // A built card keeps its place by its product's id; the extra cell is
    // built anew (building it asks for the next page).
    LazyTileGrid::Relocation relocate = [this](QWidget *cell, int) {
        auto *card = qobject_cast<ProductCard *>(cell);
        return card ? m_list->indexOf(card->productId()) : -1;
    };
    // With 20 rows the grid gets 21 cells, and index 20 is the footer. Relocation answers -1 for
    // the old footer and for cards whose product is gone, as neither has a place in the new rows.
    m_grid->setCells(m_list->size() + 1, [this](int index) { return buildCell(index); }, std::move(relocate));
    // Relocated cards still hold the record they were last given, so they are refilled after the
    // move.
    refreshCards();
    refreshBottomBar();
}

// Derives the select-all box, its label and the delete link from m_selection alone. The accessible
// name is set after the label because it is read from it.
void ProductListPage::refreshBottomBar()
{
    const bool allTicked = m_selection.showsAllTicked();
    m_selectAll->rebuild(allTicked);
    m_selectAllLabel->setText(allTicked ? QStringLiteral("取消全选") : QStringLiteral("全选"));
    m_selectAll->box()->setAccessibleName(m_selectAllLabel->text());
    m_deleteLink->setVisible(!m_selection.isEmpty());
}
