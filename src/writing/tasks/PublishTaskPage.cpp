/*
 * Shows publish tasks in two tabs with search, paging, selection, retry and deletion, and keeps
 * the messages on the cards current by polling. m_list holds the rows and m_messages the service's
 * latest texts; fillCard joins the two into a card, and both rebuild() and refreshCards() go
 * through it. A change of rows needs rebuild(), while a change of messages or ticks needs only
 * refreshCards(). The page can be closed during any request, so coroutines that touch it after a
 * wait hold a QPointer and test it first.
 */
#include "writing/tasks/PublishTaskPage.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "controls/list/ListPageBody.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"
#include "sites/LazyTileGrid.h"
#include "writing/tasks/PublishTaskApi.h"
#include "writing/tasks/PublishTaskCard.h"
#include "writing/tasks/PublishTaskStatus.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int SearchWidth = 270;
constexpr int BottomBarHeight = 55;
constexpr int CardMaxWidth = 800;
constexpr int CardSpacing = 10;
// Must agree with the "limit" of 20 that searchPublishTasks sends, because the request does not
// take its size from here.
constexpr int PageSize = 20;

constexpr uint PutBackIcon = 0xF0357;
constexpr uint DeleteIcon = 0xF697;
constexpr uint RetryIcon = 0xF2F7;

const QString IdKey = QStringLiteral("id");
const QString MessageKey = QStringLiteral("msg");

} // namespace

PublishTaskPage::PublishTaskPage(std::optional<Map> argument, QWidget *parent)
    : Page(parent), m_arguments(argument.value_or(defaultArgument()))
{
    setObjectName(QStringLiteral("publishTaskPage"));
    setRouteArgument(argument);
    m_gid = m_arguments.integer(QStringLiteral("gid"));
    const QString title = m_arguments.contains(QStringLiteral("title")) ? m_arguments.text(QStringLiteral("title"))
                                                                       : QStringLiteral("发布任务");

    // Typing only records the text in m_typed; nothing is fetched until the search is submitted.
    m_searchBox = new SearchBox(QStringLiteral("输入关键词、域名..."), QString(),
                                    [this](const QString &text) { m_typed = text; }, [this] { search(); });
    m_searchBox->field()->setFixedWidth(SearchWidth);

    // The tasks: the page's request; a fresh load drops the selection.
    m_list = new PagedList(QStringLiteral("publish_list"), PageSize, this);
    // Tab, gid and search text are read when a page is requested, not when this is set. Changing
    // m_tab or m_keyword before a reload is therefore enough to change what is listed.
    m_list->setFetch([this](int page) { return searchPublishTasks(m_gid, m_keyword, page, statusList()); });
    connect(m_list, &PagedList::cleared, this, [this] { clearSelection(); });
    connect(m_list, &PagedList::changed, this, [this] {
        // The rows a reload empties are not drawn: the cards stay under the
        // loading overlay until page 1 has come.
        if (isShown() && !m_list->isLoading())
            rebuild();
    });
    connect(m_list, &PagedList::loadFinished, this, &PublishTaskPage::loadFinished);

    // Body: the tabs with the count line, then the grid or the empty view; the
    // bottom bar lies over the body: the cards end above it.
    auto *content = new QWidget;
    content->setAttribute(Qt::WA_StaticContents);
    auto *gridColumn = new QVBoxLayout(content);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    m_grid = new LazyTileGrid(CardMaxWidth, CardSpacing, 1.0);
    m_grid->setObjectName(QStringLiteral("publishTaskGrid"));
    m_grid->setFixedCellHeight(PublishTaskCard::Height);
    m_grid->setAttribute(Qt::WA_StaticContents);
    gridColumn->addWidget(m_grid);
    gridColumn->addStretch(1);
    m_scroll = verticalScrollArea(content, QStringLiteral("publishTaskScroll"));
    m_grid->watch(m_scroll);

    ListPageBodyOptions bodyOptions;
    bodyOptions.stem = QStringLiteral("publish");
    bodyOptions.tabs = {QStringLiteral("待发布"), QStringLiteral("已发布")};
    bodyOptions.tabMinimumWidth = 80;
    bodyOptions.list = m_scroll;
    bodyOptions.emptyText = QStringLiteral("暂无发布任务");
    // 55 for the bar plus a gap of 5: the list ends 60 pixels above the bottom edge, so the last
    // card is not covered.
    bodyOptions.margins.setBottom(BottomBarHeight + 5);
    bodyOptions.bottomBarHeight = BottomBarHeight;
    bodyOptions.bottomBarSpacing = 16;
    m_body = new ListPageBody(std::move(bodyOptions));
    m_body->countLabel()->setObjectName(QStringLiteral("publishTaskCount"));
    connect(m_body, &ListPageBody::tabClicked, this, [this](int tab) { showTab(tab); });

    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(PollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, [this] { pollPublishLog(); });

    PageFrameOptions options;
    options.title = title;
    options.actions = {m_searchBox};
    options.body = m_body;
    options.bottomBar = m_body->bottomBar();
    options.hideBackButton = m_arguments.flag(QStringLiteral("hide_back_button"));
    m_frame = PageFrame::fill(this, std::move(options));
    rebuild();
}

