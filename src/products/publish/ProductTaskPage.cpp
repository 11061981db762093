#include "products/publish/ProductTaskPage.h"

#include "controls/list/ListPageBody.h"
#include "controls/Dialogs.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "products/ProductTaskApi.h"
#include "products/ProductTaskWidgets.h"
#include "products/publish/ProductTaskCard.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/PageFrame.h"
#include "sites/LazyTileGrid.h"

#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int CardSpacing = 10;
constexpr int PageMargin = 15;

} // namespace

ProductTaskPage::ProductTaskPage(QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("productTaskPage"));
    // One request lists every task: no paging, and the total is the count.
    m_list = new PagedList(QStringLiteral("web_list"), 0, this);
    m_list->setTotalKey(QString());
    m_list->setFetch([](int) { return searchProductCrons(); });
    m_list->setReportPollFailures(true);
    m_list->setFailureReport([this](const QString &message) {
        if (isShown())
            showErrorToast(message);
    });
    connect(m_list, &PagedList::changed, this, [this] {
        if (isShown())
            showTasks();
    });

    auto *content = new QWidget;
    auto *gridColumn = new QVBoxLayout(content);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    m_grid = new LazyTileGrid(CardMaxWidth, CardSpacing, 1.0);
    m_grid->setObjectName(QStringLiteral("productTaskGrid"));
    m_grid->setFixedCellHeight(ProductTaskCard::Height);
    gridColumn->addWidget(m_grid);
    gridColumn->addStretch(1);
    m_scroll = verticalScrollArea(content, QStringLiteral("productTaskScroll"));
    m_grid->watch(m_scroll);

    ListPageBodyOptions bodyOptions;
    bodyOptions.stem = QStringLiteral("productTask");
    bodyOptions.countLine = false;
    bodyOptions.list = m_scroll;
    bodyOptions.emptyText = QStringLiteral("暂无计划任务");
    bodyOptions.margins = QMargins(PageMargin, 10, PageMargin, PageMargin);
    m_body = new ListPageBody(std::move(bodyOptions));

    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(PollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, [this] {
        if (!isShown()) {
            m_pollTimer->stop();
            m_list->invalidate();
            return;
        }
        m_list->pollFirstPage(PagedList::Merge::Replace);
    });

    PageFrameOptions options;
    options.title = QStringLiteral("计划任务");
    options.body = m_body;
    options.hideBackButton = true;
    m_frame = PageFrame::fill(this, std::move(options));
    rebuild();
}

ProductTaskPage::~ProductTaskPage()
{
    m_pollTimer->stop();
}

void ProductTaskPage::opened()
{
    openPage();
}

QCoro::Task<void> ProductTaskPage::openPage()
{
    const QPointer<ProductTaskPage> guard(this);
    const std::function<bool()> shown = [guard] { return guard && guard->isShown(); };
    co_await reloadUnderOverlay(m_list, shown);
    // Only for a page still open: a closed one starts no timer.
    if (guard && guard->isShown())
        guard->m_pollTimer->start();
}

EmptyStateView *ProductTaskPage::emptyView() const
{
    return m_body->emptyView();
}

void ProductTaskPage::showTasks()
{
    // The same tasks at the built cards' rows (the usual poll): the cards stay
    // where they are and are only filled again.
    bool inPlace = m_grid->count() == m_list->size() && !m_list->isEmpty();
    for (const int index : m_grid->builtIndexes()) {
        auto *card = qobject_cast<ProductTaskCard *>(m_grid->cellAt(index));
        inPlace = inPlace && card && card->taskId() == m_list->idAt(index);
    }
    if (inPlace)
        fillCards();
    else
        rebuild();
}

void ProductTaskPage::rebuild()
{
    m_body->showEmpty(m_list->isEmpty());
    // A built card keeps its place by its task's id and is filled again.
    LazyTileGrid::Relocation relocate = [this](QWidget *cell, int) {
        auto *card = qobject_cast<ProductTaskCard *>(cell);
        return card ? m_list->indexOf(card->taskId()) : -1;
    };
    m_grid->setCells(m_list->size(), [this](int index) { return buildCard(index); }, std::move(relocate));
    fillCards();
}

void ProductTaskPage::fillCards()
{
    for (const int index : m_grid->builtIndexes()) {
        if (auto *card = qobject_cast<ProductTaskCard *>(m_grid->cellAt(index)))
            card->setTask(m_list->at(index));
    }
}

QWidget *ProductTaskPage::buildCard(int index)
{
    const QPointer<ProductTaskPage> guard(this);
    auto *card = new ProductTaskCard([guard](qint64 taskId) {
        if (guard && guard->isShown())
            guard->confirmDelete(taskId);
    });
    card->setTask(m_list->at(index));
    return card;
}

void ProductTaskPage::confirmDelete(qint64 taskId)
{
    const QPointer<ProductTaskPage> guard(this);
    showConfirmDialog(
        this,
        [guard, taskId](Alert *alert) {
            if (guard && guard->isShown())
                guard->deleteProductTask(taskId, alert);
        },
        QStringLiteral("删除任务"));
}

QCoro::Task<void> ProductTaskPage::deleteProductTask(qint64 taskId, QPointer<Alert> confirm)
{
    const QPointer<ProductTaskPage> guard(this);
    showLoadingToast();
    const Map reply = co_await closeProductCron(taskId);
    if (!ServiceReply::ok(reply)) {
        // The confirmation stays for another try.
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    // The card stays until a poll no longer lists the task.
    dismissLoadingToast();
    if (guard && guard->isShown() && confirm)
        confirm->close();
}

ProductTaskCard *ProductTaskPage::card(qint64 taskId) const
{
    const int index = m_list->indexOf(taskId);
    return index < 0 ? nullptr : qobject_cast<ProductTaskCard *>(m_grid->cellAt(index));
}

QList<ProductTaskCard *> ProductTaskPage::cards() const
{
    return builtCellsOf<ProductTaskCard>(m_grid);
}
