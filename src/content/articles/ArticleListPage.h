#pragma once

#include "controls/Page.h"
#include "controls/list/PagedList.h"
#include "service/Map.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class ArticleListFooter;
class ArticleRowTile;
class EmptyStateView;
class LabeledCheckbox;
class LazyTileGrid;
class ListPageBody;
class PageFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class SearchBox;
struct ArticleSearch;

// The page of route "/article": the articles the service keeps, in three tabs
// ("草稿", "已发布", "任务"), 20 a page, rows in progress followed by a poll
// every 2 seconds. The route table gives it the map of the navigation
// unchanged, or defaultArgument() when the navigation gave none. Its rows,
// paging and polls are kept by a PagedList (list()); the page redraws on its
// signals.
//
// The bottom bar's actions (ArticleBatchActions.h) act on the selection and
// change the rows through the public members below.
//
// Search text: typing only stores it; every page-1 load takes it, and later
// pages and the batch actions use the text of the last page-1 load.
class ArticleListPage : public Page
{
    Q_OBJECT
public:
    explicit ArticleListPage(std::optional<Map> argument, QWidget *parent = nullptr);
    ~ArticleListPage() override;

    // The map used when a navigation gives none.
    static Map defaultArgument();

    void opened() override;

    static constexpr int PageSize = 20;
    static constexpr int PollIntervalMs = 2000;

    // --- Filter of every load and batch action ---
    // The route's map (empty when the navigation gave none and the default applies).
    Map argument() const;
    // The route's "cate_id" as given (nullopt when absent), and with 0 for absent.
    std::optional<qint64> routeCateId() const;
    qint64 cateId() const;
    qint64 keywordId() const;
    // 0 "草稿", 1 "已发布", 2 "任务".
    int tab() const;
    // The search text of the last page-1 load.
    QString keyword() const;

    // --- Rows ---
    PagedList *list() const { return m_list; }
    const QList<Map> &rows() const { return m_list->rows(); }
    qint64 total() const { return m_list->total(); }
    // The rows in progress that the poll reads again.
    const QList<qint64> &pollList() const { return m_list->watched(); }

    // --- Selection ---
    bool checkAll() const;
    const QList<qint64> &checkIds() const;
    const QList<qint64> &uncheckIds() const;
    // Nothing ticked, nothing unticked, select-all off.
    bool isSelectionEmpty() const;
    // Drawn ticked.
    bool isTicked(qint64 id) const;

    // --- Changes made by the batch actions (each followed by redraw()) ---
    // Removes the selected loaded rows: in select-all mode every row not
    // unticked; otherwise the ticked rows, and of those only the ones that
    // keep (when given) passes. Total goes down by one a row. Returns how many left.
    int removeSelectedRows(const std::function<bool(const Map &)> &keep = {});
    // Marks the selected loaded rows (the ticked ones when any are ticked, else
    // every row not unticked) with "status" -1 and "msg" message and appends
    // their ids to the poll list.
    void markQueuedRows(const QString &message);
    // The same for the selection a request was sent with (an action without an
    // overlay leaves the list usable while its request runs, so the ticks may
    // have changed by the time the reply comes).
    void markQueuedRows(const QString &message, const QList<qint64> &checkIds, const QList<qint64> &uncheckIds);
    // Select-all off, both id lists emptied.
    void clearSelection();
    // Each record replaces every row with its id.
    void replaceRecords(const QList<Map> &records);
    void redraw();
    // The poll timer: cancelled / a new one started.
    void stopPoll();
    void startPoll();
    QTimer *pollTimer() const;
    // Replaces this page with a fresh "/article" over the same map with
    // "status" = the current tab.
    void reopenOnCurrentTab();