PublishTaskPage::~PublishTaskPage()
{
    m_pollTimer->stop();
}

Map PublishTaskPage::defaultArgument()
{
    return Map{};
}

// The status values the current tab asks for: {1} for tab 1, {-1, 0} for the other. Deletions send
// the same list, which keeps a select-all deletion within the tab on screen.
QList<qint64> PublishTaskPage::statusList() const
{
    return m_tab == 1 ? QList<qint64>{1} : QList<qint64>{-1, 0};
}

void PublishTaskPage::opened()
{
    openPage();
}

// A QCoro task starts running as soon as it is created, so making both before the first co_await
// is what lets the requests overlap. Awaiting each call directly would run them one after the
// other.
QCoro::Task<void> PublishTaskPage::openPage()
{
    QPointer<PublishTaskPage> guard(this);
    showLoadingToast();
    // Side by side: the first page and the messages.
    QCoro::Task<PagedList::Outcome> tasks = reloadTasks();
    QCoro::Task<bool> log = loadLog();
    const PagedList::Outcome outcome = co_await std::move(tasks);
    co_await std::move(log);
    if (!guard || !guard->isShown())
        co_return;
    // A failed log fetch is silent: only the tasks decide.
    if (outcome == PagedList::Outcome::Done)
        dismissLoadingToast();
    // The cards may have been filled by the list load before the messages arrived; this pass gives
    // them the messages.
    guard->rebuild();
    // Polling starts only after the first log fetch has ended, so the two do not overlap, and not
    // at all if the page was left in the meantime.
    guard->m_pollTimer->start();
}

// False on a failed reply or a closed page; m_messages is then left as it was.
QCoro::Task<bool> PublishTaskPage::loadLog()
{
    QPointer<PublishTaskPage> guard(this);
    const Map reply = co_await getPublishLog();
    if (!guard || !ServiceReply::ok(reply))
        co_return false;
    guard->takeMessages(reply);
    co_return true;
}

// Replaces the whole set instead of merging, so a message the service no longer sends disappears
// from the cards at the next refresh.
void PublishTaskPage::takeMessages(const Map &reply)
{
    const Map messages = reply.map(QStringLiteral("cron_msg"));
    m_messages.clear();
    m_messages.reserve(messages.size());
    for (const auto &[key, value] : messages)
        m_messages.insert(key, plainText(value));
}

// Only the presence of a page number counts, not its value: with one the list starts over, without
// one the next page is appended.
QCoro::Task<bool> PublishTaskPage::loadPublishTasks(std::optional<int> page)
{
    QCoro::Task<PagedList::Outcome> load = page ? reloadTasks() : m_list->loadMore();
    const PagedList::Outcome outcome = co_await std::move(load);
    co_return outcome != PagedList::Outcome::Failed;
}

// Takes over the typed text at the moment of loading. After a search for "a", typing "ab" without
// submitting leaves m_keyword at "a", so page 2 and a batch deletion still match the rows on
// screen; any later reload, such as a tab change, picks up "ab".
QCoro::Task<PagedList::Outcome> PublishTaskPage::reloadTasks()
{
    // Later pages and the batch actions use the text of this load.
    m_keyword = m_typed;
    return m_list->reload();
}

