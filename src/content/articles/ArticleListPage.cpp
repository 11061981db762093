/*
 * Shows the articles of a filter in three tabs, with search, ticks, batch actions and an editor.
 * The PagedList holds the rows and the set of watched rows; the page turns tab, search words and
 * route argument into its requests, and redraw() derives the grid, count and bottom bar from the
 * list and the ticks. Loads with an overlay are counted in m_overlayLoads, and the task tab reads
 * its rows whole through a request of its own. A timer follows the rows in progress. Coroutines
 * that touch the page after a wait test a QPointer first, as the page may be closed meanwhile.
 */
#include "content/articles/ArticleListPage.h"

#include "content/articles/ArticleBatchActions.h"
#include "content/articles/ArticleListApi.h"
#include "content/articles/ArticleRowTile.h"
#include "content/import/ArticleImport.h"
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
#include "writing/write/WriteArticlesDialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int SearchWidth = 240;
constexpr int BottomBarHeight = 55;
constexpr int TileMaxWidth = 800;
constexpr int TileSpacing = 10;
constexpr int PollLimit = 100;

constexpr uint ImportIcon = 0xE2C4;
constexpr uint WriteIcon = 0xE3C9;

const QString IdKey = QStringLiteral("id");
const QString StatusKey = QStringLiteral("status");
const QString MessageKey = QStringLiteral("msg");
const QString ListKey = QStringLiteral("article_list");
const QString TotalKey = QStringLiteral("total");

qint64 idOf(const Map &row)
{
    return row.integer(IdKey);
}

// A record as a row holds it: "msg" "" when the service sent none.
Map asRow(Map record)
{
    if (!record.contains(MessageKey))
        record.insert(MessageKey, QString());
    return record;
}

// Waiting to be written, or a task of it under way: the poll follows it.
bool isInProgress(const Map &record)
{
    // A record with status 1 and an empty "msg" is at rest; the same record with a message is in
    // progress. Rows marked by markQueuedRows() count through their message, as their status is
    // -1.
    return record.integer(StatusKey) == 0 || !record.text(MessageKey).isEmpty();
}

// A page of articles as the list takes it: the records in progress first,
// each part in the service's order.
QCoro::Task<Map> inProgressFirst(QCoro::Task<Map> request)
{
    // The task is a by-value parameter, so this frame owns it while it is awaited. Rows arriving
    // as A idle, B busy, C idle, D busy leave as B, D, A, C. Each page is ordered by itself, not
    // the list as a whole.
    Map reply = co_await std::move(request);
    QVariantList busy;
    QVariantList idle;
    for (const QVariant &item : reply.list(ListKey))
        (isInProgress(toMap(item)) ? busy : idle).append(item);
    // With only one kind present the order is already right, so the reply passes through
    // untouched.
    if (!busy.isEmpty() && !idle.isEmpty()) {
        busy.append(idle);
        reply.insert(ListKey, busy);
    }
    co_return reply;
}

// One link of the bottom bar. The action is a plain function pointer that gets the page when the
// link is clicked.
struct BatchAction
{
    uint icon;
    QString label;
    QCoro::Task<void> (*run)(ArticleListPage *);
};

// The bottom bar's actions on the tabs "草稿" and "已发布", and on "任务".
const QList<BatchAction> &articleActions()
{
    static const QList<BatchAction> actions{
        {0xF697, QStringLiteral("删除"), &deleteSelectedArticles},
        {0xF02B3, QStringLiteral("发布到网站"), &publishSelectedArticles},
        {0xE2C6, QStringLiteral("导出"), &exportSelectedArticles},
        {0xE574, QStringLiteral("分类"), &categorizeSelectedArticles},
        {0xE87C, QStringLiteral("人性化"), &humanizeSelectedArticles},
        {0xE863, QStringLiteral("改写"), &rewriteSelectedArticles},
        {0xE3F4, QStringLiteral("配图"), &illustrateSelectedArticles},
        {0xE86F, QStringLiteral("代码"), &insertCodeIntoSelectedArticles},
    };
    return actions;
}

const QList<BatchAction> &taskActions()
{
    static const QList<BatchAction> actions{
        {0xE047, QStringLiteral("停止任务"), &stopSelectedArticleTasks},
    };
    return actions;
}

} // namespace

