#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariant>

#include <qcoro/qcorotask.h>

class Alert;
class EmptyStateView;
class LazyTileGrid;
class PageFrame;
class ProductTaskCard;
class QScrollArea;
class QStackedWidget;
class QTimer;

// The page of route "/product/cron" ("计划任务"); it takes no argument. It lists
// the product publish tasks and reloads them every second while it is open.
// Polls are not held back by a running one: each answer replaces the list as
// it comes, and the cards follow it in place by task id (new ones built,
// missing ones removed, the reply's order kept).
class ProductTaskPage : public Page
{
    Q_OBJECT
public:
    static constexpr int PollIntervalMs = 1000;
    static constexpr int CardMaxWidth = 400;

    explicit ProductTaskPage(QWidget *parent = nullptr);
    ~ProductTaskPage() override;

    void opened() override;

    // One load of the tasks; true on success.
    QCoro::Task<bool> loadProductTasks();
    // A code-0 reply's "web_list" becomes the list (anything but a list: none).
    void applyTasks(const QVariant &webList);
    // The card's close button: asks "删除任务", then closes the task.
    void confirmDelete(qint64 taskId);
    // Closes the task, then (the page still open) the confirmation that asked;
    // a refusal shows its message and leaves the confirmation open.
    QCoro::Task<void> deleteProductTask(qint64 taskId, QPointer<Alert> confirm = {});

    const QList<Map> &tasks() const { return m_tasks; }

    PageFrame *frame() const { return m_frame; }
    EmptyStateView *emptyView() const { return m_emptyView; }
    QScrollArea *scrollArea() const { return m_scroll; }
    LazyTileGrid *grid() const { return m_grid; }
    QTimer *pollTimer() const { return m_pollTimer; }
    // The built card of a task (nullptr when not built), and the built cards in order.
    ProductTaskCard *card(qint64 taskId) const;
    QList<ProductTaskCard *> cards() const;

private:
    void rebuild();
    void fillCards();
    QWidget *buildCard(int index);

    QList<Map> m_tasks;
    QHash<qint64, int> m_index;

    PageFrame *m_frame = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_emptyHolder = nullptr;
    EmptyStateView *m_emptyView = nullptr;
    QScrollArea *m_scroll = nullptr;
    LazyTileGrid *m_grid = nullptr;
    QTimer *m_pollTimer = nullptr;
};