QCoro::Task<void> PublishTaskPage::reloadUnderOverlay()
{
    QPointer<PublishTaskPage> guard(this);
    showLoadingToast();
    const PagedList::Outcome outcome = co_await reloadTasks();
    if (outcome == PagedList::Outcome::Done && guard && guard->isShown())
        dismissLoadingToast();
}

// A timer tick that comes while a request is still out is dropped, not queued, so a slow service
// never has two polls open at once.
QCoro::Task<void> PublishTaskPage::pollPublishLog()
{
    if (m_polling)
        co_return;
    m_polling = true;
    QPointer<PublishTaskPage> guard(this);
    const Map reply = co_await getPublishLog();
    if (!guard)
        co_return;
    // Cleared before the reply is judged. Were it done after the checks below, one failed reply
    // would leave the flag set and end the polling for good.
    guard->m_polling = false;
    if (!guard->isShown() || !ServiceReply::ok(reply))
        co_return;
    guard->takeMessages(reply);
    guard->refreshCards();
}

// The tab is set first because both steps read it: rebuild() marks it and swaps the bottom links
// at once, and the reload then asks for that tab's statuses.
QCoro::Task<void> PublishTaskPage::showTab(int tab)
{
    m_tab = tab;
    rebuild();
    co_await reloadUnderOverlay();
}

QCoro::Task<void> PublishTaskPage::search()
{
    co_await reloadUnderOverlay();
}

// Sends id 0, which stands for every failed task, then reloads, since the reply does not tell
// which rows changed. A refused retry leaves rows and messages untouched.
QCoro::Task<void> PublishTaskPage::retryAll()
{
    QPointer<PublishTaskPage> guard(this);
    showLoadingToast();
    const Map reply = co_await retryPublishTask(0);
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    // The old messages go before the reload draws: a retried task shows what
    // the service says of it now, not its last failure.
    guard->m_messages.clear();
    const PagedList::Outcome outcome = co_await guard->reloadTasks();
    if (!guard || !guard->isShown())
        co_return;
    if (outcome == PagedList::Outcome::Done)
        dismissLoadingToast();
    guard->rebuild();
}

// Brings the selection into the form the service gets and tells whether it names anything. With
// everything selected and no exceptions, single ids add nothing and are dropped.
bool PublishTaskPage::normaliseSelection()
{
    if (m_checkAll && m_uncheckIds.isEmpty())
        m_checkIds.clear();
    return m_checkAll || !m_checkIds.isEmpty() || !m_uncheckIds.isEmpty();
}

// Asks before deleting; the work itself happens in deleteConfirmed once the dialog is accepted.
// With draft the articles are put back among the drafts, otherwise the wording depends on the tab:
// logs on tab 1, tasks on the other.
QCoro::Task<void> PublishTaskPage::deleteSelected(bool draft)
{
    if (m_checkIds.isEmpty() && m_uncheckIds.isEmpty() && !m_checkAll) {
        showInfoToast(str("请选择任务"));
        co_return;
    }
    normaliseSelection();
    const bool log = m_tab == 1;
    QString title;
    ConfirmDialogOptions options;
    if (draft) {
        title = str("放回草稿");
        options.desc = str("删除发布任务并将文章放回草稿");
    } else {
        title = log ? str("删除日志") : str("删除任务");
        options.desc = str("此操作无法撤销，是否确认删除选中") + (log ? str("日志") : str("任务")) + str("？");
    }
    const QPointer<PublishTaskPage> page(this);
    const std::function<void(Alert *)> onConfirm = [page, draft](Alert *alert) {
        // Closing the alert may free this handler: its captures first.
        const QPointer<PublishTaskPage> target = page;
        const bool putBack = draft;
        alert->close();
        if (target)
            target->deleteConfirmed(putBack);
    };
    co_await showConfirmDialog(this, onConfirm, title, options);
}

