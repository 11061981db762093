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
#include <QStackedWidget>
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

qint64 idOf(const Map &row)
{
    return row.integer(QStringLiteral("id"));
}

} // namespace

ProductListPage::ProductListPage(std::optional<Map> argument, QWidget *parent)
    : Page(parent), m_arguments(argument.value_or(defaultArgument()))
{
    setObjectName(QStringLiteral("productListPage"));
    setRouteArgument(argument);
    m_cateId = m_arguments.integer(QStringLiteral("cate_id"));
    m_tagId = m_arguments.integer(QStringLiteral("tag_id"));
    m_title = m_arguments.contains(QStringLiteral("title")) ? m_arguments.text(QStringLiteral("title"))
                                                           : QStringLiteral("全部商品");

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

    // Body: the count line over the grid, or the empty view.
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    // The bottom bar lies over the body: the cards end above it.
    column->setContentsMargins(PageMargin, 8, PageMargin, BottomBarHeight + 5);
    column->setSpacing(6);
    m_countStrip = new QWidget(body);
    m_countStrip->setObjectName(QStringLiteral("productCountStrip"));
    auto *countRow = new QHBoxLayout(m_countStrip);
    countRow->setContentsMargins(0, 0, 0, 0);
    m_countLabel = new QLabel(m_countStrip);
    m_countLabel->setObjectName(QStringLiteral("productCount"));
    m_countLabel->setFont(Theme::uiFont(12));
    m_countLabel->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::TextGrey.name()));
    // A fixed size: a new count is drawn again without laying the page out anew.
    m_countLabel->setFixedSize(CountLineWidth, m_countLabel->fontMetrics().height() + 2);
    countRow->addWidget(m_countLabel);
    countRow->addStretch(1);
    column->addWidget(m_countStrip);

    m_stack = new QStackedWidget(body);
    auto *content = new QWidget;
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
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { showCountLine(value); });
    m_stack->addWidget(m_scroll);
    m_emptyView = new EmptyStateView(QStringLiteral("暂无商品，点击右上角按钮导入商品。"));
    m_emptyHolder = emptyStateHolder(m_emptyView);
    m_stack->addWidget(m_emptyHolder);
    column->addWidget(m_stack, 1);

    // Bottom bar: select-all, "发布到网站", "删除".
    auto *bottom = new QWidget;
    bottom->setObjectName(QStringLiteral("productBottomBar"));
    bottom->setFixedHeight(BottomBarHeight);
    bottom->setAttribute(Qt::WA_StyledBackground);
    bottom->setStyleSheet(QStringLiteral("#productBottomBar { background-color: #FFFFFF; border-top: 1px solid %1; }")
                              .arg(Theme::LightGrey.name()));
    auto *bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(PageMargin, 0, PageMargin, 0);
    bottomRow->setSpacing(16);
    m_selectAllLabel = new QLabel(QStringLiteral("全选"));
    m_selectAllLabel->setFont(Theme::uiFont(14, true));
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
    options.body = body;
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

QCoro::Task<void> ProductListPage::openPage()
{
    QPointer<ProductListPage> guard(this);
    showLoadingToast();
    const bool loaded = co_await loadProductPage();
    if (!guard || !guard->isShown())
        co_return;
    guard->m_opened = true;
    guard->rebuild();
    // A failure's toast has taken the overlay's place and stays.
    if (loaded)
        dismissLoadingToast();
}

QCoro::Task<bool> ProductListPage::loadProductPage()
{
    if (m_loading)
        co_return true;
    m_loading = true;
    QPointer<ProductListPage> guard(this);
    const Map reply = co_await searchProducts(m_cateId, m_page, m_tagId);
    if (!guard)
        co_return false;
    guard->m_loading = false;
    emit guard->loadFinished();
    if (!ServiceReply::ok(reply)) {
        if (guard->isShown())
            showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    guard->m_page += 1;
    guard->m_total = reply.integer(str("total"));
    const QVariantList list = reply.list(str("product_list"));
    int added = 0;
    for (const QVariant &item : list) {
        Map product = toMap(item);
        const qint64 id = idOf(product);
        // A product shown already is not added again (the pages moved under the counter).
        if (guard->m_index.contains(id))
            continue;
        guard->m_rows.append(std::move(product));
        guard->m_index.insert(id, int(guard->m_rows.size()) - 1);
        ++added;
    }
    // A page that brings nothing new ends the paging.
    if (added == 0)
        guard->m_exhausted = true;
    if (guard->isShown())
        guard->rebuild();
    co_return true;
}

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
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    // Select-all takes every row but the unticked ones; otherwise the ticked rows go.
    const auto leaves = [&selection, all](qint64 id) {
        return all ? !selection.uncheckIds.contains(id) : selection.checkIds.contains(id);
    };
    const qsizetype before = guard->m_rows.size();
    guard->m_rows.removeIf([&leaves](const Map &row) { return leaves(idOf(row)); });
    const qsizetype removed = before - guard->m_rows.size();
    if (removed > 0)
        guard->reindex();
    guard->m_total = qMax<qint64>(0, guard->m_total - removed);
    guard->rebuild();
    dismissLoadingToast();
}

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

