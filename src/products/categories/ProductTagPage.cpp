/*
 * Loads the product tags when the page opens and shows them as chips. openPage waits for the
 * service, stores the tags on success and calls rebuild, which makes the chips from m_tags and
 * picks the chip list or the empty state. The constructor calls rebuild too, so a view is chosen
 * before the first reply.
 */
#include "products/categories/ProductTagPage.h"

#include "controls/list/ListPageBody.h"
#include "content/categories/CategoryChips.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "products/ProductApi.h"
#include "products/categories/ProductFilterChip.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/PageFrame.h"

#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int PageMargin = 15;

} // namespace

ProductTagPage::ProductTagPage(QWidget *parent) : Page(parent)
{
    setObjectName(QStringLiteral("productTagPage"));

    m_stack = new QStackedWidget;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(PageMargin, 10, PageMargin, PageMargin);
    m_flow = new ChipFlow(content);
    m_flow->setObjectName(QStringLiteral("productTagChips"));
    column->addWidget(m_flow);
    // Keeps the chips at the top when they do not fill the page.
    column->addStretch(1);
    m_scroll = verticalScrollArea(content, QStringLiteral("productTagScroll"));
    m_stack->addWidget(m_scroll);
    m_emptyView = new EmptyStateView(QStringLiteral("暂无标签"));
    m_emptyHolder = emptyStateHolder(m_emptyView);
    m_stack->addWidget(m_emptyHolder);

    PageFrameOptions options;
    options.title = QStringLiteral("商品标签");
    options.body = m_stack;
    m_frame = PageFrame::fill(this, std::move(options));
    rebuild();
}

void ProductTagPage::opened()
{
    openPage();
}

QCoro::Task<void> ProductTagPage::openPage()
{
    QPointer<ProductTagPage> guard(this);
    showLoadingToast();
    const Map reply = co_await searchProductTags();
    // Nothing of the page is touched once it is gone or no longer shown.
    if (!guard || !guard->isShown())
        co_return;
    const bool ok = ServiceReply::ok(reply);
    if (ok) {
        // Cleared only on success, so a failed load keeps the tags already held.
        guard->m_tags.clear();
        for (const QVariant &item : reply.list(str("tag_list")))
            guard->m_tags.append(toMap(item));
    } else {
        showErrorToast(ServiceReply::message(reply));
    }
    guard->m_opened = true;
    guard->rebuild();
    // A failure's toast has taken the overlay's place and stays.
    if (ok)
        dismissLoadingToast();
}

QList<QWidget *> ProductTagPage::chips() const
{
    return m_flow->pieces();
}

void ProductTagPage::rebuild()
{
    QList<QWidget *> pieces;
    for (const Map &tag : std::as_const(m_tags)) {
        const QString name = tag.text(QStringLiteral("name"));
        Map filter;
        filter.insert(QStringLiteral("title"), QStringLiteral("标签：") + name);
        filter.insert(QStringLiteral("tag_id"), tag.integer(QStringLiteral("id")));
        // The filter is copied into the handler because the chip outlives this loop.
        pieces.append(productFilterChip(name, [filter] { openProductList(filter); }));
    }
    m_flow->setPieces(pieces);
    // The empty state also stands for a failed load when no tags were held.
    m_stack->setCurrentWidget(m_tags.isEmpty() ? m_emptyHolder : static_cast<QWidget *>(m_scroll));
}