// The selection is read again here and not carried over from the dialog's opening: a reload in
// between clears it, and the request must not go out with nothing selected.
QCoro::Task<void> PublishTaskPage::deleteConfirmed(bool draft)
{
    if (!normaliseSelection()) {
        showErrorToast(str("请选择文章"));
        co_return;
    }
    PublishTaskDeletion deletion;
    deletion.checkAll = m_checkAll;
    deletion.checkIds = m_checkIds;
    deletion.uncheckIds = m_uncheckIds;
    deletion.gid = m_gid;
    deletion.keyword = m_keyword;
    deletion.status = statusList();
    deletion.draft = draft;
    const QString status;
    co_await sendDeletion(deletion, status);
}

// Shared by the batch and the single-task deletion. Both parameters are taken by value so that
// they live in the coroutine across the wait: the rows removed afterwards are those the request
// named, even if the selection has changed since.
QCoro::Task<void> PublishTaskPage::sendDeletion(PublishTaskDeletion deletion, QString status)
{
    QPointer<PublishTaskPage> guard(this);
    showLoadingToast(status);
    const Map reply = co_await deletePublishTasks(deletion);
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    // Applies the service's selection rule to the loaded rows. With checkAll and uncheckIds {7},
    // rows 5 and 9 leave and 7 stays; with only checkIds {5}, just 5 leaves.
    guard->removeRows([&deletion](qint64 id) {
        return (deletion.checkAll && !deletion.uncheckIds.contains(id)) || deletion.checkIds.contains(id);
    });
    guard->rebuild();
    dismissLoadingToast();
}

// Updates the one row in place instead of reloading, so the scroll position, the other rows and
// the selection stay.
QCoro::Task<void> PublishTaskPage::retryTask(qint64 taskId)
{
    QPointer<PublishTaskPage> guard(this);
    showLoadingToast();
    const Map reply = co_await retryPublishTask(taskId);
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    // The row may have left the list during the request, for example through a reload; the retry
    // has still gone through, and there is nothing to redraw.
    const Map *task = guard->m_list->find(taskId);
    if (!task)
        co_return;
    // The failure text is held twice, in m_messages and in the row's "msg". Both are emptied, or
    // the next fill could bring the old failure back. The message key is taken from the row before
    // the row is changed.
    guard->m_messages.remove(taskMessageKey(*task));
    Map retried;
    retried.insert(str("status"), qint64(0));
    retried.insert(MessageKey, QString());
    guard->m_list->update(taskId, retried);
    guard->refreshCards();
}

QCoro::Task<void> PublishTaskPage::putBackTask(qint64 taskId)
{
    co_await removeOne(taskId, true);
}

QCoro::Task<void> PublishTaskPage::deleteTask(qint64 taskId)
{
    co_await removeOne(taskId, false);
}

// Names a single id and leaves checkAll false, so the page's current selection has no part in it.
// gid and keyword keep their defaults.
QCoro::Task<void> PublishTaskPage::removeOne(qint64 taskId, bool draft)
{
    PublishTaskDeletion deletion;
    deletion.checkIds = {taskId};
    deletion.status = statusList();
    deletion.draft = draft;
    const QString status = draft ? QString() : str("删除任务");
    co_await sendDeletion(deletion, status);
}

// Copies the row's "msg", which fillCard keeps equal to the message worked out for the card, so
// the clipboard gets the current text even if it came from the log.
void PublishTaskPage::copyFailure(qint64 taskId)
{
    const std::optional<Map> task = row(taskId);
    if (!task)
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(task->text(MessageKey));
    showSuccessToast(QStringLiteral("已复制到粘贴板"));
}

void PublishTaskPage::openEditor(qint64 taskId)
{
    const std::optional<Map> task = row(taskId);
    if (!task)
        return;
    if (Navigator *nav = Navigator::current())
        nav->push(QStringLiteral("/article/edit"),
                  Map{{QStringLiteral("article_id"), task->integer(QStringLiteral("article_id"))}});
}

void PublishTaskPage::openBatch(qint64 taskId)
{
    const std::optional<Map> task = row(taskId);
    if (!task)
        return;
    if (Navigator *nav = Navigator::current())
        nav->push(QStringLiteral("/article/publish"),
                  Map{{QStringLiteral("gid"), task->integer(QStringLiteral("gid"))},
                      {QStringLiteral("title"), task->text(QStringLiteral("title"))}});
}