ArticleListPage::ArticleListPage(std::optional<Map> argument, QWidget *parent)
    : Page(parent), m_argument(std::move(argument))
{
    setObjectName(QStringLiteral("articleListPage"));
    setRouteArgument(m_argument);
    // Needs this->, because the constructor's parameter has the same name and has been moved from
    // by now.
    const Map args = this->argument();
    m_title = args.contains(QStringLiteral("title")) ? args.text(QStringLiteral("title")) : QStringLiteral("全部文章");
    // In the route argument "status" is a tab index, not an article's status. Values outside 0 to
    // 2 are pulled to the nearest tab: 5 opens tab 2. reopenOnCurrentTab() writes the same key.
    if (args.contains(StatusKey))
        m_tab = std::clamp(int(args.integer(StatusKey)), 0, 2);

    // Header: the search field (typing only stores the text), "导入", "写文章".
    m_searchBox = new SearchBox(QStringLiteral("搜索文章关键词..."), QString(),
                                    [this](const QString &text) { m_typed = text; }, [this] { search(); });
    m_searchBox->field()->setFixedWidth(SearchWidth);
    IconSpec importIcon;
    importIcon.code = ImportIcon;
    importIcon.size = 18;
    importIcon.color = Theme::Grey;
    auto *importText = new QLabel(QStringLiteral("导入"));
    importText->setFont(Theme::uiFont(14));
    IconLinkOptions importOptions;
    importOptions.gap = 3;
    importOptions.tooltip = QStringLiteral("导入文章");
    m_importLink = iconLabelLink(importIcon, [this] { importArticles(); }, importText, importOptions);
    m_importLink->setObjectName(QStringLiteral("articleImportLink"));
    m_writeButton = filledButton(QStringLiteral("写文章"), Theme::Accent);
    m_writeButton->setObjectName(QStringLiteral("articleWriteButton"));
    IconSpec writeIcon;
    writeIcon.code = WriteIcon;
    writeIcon.size = 16;
    writeIcon.color = Theme::Surface;
    m_writeButton->setIcon(glyphIcon(writeIcon));
    m_writeButton->setIconSize(QSize(16, 16));
    connect(m_writeButton, &QPushButton::clicked, this, [this] { writeArticles(); });

    // The rows: the page's request, rows as the page holds them, the rows in
    // progress watched.
    m_list = new PagedList(ListKey, PageSize, this);
    // pageRequest() runs at fetch time and reads the current tab and words, so both must be set
    // before a load is started; runLoad() does that.
    m_list->setFetch([this](int page) { return inProgressFirst(searchArticles(pageRequest(page))); });
    m_list->setRowTransform(&asRow);
    // The task tab's rows are read whole by its own poll.
    m_list->setWatchRule([this](const Map &row) { return m_tab != 2 && isInProgress(row); });
    // Ticks belong to the rows that were listed; kept beyond them, they would act on articles no
    // longer visible.
    connect(m_list, &PagedList::cleared, this, [this] { clearSelection(); });
    connect(m_list, &PagedList::changed, this, [this] {
        if (isShown())
            redraw();
    });
    connect(m_list, &PagedList::rowChanged, this, [this](int row) { refreshTile(row); });
    connect(m_list, &PagedList::loadFinished, this, &ArticleListPage::loadFinished);

    // Body: the tabs with the count, then the grid or the empty view; the
    // bottom bar lies under the body: the tiles end above it.
    auto *content = new QWidget;
    // The contents are anchored at the top left, so Qt repaints only the newly exposed area when
    // the widget is resized.
    content->setAttribute(Qt::WA_StaticContents);
    auto *gridColumn = new QVBoxLayout(content);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    m_grid = new LazyTileGrid(TileMaxWidth, TileSpacing, 1.0);
    m_grid->setObjectName(QStringLiteral("articleGrid"));
    m_grid->setFixedCellHeight(ArticleRowTile::Height);
    m_grid->setAttribute(Qt::WA_StaticContents);
    gridColumn->addWidget(m_grid);
    // Takes up the height left over, so a short list stays at the top instead of being spread out.
    gridColumn->addStretch(1);
    m_scroll = verticalScrollArea(content, QStringLiteral("articleScroll"));
    m_grid->watch(m_scroll);

    ListPageBodyOptions bodyOptions;
    bodyOptions.stem = QStringLiteral("article");
    bodyOptions.tabs = {QStringLiteral("草稿"), QStringLiteral("已发布"), QStringLiteral("任务")};
    bodyOptions.list = m_scroll;
    bodyOptions.emptyText = QStringLiteral("暂无文章，点击右上角写文章。");
    bodyOptions.bottomBarHeight = BottomBarHeight;
    m_body = new ListPageBody(std::move(bodyOptions));
    connect(m_body, &ListPageBody::tabClicked, this, [this](int tab) { showTab(tab); });

    PageFrameOptions options;
    options.title = m_title;
    options.actions = {m_searchBox, m_importLink, m_writeButton};
    options.body = m_body;
    options.bottomBar = m_body->bottomBar();
    options.hideBackButton = args.flag(QStringLiteral("hide_back_button"));
    m_frame = PageFrame::fill(this, std::move(options));
    // First drawing, still without rows. The first load starts only in opened().
    redraw();
}