    // --- Loads and the poll ---
    // Loads a page of articles: without page 1 the next one on the current
    // tab (nothing when a load runs or paging has ended: reports success at
    // once); page 1 (on the tab given, else the current one) afresh, clearing
    // rows, selection and poll list. A fresh load asked for while another load
    // runs waits for it, and what that one brings is dropped. True unless the
    // service refused.
    QCoro::Task<bool> loadArticlePage(std::optional<int> page = std::nullopt, std::optional<int> tab = std::nullopt);
    // Starts the 2-second poll timer (the page's poll timer from then on).
    QTimer *startArticlePoll();
    // One tick of the poll (skipped while the previous one runs).
    QCoro::Task<void> pollArticleList();
    // The interval of poll timers started from now on (tests, benchmarks).
    void setPollInterval(int ms);
    bool isLoading() const { return m_list->isLoading(); }
    bool isPolling() const { return m_list->isPolling(); }
    int nextPage() const { return m_list->nextPage(); }

    // --- What the operator does ---
    // "草稿" (0) and "已发布" (1): page 1 of the tab under the overlay; "任务" (2):
    // the running tasks under the overlay.
    QCoro::Task<void> showTab(int tab);
    // The search icon: page 1 of the current tab under the overlay.
    QCoro::Task<void> search();
    QCoro::Task<void> importArticles();
    QCoro::Task<void> writeArticles();
    // A tap on a row: the editor, then what it returns is merged.
    QCoro::Task<void> openEditor(qint64 id);
    // A row's box (stopsPoll: the box itself) and the bottom box.
    void setRowTicked(qint64 id, bool ticked, bool stopsPoll = true);
    void setSelectAll(bool on);
    // The badge: the row's message to the clipboard.
    void copyMessage(qint64 id);

    // --- Controls ---
    PageFrame *frame() const { return m_frame; }
    SearchBox *searchBox() const { return m_searchBox; }
    QWidget *importLink() const { return m_importLink; }
    QPushButton *writeButton() const { return m_writeButton; }
    QPushButton *tabButton(int tab) const;
    QLabel *countLabel() const;
    EmptyStateView *emptyView() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    LazyTileGrid *grid() const { return m_grid; }
    LabeledCheckbox *selectAllBox() const;
    QLabel *selectAllLabel() const;
    // The bottom bar's actions by label, nullptr when not shown.
    QWidget *bottomAction(const QString &label) const;
    QStringList bottomActionLabels() const;
    // The built tile of an article (nullptr when not built), the built tiles in
    // row order, and the footer (nullptr when not built).
    ArticleRowTile *tile(qint64 id) const;
    QList<ArticleRowTile *> tiles() const;
    ArticleListFooter *footer() const;
    // The row of an id, -1 when not shown.
    int indexOf(qint64 id) const { return m_list->indexOf(id); }

signals:
    void loadFinished();

private:
    QCoro::Task<PagedList::Outcome> runLoad(std::optional<int> page, std::optional<int> tab);
    QCoro::Task<void> openPage();
    QCoro::Task<void> loadTasks();
    QCoro::Task<void> reloadUnderOverlay(std::optional<int> tab);
    // A load under the overlay has ended: the overlay goes when it succeeded
    // (or the page was closed meanwhile). False when the page is no longer shown.
    bool finishOverlayLoad(bool succeeded);
    ArticleSearch pageRequest(int page) const;
    QList<qint64> statusFor(int tab) const;
    // What a poll brings: the task list (the task tab), one record in progress (the others).
    void takeTasks(const Map &reply);
    void takePolledRecord(const Map &fresh);
    void rebuildBottomBar();
    void refreshTiles();
    void refreshTile(int row);
    void restartPollIfIdle();
    QWidget *buildCell(int index);

    std::optional<Map> m_argument;
    QString m_title;
    QString m_typed;
    QString m_keyword;
    PagedList *m_list = nullptr;
    int m_tab = 0;
    bool m_checkAll = false;
    QList<qint64> m_checkIds;
    QList<qint64> m_uncheckIds;
    QTimer *m_pollTimer = nullptr;
    int m_pollInterval = PollIntervalMs;
    int m_bottomTab = -1;
    // Loads running under this page's loading overlay.
    int m_overlayLoads = 0;

    PageFrame *m_frame = nullptr;
    SearchBox *m_searchBox = nullptr;
    QWidget *m_importLink = nullptr;
    QPushButton *m_writeButton = nullptr;
    ListPageBody *m_body = nullptr;
    QScrollArea *m_scroll = nullptr;
    LazyTileGrid *m_grid = nullptr;
};
