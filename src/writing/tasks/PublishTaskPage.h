#pragma once

#include "controls/Page.h"
#include "controls/list/PagedList.h"
#include "writing/tasks/PublishTaskApi.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class EmptyStateView;
class LabeledCheckbox;
class LazyTileGrid;
class ListPageBody;
class PageFrame;
class PublishTaskCard;
class QDateTime;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class SearchBox;

// The page of route "/article/publish": the publish tasks of one batch ("gid",
// 0 = all) in two tabs, "待发布" (waiting or failed) and "已发布", with each
// task's live message fetched from the service every 2 seconds.
//
// The route table gives it the map of the navigation unchanged, or
// defaultArgument() when the navigation gave none. The tasks and their paging
// are kept by a PagedList (list()); only the cards in and near sight are
// built, and the poll fills the built cards again in place.
//
// Search text: typing only stores it; every page-1 load takes it, and later
// pages and the batch actions use the text of the last page-1 load.
class PublishTaskPage : public Page
{
    Q_OBJECT
public:
    explicit PublishTaskPage(std::optional<Map> argument, QWidget *parent = nullptr);
    ~PublishTaskPage() override;

    // The map used when a navigation gives none.
    static Map defaultArgument();

    void opened() override;

    static constexpr int PollIntervalMs = 2000;

    // Loads a page of tasks: without a page the next one (nothing when a load
    // runs or paging has ended: reports success at once); with a page
    // (whatever its value) page 1 afresh, clearing rows and selection. A fresh
    // load that comes while another load runs waits for it and drops what it
    // brings. True unless the service refused.
    QCoro::Task<bool> loadPublishTasks(std::optional<int> page = std::nullopt);
    // One tick of the poll: "article.publish.log" unless the previous tick's
    // request is still out; a code-0 reply replaces the messages.
    QCoro::Task<void> pollPublishLog();

    // The tabs (0 "待发布", 1 "已发布") and the search icon: page 1 under the overlay.
    QCoro::Task<void> showTab(int tab);
    QCoro::Task<void> search();
    // The bottom bar: "删除任务"/"删除日志" (draft false) and "放回草稿" (draft true), "全部重试".
    QCoro::Task<void> deleteSelected(bool draft);
    QCoro::Task<void> retryAll();
    // A failed task's buttons and its text.
    QCoro::Task<void> retryTask(qint64 taskId);
    QCoro::Task<void> putBackTask(qint64 taskId);
    QCoro::Task<void> deleteTask(qint64 taskId);
    void copyFailure(qint64 taskId);
    // The card (the article in the editor) and the task's name (its batch).
    void openEditor(qint64 taskId);
    void openBatch(qint64 taskId);

    // Selection: a task's box and the bottom box.
    void setTicked(qint64 taskId, bool ticked);
    void setSelectAll(bool on);
    bool isTicked(qint64 taskId) const;
    bool checkAll() const { return m_checkAll; }
    const QList<qint64> &checkIds() const { return m_checkIds; }
    const QList<qint64> &uncheckIds() const { return m_uncheckIds; }

    // State.
    PagedList *list() const { return m_list; }
    const QList<Map> &rows() const { return m_list->rows(); }
    std::optional<Map> row(qint64 taskId) const;
    qint64 total() const { return m_list->total(); }
    int tab() const { return m_tab; }
    int nextPage() const { return m_list->nextPage(); }
    bool isLoading() const { return m_list->isLoading(); }
    // The log poll's request is out.
    bool isPolling() const { return m_polling; }
    const QHash<QString, QString> &messages() const { return m_messages; }
    // The search text of the last page-1 load.
    QString keyword() const { return m_keyword; }
    QList<qint64> statusList() const;

    // Controls.
    PageFrame *frame() const { return m_frame; }
    SearchBox *searchBox() const { return m_searchBox; }
    QPushButton *tabButton(int tab) const;
    QLabel *countLabel() const;
    EmptyStateView *emptyView() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    LazyTileGrid *grid() const { return m_grid; }
    QTimer *pollTimer() const { return m_pollTimer; }
    LabeledCheckbox *selectAllBox() const;
    // The bottom bar's links by label, nullptr when not shown.
    QWidget *bottomLink(const QString &label) const;
    // The built cards in row order, and the card of a task (nullptr when not built).
    QList<PublishTaskCard *> cards() const;
    PublishTaskCard *card(qint64 taskId) const;

signals:
    void loadFinished();

private:
    QCoro::Task<void> openPage();
    QCoro::Task<bool> loadLog();
    // Page 1 afresh with the typed search text.
    QCoro::Task<PagedList::Outcome> reloadTasks();
    // The same under the loading overlay, which goes when it is done.
    QCoro::Task<void> reloadUnderOverlay();
    QCoro::Task<void> removeOne(qint64 taskId, bool draft);
    QCoro::Task<void> deleteConfirmed(bool draft);
    // Sends a deletion under the loading overlay (with its status text); the
    // rows it names leave when it succeeded.
    QCoro::Task<void> sendDeletion(PublishTaskDeletion deletion, QString status);
    // Redraws what depends on the whole state (tabs, count, empty view, grid
    // positions, bottom bar) and fills the built cards.
    void rebuild();
    // Fills the built cards from their rows (the poll and selection changes).
    void refreshCards();
    // Fills a card from its row's task and the messages; the task keeps the
    // message its status line shows.
    void fillCard(PublishTaskCard *card, int row, const QDateTime &now);
    void rebuildBottomBar();
    QWidget *buildCell(int index);
    // Removes the rows of these ids and counts them off the total.
    void removeRows(const std::function<bool(qint64)> &leaves);
    // Select-all with nothing unticked drops the ticked ids; true when anything is selected.
    bool normaliseSelection();
    void clearSelection();
    // The "cron_msg" map of a code-0 log reply becomes the messages.
    void takeMessages(const Map &reply);

    Map m_arguments;
    qint64 m_gid = 0;
    PagedList *m_list = nullptr;
    int m_tab = 0;
    bool m_checkAll = false;
    QList<qint64> m_checkIds;
    QList<qint64> m_uncheckIds;
    QString m_typed;
    QString m_keyword;
    QHash<QString, QString> m_messages;
    bool m_polling = false;
    int m_bottomTab = -1;

    PageFrame *m_frame = nullptr;
    SearchBox *m_searchBox = nullptr;
    ListPageBody *m_body = nullptr;
    QScrollArea *m_scroll = nullptr;
    LazyTileGrid *m_grid = nullptr;
    QTimer *m_pollTimer = nullptr;
};