void ProductListPage::setTicked(qint64 productId, bool ticked)
{
    m_selection.setTicked(productId, ticked);
    refreshCards();
    refreshBottomBar();
}

void ProductListPage::flipRow(qint64 productId)
{
    setTicked(productId, !isTicked(productId));
}

void ProductListPage::setSelectAll(bool on)
{
    m_selection.setCheckAll(on);
    refreshCards();
    refreshBottomBar();
}

void ProductListPage::reindex()
{
    m_index.clear();
    m_index.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        m_index.insert(idOf(m_rows.at(i)), i);
}

QList<ProductCard *> ProductListPage::cards() const
{
    QList<ProductCard *> out;
    for (QWidget *cell : m_grid->builtCells()) {
        if (auto *card = qobject_cast<ProductCard *>(cell))
            out.append(card);
    }
    return out;
}

ProductCard *ProductListPage::card(qint64 productId) const
{
    const int index = m_index.value(productId, -1);
    return index < 0 ? nullptr : qobject_cast<ProductCard *>(m_grid->cellAt(index));
}

ArticleListFooter *ProductListPage::footer() const
{
    return qobject_cast<ArticleListFooter *>(m_grid->cellAt(int(m_rows.size())));
}

QWidget *ProductListPage::buildCell(int index)
{
    if (index >= m_rows.size()) {
        auto *more = new ArticleListFooter;
        const bool wanted = !m_exhausted && m_rows.size() < m_total;
        more->setText(wanted ? QStringLiteral("正在努力加载中...") : QString());
        if (wanted)
            loadProductPage();
        return more;
    }
    ProductCardActions actions;
    actions.onTicked = [this](qint64 id, bool ticked) { setTicked(id, ticked); };
    actions.onStripTapped = [this](qint64 id) { flipRow(id); };
    actions.onOpenFilter = openProductList;
    auto *card = new ProductCard(actions);
    const Map &product = m_rows.at(index);
    card->setRecord(product, isTicked(idOf(product)));
    return card;
}

void ProductListPage::refreshCards()
{
    for (QWidget *cell : m_grid->builtCells()) {
        auto *card = qobject_cast<ProductCard *>(cell);
        if (!card)
            continue;
        const int index = m_index.value(card->productId(), -1);
        if (index >= 0)
            card->setRecord(m_rows.at(index), isTicked(card->productId()));
    }
}

void ProductListPage::showCountLine(int scrollOffset)
{
    m_countStrip->setVisible(!m_rows.isEmpty() && scrollOffset < CountLineScrollLimit);
}

void ProductListPage::rebuild()
{
    const QString count = QStringLiteral("共发现 %1/%2 个商品").arg(m_rows.size()).arg(m_total);
    m_countLabel->setText(count);
    m_countLabel->setAccessibleName(count);
    showCountLine(m_scroll->verticalScrollBar()->value());
    m_stack->setCurrentWidget(m_rows.isEmpty() ? m_emptyHolder : static_cast<QWidget *>(m_scroll));

    // A built card keeps its place by its product's id; the extra cell is
    // built anew (building it asks for the next page).
    LazyTileGrid::Relocation relocate = [this](QWidget *cell, int) {
        auto *card = qobject_cast<ProductCard *>(cell);
        return card ? m_index.value(card->productId(), -1) : -1;
    };
    m_grid->setCells(int(m_rows.size()) + 1, [this](int index) { return buildCell(index); }, std::move(relocate));
    refreshCards();
    refreshBottomBar();
}

void ProductListPage::refreshBottomBar()
{
    const bool allTicked = m_selection.showsAllTicked();
    m_selectAll->rebuild(allTicked);
    m_selectAllLabel->setText(allTicked ? QStringLiteral("取消全选") : QStringLiteral("全选"));
    m_selectAll->box()->setAccessibleName(m_selectAllLabel->text());
    m_deleteLink->setVisible(!m_selection.isEmpty());
}