ArticleListPage::~ArticleListPage()
{
    // Coroutines still waiting find their QPointer null after this and return without touching the
    // overlay, so it has to be dismissed here. The counter shows that the overlay belongs to a
    // load of this page, not to somebody else's.
    stopPoll();
    // A page closed under its own loading overlay takes the overlay with it.
    if (m_overlayLoads > 0 && overlayState().kind == OverlayState::Kind::Loading)
        dismissLoadingToast();
}

Map ArticleListPage::defaultArgument()
{
    return Map{
        {QStringLiteral("cid"), qint64(0)},
        {QStringLiteral("host_id"), qint64(0)},
        {QStringLiteral("title"), QString()},
        {QStringLiteral("hide_back_button"), false},
    };
}

void ArticleListPage::opened()
{
    openPage();
}

// Loads page 1 of the tab chosen by the route, then draws and starts the poll. Drawing and polling
// also follow a load that did not end as Done; only a page no longer shown stops here.
QCoro::Task<void> ArticleListPage::openPage()
{
    QPointer<ArticleListPage> guard(this);
    showLoadingToast();
    ++m_overlayLoads;
    const PagedList::Outcome outcome = co_await runLoad(1, m_tab);
    if (!guard)
        co_return;
    if (!guard->finishOverlayLoad(outcome == PagedList::Outcome::Done))
        co_return;
    guard->redraw();
    guard->startArticlePoll();
}

// --- Filter ---

Map ArticleListPage::argument() const
{
    return m_argument.value_or(Map());
}

std::optional<qint64> ArticleListPage::routeCateId() const
{
    // A null "cate_id" names no category, as a missing one.
    if (!m_argument || isNullValue(m_argument->value(QStringLiteral("cate_id"))))
        return std::nullopt;
    return m_argument->integer(QStringLiteral("cate_id"));
}

// The form used for searches, where an absent category is 0. Batch actions take routeCateId()
// instead, because publishing has to tell absent from 0.
qint64 ArticleListPage::cateId() const
{
    return routeCateId().value_or(0);
}

qint64 ArticleListPage::keywordId() const
{
    return m_argument ? m_argument->integer(QStringLiteral("keyword_id")) : 0;
}

int ArticleListPage::tab() const { return m_tab; }
QString ArticleListPage::keyword() const { return m_keyword; }
bool ArticleListPage::checkAll() const { return m_checkAll; }
const QList<qint64> &ArticleListPage::checkIds() const { return m_checkIds; }
const QList<qint64> &ArticleListPage::uncheckIds() const { return m_uncheckIds; }
QTimer *ArticleListPage::pollTimer() const { return m_pollTimer; }
QPushButton *ArticleListPage::tabButton(int tab) const { return m_body->tabButton(tab); }
QLabel *ArticleListPage::countLabel() const { return m_body->countLabel(); }
EmptyStateView *ArticleListPage::emptyView() const { return m_body->emptyView(); }

// Select-all mode counts as a selection even when every loaded row has been unticked again.
bool ArticleListPage::isSelectionEmpty() const
{
    return !m_checkAll && m_checkIds.isEmpty() && m_uncheckIds.isEmpty();
}

// In select-all mode with 4 unticked, 9 is ticked and 4 is not.
bool ArticleListPage::isTicked(qint64 id) const
{
    const bool unticked = m_uncheckIds.contains(id);
    if ((m_checkAll || m_checkIds.contains(id)) && !unticked)
        return true;
    // Even with select-all off, a non-empty unticked list makes every other row count as ticked.
    // The flag and both lists must therefore be cleared together.
    return !m_uncheckIds.isEmpty() && !unticked;
}