// Works for rows not loaded yet, because select-all is a flag with exceptions and not a list of
// ids: with m_checkAll set and m_uncheckIds {7}, each id but 7 is ticked.
bool PublishTaskPage::isTicked(qint64 taskId) const
{
    return (m_checkAll || m_checkIds.contains(taskId)) && !m_uncheckIds.contains(taskId);
}

// Keeps one of two forms: without select-all the ticked ids are in m_checkIds; with it only the
// exceptions are, in m_uncheckIds. Select all, then untick 7: m_uncheckIds is {7}. Tick 7 again:
// both lists are empty and everything is selected. The contains() tests keep an id from being
// listed twice.
void PublishTaskPage::setTicked(qint64 taskId, bool ticked)
{
    if (ticked) {
        if (!m_checkIds.contains(taskId))
            m_checkIds.append(taskId);
        m_uncheckIds.removeAll(taskId);
        if (m_checkAll)
            m_checkIds.clear();
    } else {
        m_checkIds.removeAll(taskId);
        if (m_checkAll && !m_uncheckIds.contains(taskId))
            m_uncheckIds.append(taskId);
    }
    refreshCards();
    rebuildBottomBar();
}

// Turning select-all on or off discards all single picks and exceptions, so no earlier untick
// survives into the new state.
void PublishTaskPage::setSelectAll(bool on)
{
    m_checkAll = on;
    m_checkIds.clear();
    m_uncheckIds.clear();
    refreshCards();
    rebuildBottomBar();
}

void PublishTaskPage::clearSelection()
{
    m_checkAll = false;
    m_checkIds.clear();
    m_uncheckIds.clear();
}

// Hands out a copy, so callers do not hold a pointer into a list that may change under them. An id
// no longer listed gives nullopt, on which the callers do nothing.
std::optional<Map> PublishTaskPage::row(qint64 taskId) const
{
    const Map *task = m_list->find(taskId);
    return task ? std::optional<Map>(*task) : std::nullopt;
}

// Lowers the total by the rows actually removed, so the count line stays right without a reload:
// 20 of 45 with 2 removed becomes 18 of 43.
void PublishTaskPage::removeRows(const std::function<bool(qint64)> &leaves)
{
    const int removed = m_list->removeIf([&leaves](const Map &task) { return leaves(task.integer(IdKey)); });
    if (removed > 0)
        m_list->setTotal(m_list->total() - removed);
}

QPushButton *PublishTaskPage::tabButton(int tab) const
{
    return m_body->tabButton(tab);
}

QLabel *PublishTaskPage::countLabel() const
{
    return m_body->countLabel();
}

EmptyStateView *PublishTaskPage::emptyView() const
{
    return m_body->emptyView();
}

QWidget *PublishTaskPage::bottomLink(const QString &label) const
{
    return m_body->bottomLink(label);
}

LabeledCheckbox *PublishTaskPage::selectAllBox() const
{
    return m_body->selectAllBox();
}

QList<PublishTaskCard *> PublishTaskPage::cards() const
{
    QList<PublishTaskCard *> out;
    for (QWidget *cell : m_grid->builtCells()) {
        if (auto *card = qobject_cast<PublishTaskCard *>(cell))
            out.append(card);
    }
    return out;
}

// nullptr when the id is not listed or when no card stands at its place.
PublishTaskCard *PublishTaskPage::card(qint64 taskId) const
{
    const int index = m_list->indexOf(taskId);
    return index < 0 ? nullptr : qobject_cast<PublishTaskCard *>(m_grid->cellAt(index));
}

