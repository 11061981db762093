/*
 * Shows the scheduled product tasks as a grid of cards and keeps them in step with the service by
 * polling. opened() loads once under an overlay and then starts the timer; each tick runs
 * loadProductTasks(), whose reply passes through applyTasks() to either fillCards() or rebuild().
 * m_tasks holds the rows in reply order and m_index maps a task id to its row, so the index must
 * be renewed whenever ids or order change. The coroutines keep a QPointer to the page, because it
 * may be destroyed while they wait for a reply.
 */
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
#include <QStackedWidget>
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
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(PageMargin, 10, PageMargin, PageMargin);
    m_stack = new QStackedWidget(body);
    auto *content = new QWidget;
    auto *gridColumn = new QVBoxLayout(content);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    m_grid = new LazyTileGrid(CardMaxWidth, CardSpacing, 1.0);
    m_grid->setObjectName(QStringLiteral("productTaskGrid"));
    m_grid->setFixedCellHeight(ProductTaskCard::Height);
    gridColumn->addWidget(m_grid);
    // Takes the spare height, so a few cards stay at the top of the viewport.
    gridColumn->addStretch(1);
    m_scroll = verticalScrollArea(content, QStringLiteral("productTaskScroll"));
    m_grid->watch(m_scroll);
    m_stack->addWidget(m_scroll);
    m_emptyView = new EmptyStateView(QStringLiteral("暂无计划任务"));
    m_emptyHolder = emptyStateHolder(m_emptyView);
    m_stack->addWidget(m_emptyHolder);
    column->addWidget(m_stack, 1);

    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(PollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, [this] {
        // A page no longer shown ends its own polling at the next tick; opened() starts it again.
        if (!isShown()) {
            m_pollTimer->stop();
            return;
        }
        loadProductTasks();
    });

    PageFrameOptions options;
    options.title = QStringLiteral("计划任务");
    options.body = body;
    options.hideBackButton = true;
    m_frame = PageFrame::fill(this, std::move(options));
    // No tasks are known yet, so this selects the empty view. It needs the stack, both of its
    // pages and the grid to exist.
    rebuild();
}

ProductTaskPage::~ProductTaskPage()
{
    m_pollTimer->stop();
}

void ProductTaskPage::opened()
{
    const QPointer<ProductTaskPage> guard(this);
    loadUnderOverlay(this, [guard]() -> QCoro::Task<bool> {
        if (!guard)
            co_return false;
        co_return co_await guard->loadProductTasks();
    }, [guard] {
        // Only for a page still open: a closed one starts no timer.
        guard->rebuild();
        // Started after the first load, so the first poll comes a full interval (1000 ms) later.
        guard->m_pollTimer->start();
    });
}

QCoro::Task<bool> ProductTaskPage::loadProductTasks()
{
    const QPointer<ProductTaskPage> guard(this);
    const Map reply = co_await searchProductCrons();
    // An answer that comes after the page closed is dropped.
    if (!guard || !guard->isShown())
        co_return false;
    // A refused poll leaves m_tasks alone: the cards on screen stay and the next tick asks again.
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    guard->applyTasks(reply.value(str("web_list")));
    co_return true;
}

void ProductTaskPage::applyTasks(const QVariant &webList)
{
    // Anything but a list counts as no tasks and leads to the empty view.
    QList<Map> tasks = isListValue(webList) ? mapsOf(webList.toList()) : QList<Map>();
    // The same tasks in the same order (the usual poll): the cards stay where
    // they are and are only filled again.
    bool sameOrder = tasks.size() == m_tasks.size() && !tasks.isEmpty();
    // Compares ids row by row: 3,5 after 3,5 keeps the layout, while 5,3 or 3,5,8 lays it out
    // anew. Changed texts under the same ids don't count as a difference.
    for (int i = 0; sameOrder && i < tasks.size(); ++i)
        sameOrder = tasks.at(i).integer(QStringLiteral("id")) == m_tasks.at(i).integer(QStringLiteral("id"));
    m_tasks = std::move(tasks);
    if (sameOrder) {
        // m_index is still right here, since each id stands at its old row.
        fillCards();
        return;
    }
    // Must come before rebuild(), which looks up the new rows in this index.
    m_index = indexById(m_tasks);
    rebuild();
}

void ProductTaskPage::rebuild()
{
    m_stack->setCurrentWidget(m_tasks.isEmpty() ? m_emptyHolder : static_cast<QWidget *>(m_scroll));
    // A built card keeps its place by its task's id and is filled again.
    LazyTileGrid::Relocation relocate = [this](QWidget *cell, int) {
        auto *card = qobject_cast<ProductTaskCard *>(cell);
        // The card's new row, or -1 when its task is gone. With new ids 5,7 the card of task 7
        // answers 1, wherever it stood before.
        return card ? m_index.value(card->taskId(), -1) : -1;
    };
    m_grid->setCells(int(m_tasks.size()), [this](int index) { return buildCard(index); }, std::move(relocate));
    // Cards that were kept still show their earlier data, so they are filled after the move.
    fillCards();
}

void ProductTaskPage::fillCards()
{
    // Cells not built yet are left out; buildCard() fills them from m_tasks when they are made.
    for (const int index : m_grid->builtIndexes()) {
        if (auto *card = qobject_cast<ProductTaskCard *>(m_grid->cellAt(index)))
            card->setTask(m_tasks.at(index));
    }
}

QWidget *ProductTaskPage::buildCard(int index)
{
    const QPointer<ProductTaskPage> guard(this);
    // The callback gets the task's id and not a row, so it stays right after the card has moved.
    auto *card = new ProductTaskCard([guard](qint64 taskId) {
        if (guard && guard->isShown())
            guard->confirmDelete(taskId);
    });
    card->setTask(m_tasks.at(index));
    return card;
}

void ProductTaskPage::confirmDelete(qint64 taskId)
{
    // Nothing is deleted until the dialog is confirmed. The alert is handed on so that the
    // deletion can close it once the service has agreed.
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
    // Both may have gone during the request: the page by navigation, the confirmation by being
    // closed.
    if (guard && guard->isShown() && confirm)
        confirm->close();
}

ProductTaskCard *ProductTaskPage::card(qint64 taskId) const
{
    return builtCellOf<ProductTaskCard>(m_grid, m_index, taskId);
}

QList<ProductTaskCard *> ProductTaskPage::cards() const
{
    return builtCellsOf<ProductTaskCard>(m_grid);
}