// Tab 0 asks for the statuses 0 and 1, tab 1 for 2 and tab 2 for 3.
QList<qint64> ArticleListPage::statusFor(int tab) const
{
    return tab == 0 ? QList<qint64>{0, 1} : QList<qint64>{qint64(tab) + 1};
}

ArticleSearch ArticleListPage::pageRequest(int page) const
{
    ArticleSearch request;
    request.page = page;
    request.limit = PageSize;
    request.keywordId = keywordId();
    request.cateId = cateId();
    request.status = statusFor(m_tab);
    // Uses the words of the last page-1 load, not what is in the search field now, so later pages
    // continue the same result while the user is typing.
    request.keywords = m_keyword;
    return request;
}

// --- Loads ---

QCoro::Task<bool> ArticleListPage::loadArticlePage(std::optional<int> page, std::optional<int> tab)
{
    const PagedList::Outcome outcome = co_await runLoad(page, tab);
    // Any outcome but Failed counts as success here. Loads under the overlay are stricter and
    // dismiss it only for Done.
    co_return outcome != PagedList::Outcome::Failed;
}

QCoro::Task<PagedList::Outcome> ArticleListPage::runLoad(std::optional<int> page, std::optional<int> tab)
{
    // An absent page also differs from 1, so loadArticlePage() without arguments means "the next
    // page". Any other number does the same, as the list itself knows which page comes next.
    if (page != 1)
        co_return co_await m_list->loadMore();
    // Page 1 takes the tab and the typed words; later pages keep them.
    if (tab)
        m_tab = *tab;
    // Tab and words are stored before reload(), because the fetch reads them through
    // pageRequest().
    m_keyword = m_typed;
    co_return co_await m_list->reload();
}

// Ends one load counted by ++m_overlayLoads and must be called once for each. Returns false when
// the page is no longer shown, and the caller should then stop. The caller has to make sure
// beforehand that the page still exists.
bool ArticleListPage::finishOverlayLoad(bool succeeded)
{
    // Counted down before any return, so the destructor never takes a finished load for a running
    // one.
    --m_overlayLoads;
    if (!isShown()) {
        // Closed meanwhile: its loading overlay goes with it.
        if (overlayState().kind == OverlayState::Kind::Loading)
            dismissLoadingToast();
        return false;
    }
    // Without success the overlay is left alone: either a message or a newer load has to deal with
    // it, or the caller dismisses it later, as loadTasks() does.
    if (succeeded)
        dismissLoadingToast();
    return true;
}

// Loads page 1 again with the words typed so far; without a tab the current one stays.
QCoro::Task<void> ArticleListPage::reloadUnderOverlay(std::optional<int> tab)
{
    QPointer<ArticleListPage> guard(this);
    showLoadingToast();
    ++m_overlayLoads;
    const PagedList::Outcome outcome = co_await runLoad(1, tab);
    if (!guard)
        co_return;
    guard->finishOverlayLoad(outcome == PagedList::Outcome::Done);
}

QCoro::Task<void> ArticleListPage::showTab(int tab)
{
    if (tab == 2)
        co_await loadTasks();
    else
        co_await reloadUnderOverlay(tab);
}

QCoro::Task<void> ArticleListPage::search()
{
    co_await reloadUnderOverlay(std::nullopt);
}

// Opens the task tab: stops the poll, empties the list, fetches all running tasks in one request
// and starts the poll again once the rows are in.
QCoro::Task<void> ArticleListPage::loadTasks()
{
    QPointer<ArticleListPage> guard(this);
    stopPoll();
    showLoadingToast();
    // Set before the list is cleared, so whatever reacts to the clearing already sees the task
    // tab.
    m_tab = 2;
    // The tab comes from a request of its own: a load or poll under way is
    // for the tab before this one, and what it brings is dropped.
    m_list->clear();
    m_list->setTotal(0);
    // Taken after clear(). If another tab is opened during the request, the list's generation no
    // longer equals this one and the late reply is recognised as outdated.
    const quint64 generation = m_list->generation();
    ++m_overlayLoads;
    const Map reply = co_await searchArticleTasks();
    if (!guard)
        co_return;
    const bool current = guard->m_list->generation() == generation;
    // finishOverlayLoad() stands first so that the counter goes down for an outdated reply too. It
    // gets false because the overlay should stay until the rows are set; an outdated reply leaves
    // it to the newer load.
    if (!guard->finishOverlayLoad(false) || !current)
        co_return;
    // The list was emptied above and stays empty after a failure, and the poll is not started.
    if (!ServiceReply::ok(reply)) {
        showInfoToast(ServiceReply::message(reply));
        co_return;
    }
    guard->m_list->setRows(mapsOf(reply.list(ListKey)), reply.integer(TotalKey));
    dismissLoadingToast();
    guard->startArticlePoll();
}