// Called by the grid for a cell it needs. Index size() is the extra cell after the last row, and
// building it is what requests the next page; the task returned by loadPublishTasks runs on
// without being awaited.
QWidget *PublishTaskPage::buildCell(int index)
{
    if (index >= m_list->size()) {
        auto *more = new PublishTaskMoreCell;
        const bool wanted = m_list->hasMore();
        more->setLoading(wanted);
        if (wanted)
            loadPublishTasks();
        return more;
    }
    PublishTaskCardActions actions;
    actions.onTicked = [this](qint64 id, bool ticked) { setTicked(id, ticked); };
    actions.onOpen = [this](qint64 id) { openEditor(id); };
    actions.onOpenBatch = [this](qint64 id) { openBatch(id); };
    actions.onCopy = [this](qint64 id) { copyFailure(id); };
    actions.onRetry = [this](qint64 id) { retryTask(id); };
    actions.onPutBack = [this](qint64 id) { putBackTask(id); };
    actions.onDelete = [this](qint64 id) { deleteTask(id); };
    auto *card = new PublishTaskCard(actions);
    fillCard(card, index, QDateTime::currentDateTime());
    return card;
}

// Works on a copy of the row, since the message for display may differ from the stored one. If it
// does, it is written back to the list, where copyFailure reads it; the comparison spares an
// update when nothing changed.
void PublishTaskPage::fillCard(PublishTaskCard *card, int row, const QDateTime &now)
{
    Map task = m_list->at(row);
    const TaskStatusLine line = workOutStatusLine(task, m_messages, now);
    const qint64 id = m_list->idAt(row);
    if (task.text(MessageKey) != m_list->at(row).text(MessageKey)) {
        Map shown;
        shown.insert(MessageKey, task.text(MessageKey));
        m_list->update(id, shown);
    }
    card->setTask(task, line, isTicked(id));
}

// Uses one time for all cards, so that no two are judged against different moments. Cells without
// a task card are passed over, as are cards whose task has left the list; rebuild() deals with
// those.
void PublishTaskPage::refreshCards()
{
    const QDateTime now = QDateTime::currentDateTime();
    for (QWidget *cell : m_grid->builtCells()) {
        auto *card = qobject_cast<PublishTaskCard *>(cell);
        if (!card)
            continue;
        const int index = m_list->indexOf(card->taskId());
        if (index >= 0)
            fillCard(card, index, now);
    }
}

// Brings the whole page in line with m_list, m_tab and the selection. The cards kept by the grid
// are not built again, hence the refreshCards() call after it.
void PublishTaskPage::rebuild()
{
    m_body->markTab(m_tab);
    m_body->setCountText(QStringLiteral("共发现 %1/%2 个任务").arg(m_list->size()).arg(m_list->total()));
    m_body->showEmpty(m_list->isEmpty());

    // A built card keeps its place by its task's id; the extra cell is built
    // anew (building it asks for the next page).
    LazyTileGrid::Relocation relocate = [this](QWidget *cell, int) {
        auto *card = qobject_cast<PublishTaskCard *>(cell);
        return card ? m_list->indexOf(card->taskId()) : -1;
    };
    // One cell more than there are rows: 20 rows give indexes 0 to 20, and 20 is the loading cell.
    // The -1 returned by relocate marks a cell that has no place in the new list.
    m_grid->setCells(m_list->size() + 1, [this](int index) { return buildCell(index); }, std::move(relocate));
    refreshCards();
    rebuildBottomBar();
}

void PublishTaskPage::rebuildBottomBar()
{
    // The links depend on the tab alone, so they are made anew only when it changes; ticking a
    // card comes through here too and should not replace them.
    if (m_bottomTab != m_tab) {
        m_bottomTab = m_tab;
        QList<BottomBarLink> links{
            {PutBackIcon, QStringLiteral("放回草稿"), [this] { deleteSelected(true); }, QString()},
            {DeleteIcon, m_tab == 1 ? QStringLiteral("删除日志") : QStringLiteral("删除任务"),
             [this] { deleteSelected(false); }, QString()},
        };
        // Retrying everything is offered on tab 0 only, the tab whose status list is {-1, 0}.
        if (m_tab == 0)
            links.append({RetryIcon, QStringLiteral("全部重试"), [this] { retryAll(); }, QStringLiteral("一键重试所有失败任务")});
        m_body->setBottomLinks(QStringLiteral("publishSelectAll"), [this](bool on) { setSelectAll(on); }, links);
    }
    // A single exception unticks the box although m_checkAll stays set: with everything but task 7
    // selected it shows unticked, and ticking 7 again ticks it.
    m_body->showAllTicked(m_checkAll && m_uncheckIds.isEmpty());
}
