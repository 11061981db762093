#pragma once

#include "controls/Page.h"
#include "controls/list/PagedList.h"
#include "service/Map.h"

#include <QList>
#include <QPointer>

#include <qcoro/qcorotask.h>

class Alert;
class EmptyStateView;
class LazyTileGrid;
class ListPageBody;
class PageFrame;
class ProductTaskCard;
class QScrollArea;
class QTimer;

// The page of route "/product/cron" ("计划任务"); it takes no argument. It lists
// the product publish tasks and reloads them every second while it is open
// (a tick is skipped while the previous one runs). Each answer replaces the
// list, and the cards follow it in place by task id (new ones built, missing
// ones removed, the reply's order kept). The tasks are kept by a PagedList.
class ProductTaskPage : public Page
{
    Q_OBJECT
public:
    static constexpr int PollIntervalMs = 1000;
    static constexpr int CardMaxWidth = 400;

    explicit ProductTaskPage(QWidget *parent = nullptr);
    ~ProductTaskPage() override;

    void opened() override;

    // The card's close button: asks "删除任务", then closes the task.
    void confirmDelete(qint64 taskId);
    // Closes the task, then (the page still open) the confirmation that asked;
    // a refusal shows its message and leaves the confirmation open.
    QCoro::Task<void> deleteProductTask(qint64 taskId, QPointer<Alert> confirm = {});

    // The tasks of the reply's "web_list" (anything but a list: none).
    PagedList *list() const { return m_list; }
    const QList<Map> &tasks() const { return m_list->rows(); }

    PageFrame *frame() const { return m_frame; }
    EmptyStateView *emptyView() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    LazyTileGrid *grid() const { return m_grid; }
    QTimer *pollTimer() const { return m_pollTimer; }
    // The built card of a task (nullptr when not built), and the built cards in order.
    ProductTaskCard *card(qint64 taskId) const;
    QList<ProductTaskCard *> cards() const;

private:
    QCoro::Task<void> openPage();
    // Follows the list: the built cards are filled in place when they still
    // stand at their tasks' rows, else the grid is laid out anew.
    void showTasks();
    void rebuild();
    void fillCards();
    QWidget *buildCard(int index);

    PagedList *m_list = nullptr;

    PageFrame *m_frame = nullptr;
    ListPageBody *m_body = nullptr;
    QScrollArea *m_scroll = nullptr;
    LazyTileGrid *m_grid = nullptr;
    QTimer *m_pollTimer = nullptr;
};