// --- Poll ---

QTimer *ArticleListPage::startArticlePoll()
{
    // The timer is created once and belongs to the page. Calling this while it runs is harmless:
    // start() merely begins the interval anew.
    if (!m_pollTimer) {
        m_pollTimer = new QTimer(this);
        connect(m_pollTimer, &QTimer::timeout, this, [this] { pollArticleList(); });
    }
    m_pollTimer->setInterval(m_pollInterval);
    m_pollTimer->start();
    return m_pollTimer;
}

// Can be called before the timer exists; the value is kept and applied by startArticlePoll().
void ArticleListPage::setPollInterval(int ms)
{
    m_pollInterval = ms;
    if (m_pollTimer)
        m_pollTimer->setInterval(ms);
}

void ArticleListPage::startPoll()
{
    startArticlePoll();
}

// Prevents further ticks but does not cancel a poll request already sent. Its reply still reaches
// takeTasks() or takePolledRecord(), which decide for themselves whether to use it.
void ArticleListPage::stopPoll()
{
    if (m_pollTimer)
        m_pollTimer->stop();
}

// One tick of the timer. The task tab replaces its whole list; the other tabs ask only for the
// watched rows and take the answers record by record.
QCoro::Task<void> ArticleListPage::pollArticleList()
{
    if (m_tab == 2) {
        const std::function<QCoro::Task<Map>()> fetch = [] { return searchArticleTasks(); };
        const std::function<void(const Map &)> apply = [this](const Map &reply) { takeTasks(reply); };
        co_await m_list->pollWith(fetch, apply);
        co_return;
    }
    const PagedList::FetchIds fetchIds = [](const QList<qint64> &ids) {
        ArticleSearch request;
        request.limit = PollLimit;
        // Asks by id with the default statuses 0, 1 and 2 instead of the tab's own. A record that
        // was written meanwhile and has left the tab's statuses can thus still be returned.
        request.ids = ids;
        return searchArticles(request);
    };
    const std::function<void(const Map &)> apply = [this](const Map &fresh) { takePolledRecord(fresh); };
    // Every row in progress is asked for.
    const int most = int(m_list->watched().size());
    co_await m_list->pollWatched(fetchIds, most, apply);
}

void ArticleListPage::takeTasks(const Map &reply)
{
    // Rows ticked one by one keep the list still while the operator picks.
    if (!isShown() || !m_checkIds.isEmpty())
        return;
    m_list->setRows(mapsOf(reply.list(ListKey)), reply.integer(TotalKey));
}

void ArticleListPage::takePolledRecord(const Map &fresh)
{
    if (!isShown())
        return;
    const qint64 id = idOf(fresh);
    const Map *row = m_list->find(id);
    if (!row)
        return;
    // Read before replace(), which overwrites the row's old status; the test further down needs it
    // to see the change.
    const qint64 shown = row->integer(StatusKey);
    if (shown > 0) {
        // Settled already: no longer followed.
        m_list->unwatch(id);
        return;
    }
    m_list->replace(id, fresh);
    // Example: three rows are watched, one of them goes from 0 to 2. It is replaced, unwatch()
    // leaves two, and the row moves to index 2, directly behind those two.
    if (shown == 0 && fresh.integer(StatusKey) != 0) {
        // Written: right after the rows still in progress.
        m_list->unwatch(id);
        m_list->move(id, int(m_list->watched().size()));
    }
}

// --- Header actions and the editor ---

QCoro::Task<void> ArticleListPage::importArticles()
{
    QPointer<ArticleListPage> guard(this);
    const bool imported = co_await showArticleImportDialog(this);
    // Reloads page 1 without an overlay and keeps the tab. The returned task is not awaited; the
    // load runs on by itself.
    if (imported && guard && guard->isShown())
        guard->loadArticlePage(1);
}

