/*
 * Shows top categories as cards whose children are fetched on unfolding. Opening the page loads
 * the top level; a tap either drops the children held for a card or loads them, and both paths end
 * in refreshCard, which redraws the card from m_children. That map decides what counts as
 * unfolded. rebuild draws the cards anew only after m_drawnTop was cleared, then picks the list or
 * the empty state. After a wait, a QPointer tells whether the page still exists.
 */
#include "products/categories/ProductCategoryPage.h"

#include "controls/list/ListPageBody.h"
#include "content/categories/CategoryChips.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "products/ProductApi.h"
#include "products/categories/ProductFilterChip.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/PageFrame.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int PageMargin = 15;
constexpr int CardSpacing = 10;
constexpr int FoldIconSize = 22;
constexpr uint FoldedIcon = 0xE5CC;   // chevron pointing right
constexpr uint UnfoldedIcon = 0xF13D; // arrow pointing down

const QColor FoldIconColor{0xBD, 0xBD, 0xBD};

QString uniKeyOf(const Map &category)
{
    return category.text(QStringLiteral("uni_key"));
}

} // namespace

ProductCategoryCard::ProductCategoryCard(const Map &category, std::function<void()> onToggle, QWidget *parent)
    : TappableWidget(parent), m_category(category)
{
    setObjectName(QStringLiteral("productCategoryCard"));
    setOnTap(std::move(onToggle));
    const QString name = category.text(QStringLiteral("name"));
    setAccessibleName(name);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(15, 12, 15, 12);
    column->setSpacing(10);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(boldText(name), 1);
    m_iconHolder = new QWidget(content);
    m_iconHolder->setFixedSize(FoldIconSize, FoldIconSize);
    row->addWidget(m_iconHolder);
    column->addLayout(row);
    m_flow = new ChipFlow(content);
    m_flow->setObjectName(QStringLiteral("productCategoryChips"));
    m_flow->hide();
    column->addWidget(m_flow);

    auto *card = new BorderedCard(content, CardOptions{}, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    // Starts folded; this also makes the first icon, as m_icon is still null.
    setChildren(std::nullopt, {});
}

void ProductCategoryCard::setChildren(const std::optional<QList<Map>> &children,
                                      const std::function<void(const Map &)> &onOpen)
{
    const bool unfolded = children.has_value();
    // The glyph is replaced only when the state flips or none exists yet, so a refresh with new
    // children keeps it.
    if (!m_icon || unfolded != m_unfolded) {
        delete m_icon;
        m_icon = new IconGlyph(unfolded ? UnfoldedIcon : FoldedIcon, FoldIconSize, FoldIconColor, m_iconHolder);
        m_icon->setObjectName(QStringLiteral("productCategoryFoldIcon"));
        m_icon->setAccessibleName(unfolded ? QStringLiteral("收起") : QStringLiteral("展开"));
        m_icon->show();
    }
    m_unfolded = unfolded;
    QList<QWidget *> pieces;
    if (unfolded) {
        for (const Map &child : *children) {
            const QString name = child.text(QStringLiteral("name"));
            Map filter;
            filter.insert(QStringLiteral("title"), QStringLiteral("分类：") + name);
            filter.insert(QStringLiteral("cate_id"), child.integer(QStringLiteral("id")));
            // Both captures are copies, since the chip outlives this call and its reference
            // parameters.
            pieces.append(productFilterChip(categoryChipText(child), [onOpen, filter] { onOpen(filter); }));
        }
    }
    m_flow->setPieces(pieces);
    // A category without children still turns its icon to unfolded, but the empty flow stays
    // hidden and takes no room in the card.
    m_flow->setVisible(unfolded && !pieces.isEmpty());
    setAccessibleDescription(unfolded ? QStringLiteral("已展开") : QString());
}

QList<QWidget *> ProductCategoryCard::chips() const
{
    return m_flow->pieces();
}

ProductCategoryPage::ProductCategoryPage(QWidget *parent) : Page(parent)
{
    setObjectName(QStringLiteral("productCategoryPage"));

    m_stack = new QStackedWidget;
    auto *content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(PageMargin, 10, PageMargin, PageMargin);
    m_column->setSpacing(CardSpacing);
    // The stretch stays last: rebuild inserts cards from position 0, ahead of it, which keeps them
    // at the top.
    m_column->addStretch(1);
    m_scroll = verticalScrollArea(content, QStringLiteral("productCategoryScroll"));
    m_stack->addWidget(m_scroll);
    m_emptyView = new EmptyStateView(QStringLiteral("暂无分类"));
    m_emptyHolder = emptyStateHolder(m_emptyView);
    m_stack->addWidget(m_emptyHolder);

    PageFrameOptions options;
    options.title = QStringLiteral("商品分类");
    options.body = m_stack;
    m_frame = PageFrame::fill(this, std::move(options));
    rebuild();
}

void ProductCategoryPage::opened()
{
    openPage();
}

QCoro::Task<void> ProductCategoryPage::openPage()
{
    QPointer<ProductCategoryPage> guard(this);
    showLoadingToast();
    const bool loaded = co_await loadProductCategories(QString());
    if (!guard || !guard->isShown())
        co_return;
    guard->m_opened = true;
    guard->rebuild();
    // A failure's toast has taken the overlay's place and stays.
    if (loaded)
        dismissLoadingToast();
}

QCoro::Task<bool> ProductCategoryPage::loadProductCategories(const QString &parentKey)
{
    if (m_loading)
        co_return true;
    m_loading = true;
    // Copied before the wait: parentKey is a reference and its string may be gone when the
    // coroutine resumes.
    const QString key = parentKey;
    QPointer<ProductCategoryPage> guard(this);
    const Map reply = co_await searchProductCategories(key);
    if (!guard)
        co_return false;
    // Cleared before the reply is judged, or a failure would block every later load.
    guard->m_loading = false;
    if (!ServiceReply::ok(reply)) {
        if (guard->isShown())
            showErrorToast(ServiceReply::message(reply));
        // What was loaded before stays: neither m_top nor m_children is touched on failure.
        co_return false;
    }
    QList<Map> list;
    for (const QVariant &item : reply.list(str("cate_list")))
        list.append(toMap(item));
    // An empty key replaces the whole top level and forces new cards; another key touches one
    // card, and the rebuild below then only selects the view.
    if (key.isEmpty()) {
        guard->m_top = std::move(list);
        guard->m_drawnTop = false;
    } else {
        guard->m_children.insert(key, std::move(list));
        guard->refreshCard(key);
    }
    guard->rebuild();
    co_return true;
}

QCoro::Task<void> ProductCategoryPage::toggleProductCategory(const Map &category)
{
    // Taken before any wait, because category refers to a value held by the card's tap handler,
    // which may not outlive the load.
    const QString key = uniKeyOf(category);
    // A removed entry means the card was unfolded; forgetting its children is what folds it.
    if (m_children.remove(key) > 0) {
        refreshCard(key);
        co_return;
    }
    QPointer<ProductCategoryPage> guard(this);
    showLoadingToast();
    const bool loaded = co_await loadProductCategories(key);
    if (loaded && guard && guard->isShown())
        dismissLoadingToast();
}

void ProductCategoryPage::rebuild()
{
    if (!m_drawnTop) {
        m_drawnTop = true;
        // Hidden at once so that old cards do not appear beside the new ones until the event loop
        // deletes them.
        for (ProductCategoryCard *old : std::as_const(m_cards)) {
            old->hide();
            old->deleteLater();
        }
        m_cards.clear();
        int position = 0;
        for (const Map &category : std::as_const(m_top)) {
            auto *card = new ProductCategoryCard(category, [this, category] { toggleProductCategory(category); });
            m_column->insertWidget(position++, card);
            m_cards.insert(uniKeyOf(category), card);
            // Children kept from before a reload of the top level show again on the new card with
            // the same key.
            refreshCard(uniKeyOf(category));
        }
    }
    m_stack->setCurrentWidget(m_top.isEmpty() ? m_emptyHolder : static_cast<QWidget *>(m_scroll));
}

void ProductCategoryPage::refreshCard(const QString &uniKey)
{
    ProductCategoryCard *card = m_cards.value(uniKey);
    if (!card)
        return;
    const auto found = m_children.constFind(uniKey);
    const std::function<void(const Map &)> onOpen = openProductList;
    // No entry means folded, while an entry with an empty list means unfolded without chips.
    card->setChildren(found == m_children.cend() ? std::nullopt : std::optional<QList<Map>>(found.value()), onOpen);
}