QCoro::Task<void> ArticleListPage::writeArticles()
{
    QPointer<ArticleListPage> guard(this);
    const Map dialogArgument;
    const std::optional<QList<Map>> written = co_await showWriteArticlesDialog(this, dialogArgument);
    // The guard is tested first, as m_tab may not be read once the page is gone. On the published
    // tab new articles do not belong in the list, so nothing is added there.
    if (!guard || !guard->isShown() || !written || m_tab == 1)
        co_return;
    for (const Map &record : *written) {
        const qint64 id = idOf(record);
        m_list->watch(id);
        // An article already listed is updated where it stands. New ones each go to index 0, so
        // written records A, B end up as B, A.
        if (!m_list->replace(id, record))
            m_list->insert(0, record);
    }
    m_list->setTotal(m_list->total() + written->size());
}

// Opens the editor for one article and applies the record it hands back when it closes. An empty
// result changes nothing.
QCoro::Task<void> ArticleListPage::openEditor(qint64 id)
{
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return;
    QPointer<ArticleListPage> guard(this);
    const QString route = str("/article/edit");
    const Map editorArgument{{str("article_id"), id}};
    const QVariant result = co_await nav->push(route, editorArgument);
    if (!guard || !guard->isShown())
        co_return;
    const Map record = toMap(result);
    if (record.isEmpty())
        co_return;
    // On the published tab a record coming back with status 1 belongs to the drafts, so the page
    // switches to tab 0 and loads it from page 1.
    if (record.integer(StatusKey) == 1 && m_tab == 1) {
        loadArticlePage(1, 0);
        co_return;
    }
    // With article 12 opened, a record with id 12 replaces its row, and one with id 40 is a
    // separate article shown on top. A record with another id that carries "is_delete" takes row
    // 12 out.
    const qint64 savedId = idOf(record);
    if (savedId == id) {
        m_list->replace(id, record);
    } else if (!record.contains(str("is_delete"))) {
        // Saved as a new article: on top (in place when it is shown already).
        if (!m_list->replace(savedId, record))
            m_list->insert(0, record);
    } else {
        m_list->remove(id);
    }
    redraw();
}

void ArticleListPage::copyMessage(qint64 id)
{
    const Map *row = m_list->find(id);
    if (!row)
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(row->text(MessageKey));
    showSuccessToast(QStringLiteral("已成功复制到粘贴板"));
}

// --- Selection ---

void ArticleListPage::setRowTicked(qint64 id, bool ticked, bool stopsPoll)
{
    // Ticking needs a loaded row, unticking does not, so the tick of a row that has left the list
    // can still be removed.
    const Map *row = m_list->find(id);
    if (ticked) {
        if (!row)
            return;
        if (m_tab != 2 && !row->text(MessageKey).isEmpty()) {
            showInfoToast(QStringLiteral("正在执行任务"));
            // The tile's box may already show the new state; redrawing sets it back to what
            // isTicked() says.
            redraw();
            return;
        }
        if (stopsPoll)
            stopPoll();
        if (!m_checkIds.contains(id))
            m_checkIds.append(id);
        m_uncheckIds.removeAll(id);
        // In select-all mode the ticked list stays empty and only exceptions are kept. Unticking 5
        // puts it in the unticked list, ticking it again takes it out, and both lists are empty as
        // before.
        if (m_checkAll)
            m_checkIds.clear();
    } else {
        m_checkIds.removeAll(id);
        if (m_checkAll && !m_uncheckIds.contains(id))
            m_uncheckIds.append(id);
    }
    redraw();
}

void ArticleListPage::setSelectAll(bool on)
{
    // Outside the task tab select-all is refused while any row is in progress, because it would
    // include rows that cannot be ticked one by one.
    if (m_tab != 2 && !pollList().isEmpty()) {
        // Both lists go too: a left-over unticked id would draw other rows ticked.
        clearSelection();
        showInfoToast(QStringLiteral("正在执行任务不支持全选"));
    } else {
        m_checkAll = on;
        m_checkIds.clear();
        m_uncheckIds.clear();
    }
    // Also needed after a refusal: it sets the select-all box back to the real state.
    redraw();
}

// Changes the state only. Callers follow it with redraw() when tiles are to show it, which may
// also restart the poll.
void ArticleListPage::clearSelection()
{
    m_checkAll = false;
    m_checkIds.clear();
    m_uncheckIds.clear();
}

// --- Changes made by the batch actions ---

int ArticleListPage::removeSelectedRows(const std::function<bool(const Map &)> &keep)
{
    // Select-all removes every loaded row not unticked and does not ask the callback. Otherwise a
    // ticked row leaves only if the callback, when given, returns true for it; false leaves the
    // row in the list.
    const int removed = m_checkAll ? m_list->removeIf([this](const Map &row) { return !m_uncheckIds.contains(idOf(row)); })
                                   : m_list->removeIf([this, &keep](const Map &row) {
                                         return m_checkIds.contains(idOf(row)) && (!keep || keep(row));
                                     });
    // The total drops by the rows actually removed. Articles of the filter that were never loaded
    // still count in it.
    if (removed > 0)
        m_list->setTotal(m_list->total() - removed);
    return removed;
}

void ArticleListPage::markQueuedRows(const QString &message)
{
    markQueuedRows(message, m_checkIds, m_uncheckIds);
}

void ArticleListPage::markQueuedRows(const QString &message, const QList<qint64> &checkIds,
                                     const QList<qint64> &uncheckIds)
{
    // Loaded rows 1, 2, 3 with 2 ticked mark only 2; with nothing ticked and 3 unticked they mark
    // 1 and 2.
    const bool byTick = !checkIds.isEmpty();
    // Status -1 is neither 0 nor positive, so takePolledRecord() replaces such a row with the next
    // fresh record but does not move it within the list.
    const Map queued{{StatusKey, qint64(-1)}, {MessageKey, message}};
    for (const qint64 id : m_list->ids()) {
        if ((byTick && !checkIds.contains(id)) || uncheckIds.contains(id))
            continue;
        m_list->update(id, queued);
        m_list->watch(id);
    }
}

void ArticleListPage::replaceRecords(const QList<Map> &records)
{
    for (const Map &record : records)
        m_list->replace(idOf(record), record);
}

void ArticleListPage::reopenOnCurrentTab()
{
    Map map = m_argument.value_or(defaultArgument());
    // The constructor reads this key back as the tab, so the new page opens on the same one. This
    // page gets replaced, so callers should treat the call as their last step.
    map.insert(StatusKey, qint64(m_tab));
    if (Navigator *nav = Navigator::current())
        nav->replaceTop(QStringLiteral("/article"), map);
}

// --- Drawing ---

void ArticleListPage::redraw()
{
    m_body->markTab(m_tab);
    m_body->setCountText(QStringLiteral("共发现 %1/%2 %3")
                             .arg(m_list->size())
                             .arg(m_list->total())
                             .arg(m_tab == 2 ? QStringLiteral("个任务") : QStringLiteral("篇文章")));
    m_body->showEmpty(m_list->isEmpty());

    // A built tile keeps its place by its article's id; the footer is built
    // anew (building it may ask for the next page).
    LazyTileGrid::Relocation relocate = [this](QWidget *cell, int) {
        auto *tile = qobject_cast<ArticleRowTile *>(cell);
        return tile ? indexOf(tile->articleId()) : -1;
    };
    // The additional cell after the last row is the footer. Relocation returns -1 for it and for
    // tiles whose article has left the list, so these are not kept.
    m_grid->setCells(m_list->size() + 1, [this](int index) { return buildCell(index); }, std::move(relocate));
    // Tiles that were kept still show their old record and tick, so they are refreshed after the
    // cells are set.
    refreshTiles();
    rebuildBottomBar();
    if (m_grid->cellAt(0))
        restartPollIfIdle();
}

// Resumes a poll that was stopped, for instance by ticking a row. It needs an existing timer, at
// least one row and an empty selection, so clearing the ticks and redrawing is enough to get the
// poll going again. A page that has never polled is not started here.
void ArticleListPage::restartPollIfIdle()
{
    if (m_pollTimer && !m_pollTimer->isActive() && !m_list->isEmpty() && isSelectionEmpty())
        startArticlePoll();
}

void ArticleListPage::refreshTiles()
{
    for (QWidget *cell : m_grid->builtCells()) {
        auto *tile = qobject_cast<ArticleRowTile *>(cell);
        if (!tile)
            continue;
        if (const Map *row = m_list->find(tile->articleId()))
            tile->setRecord(*row, isTicked(tile->articleId()));
    }
}

void ArticleListPage::refreshTile(int row)
{
    // A tile left at another row until the next redraw is not this record's.
    auto *tile = qobject_cast<ArticleRowTile *>(m_grid->cellAt(row));
    const qint64 id = m_list->idAt(row);
    if (tile && tile->articleId() == id)
        tile->setRecord(m_list->at(row), isTicked(id));
}

QWidget *ArticleListPage::buildCell(int index)
{
    // The footer has four cases: everything loaded shows no text, the task tab shows its total,
    // further pages show the loading text, and otherwise the footer is left as created.
    if (index >= m_list->size()) {
        auto *footer = new ArticleListFooter;
        if (m_list->size() >= m_list->total()) {
            footer->setText(QString());
        } else if (m_tab == 2) {
            footer->setText(QStringLiteral("最多显示1000个任务 共有 %1 个任务正在执行").arg(m_list->total()));
        } else if (m_list->hasMore()) {
            footer->setText(QStringLiteral("正在努力加载中..."));
            // Building the footer is what requests the next page, so scrolling to the end
            // continues the list without a button.
            loadArticlePage();
        }
        return footer;
    }
    ArticleRowActions actions;
    // The tile's box stops the poll so that rows keep still while the user picks; a tap on the
    // strip toggles the tick and lets the poll run on.
    actions.onTicked = [this](qint64 id, bool ticked) { setRowTicked(id, ticked, true); };
    actions.onStripTapped = [this](qint64 id) { setRowTicked(id, !isTicked(id), false); };
    actions.onOpen = [this](qint64 id) { openEditor(id); };
    actions.onCopyMessage = [this](qint64 id) { copyMessage(id); };
    auto *tile = new ArticleRowTile(actions);
    const Map &row = m_list->at(index);
    tile->setRecord(row, isTicked(idOf(row)));
    if (index == 0)
        restartPollIfIdle();
    return tile;
}

ArticleRowTile *ArticleListPage::tile(qint64 id) const
{
    const int index = indexOf(id);
    // Null both for an article not in the list and for a row whose tile has not been built.
    return index < 0 ? nullptr : qobject_cast<ArticleRowTile *>(m_grid->cellAt(index));
}

QList<ArticleRowTile *> ArticleListPage::tiles() const
{
    QList<ArticleRowTile *> out;
    for (QWidget *cell : m_grid->builtCells()) {
        if (auto *tile = qobject_cast<ArticleRowTile *>(cell))
            out.append(tile);
    }
    return out;
}

ArticleListFooter *ArticleListPage::footer() const
{
    return qobject_cast<ArticleListFooter *>(m_grid->cellAt(m_list->size()));
}

QStringList ArticleListPage::bottomActionLabels() const
{
    return m_body->bottomLinkLabels();
}

QWidget *ArticleListPage::bottomAction(const QString &label) const
{
    return m_body->bottomLink(label);
}

LabeledCheckbox *ArticleListPage::selectAllBox() const
{
    return m_body->selectAllBox();
}

QLabel *ArticleListPage::selectAllLabel() const
{
    return m_body->selectAllLabel();
}

void ArticleListPage::rebuildBottomBar()
{
    // Tabs 0 and 1 share one set of links, so switching between them keeps the links; only moving
    // to or from the task tab replaces them.
    const int group = m_tab == 2 ? 2 : 0;
    if (m_bottomTab != group) {
        m_bottomTab = group;
        QList<BottomBarLink> links;
        for (const BatchAction &action : group == 2 ? taskActions() : articleActions()) {
            const auto run = action.run;
            // The returned task is dropped. QCoro starts a task at once and lets it run to its end
            // without an owner, so the action continues after the click handler returns.
            links.append(BottomBarLink{action.icon, action.label, [this, run] { run(this); }, QString()});
        }
        m_body->setBottomLinks(QStringLiteral("articleSelectAll"), [this](bool on) { setSelectAll(on); }, links, 6);
    }
    // Unticking a single row clears the box, although select-all mode itself stays on with that
    // row as an exception.
    m_body->showAllTicked(m_checkAll && m_uncheckIds.isEmpty());
}
