#include "content/articles/ArticleListPage.h"

#include "controls/list/ListPageBody.h"
#include "content/articles/ArticleBatchActions.h"
#include "content/articles/ArticleListApi.h"
#include "content/articles/ArticleRowTile.h"
#include "content/import/ArticleImport.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TabBox.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"
#include "sites/LazyTileGrid.h"
#include "writing/write/WriteArticlesDialog.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int SearchWidth = 240;
constexpr int BottomBarHeight = 55;
constexpr int TileMaxWidth = 800;
constexpr int TileSpacing = 10;
constexpr int PageMargin = 15;
constexpr int PollLimit = 100;

constexpr uint ImportIcon = 0xE2C4;
constexpr uint WriteIcon = 0xE3C9;

const QString IdKey = QStringLiteral("id");
const QString StatusKey = QStringLiteral("status");
const QString MessageKey = QStringLiteral("msg");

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
    const Map args = this->argument();
    m_title = args.contains(QStringLiteral("title")) ? args.text(QStringLiteral("title")) : QStringLiteral("全部文章");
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

    // Body: the tabs with the count, then the grid or the empty view.
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    // The bottom bar lies under the body: the tiles end above it.
    column->setContentsMargins(PageMargin, 10, PageMargin, 5);
    column->setSpacing(8);
    auto *topRow = new QHBoxLayout;
    const QStringList labels{QStringLiteral("草稿"), QStringLiteral("已发布"), QStringLiteral("任务")};
    QFrame *tabBox = buildTabBox(QStringLiteral("articleTabBox"), labels, 72, m_tabs, body);
    for (auto it = m_tabs.cbegin(); it != m_tabs.cend(); ++it) {
        const int tab = it.key();
        connect(it.value(), &QPushButton::clicked, this, [this, tab] { showTab(tab); });
    }
    topRow->addWidget(tabBox);
    topRow->addStretch(1);
    m_countLabel = new QLabel(body);
    m_countLabel->setObjectName(QStringLiteral("articleCount"));
    m_countLabel->setFont(Theme::uiFont(12));
    m_countLabel->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::TextGrey.name()));
    topRow->addWidget(m_countLabel);
    column->addLayout(topRow);

    m_stack = new QStackedWidget(body);
    auto *content = new QWidget;
    content->setAttribute(Qt::WA_StaticContents);
    auto *gridColumn = new QVBoxLayout(content);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    m_grid = new LazyTileGrid(TileMaxWidth, TileSpacing, 1.0);
    m_grid->setObjectName(QStringLiteral("articleGrid"));
    m_grid->setFixedCellHeight(ArticleRowTile::Height);
    m_grid->setAttribute(Qt::WA_StaticContents);
    gridColumn->addWidget(m_grid);
    gridColumn->addStretch(1);
    m_scroll = verticalScrollArea(content, QStringLiteral("articleScroll"));
    m_grid->watch(m_scroll);
    m_stack->addWidget(m_scroll);
    m_emptyView = new EmptyStateView(QStringLiteral("暂无文章，点击右上角写文章。"));
    m_emptyHolder = emptyStateHolder(m_emptyView);
    m_stack->addWidget(m_emptyHolder);
    column->addWidget(m_stack, 1);

    m_bottom = new QWidget;
    m_bottom->setObjectName(QStringLiteral("articleBottomBar"));
    m_bottom->setFixedHeight(BottomBarHeight);
    m_bottom->setAttribute(Qt::WA_StyledBackground);
    m_bottom->setStyleSheet(QStringLiteral("#articleBottomBar { background-color: #FFFFFF; border-top: 1px solid %1; }")
                                .arg(Theme::LightGrey.name()));
    auto *bottomRow = new QHBoxLayout(m_bottom);
    bottomRow->setContentsMargins(PageMargin, 0, PageMargin, 0);
    bottomRow->setSpacing(14);

    PageFrameOptions options;
    options.title = m_title;
    options.actions = {m_searchBox, m_importLink, m_writeButton};
    options.body = body;
    options.bottomBar = m_bottom;
    options.hideBackButton = args.flag(QStringLiteral("hide_back_button"));
    m_frame = PageFrame::fill(this, std::move(options));
    redraw();
}

ArticleListPage::~ArticleListPage()
{
    stopPoll();
    // A page closed under its own loading overlay takes the overlay with it.
    if (m_overlayLoads > 0 && overlayState().kind == OverlayState::Kind::Loading)
        dismissLoadingToast();
    // Fresh loads waiting for a running one resume and find the page gone.
    wakeWaiters();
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

QCoro::Task<void> ArticleListPage::openPage()
{
    QPointer<ArticleListPage> guard(this);
    showLoadingToast();
    ++m_overlayLoads;
    const LoadOutcome outcome = co_await runLoad(1, m_tab);
    if (!guard)
        co_return;
    if (!guard->finishOverlayLoad(outcome == LoadOutcome::Done))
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
const QList<Map> &ArticleListPage::rows() const { return m_rows; }
qint64 ArticleListPage::total() const { return m_total; }
const QList<qint64> &ArticleListPage::pollList() const { return m_pollList; }
bool ArticleListPage::checkAll() const { return m_checkAll; }
const QList<qint64> &ArticleListPage::checkIds() const { return m_checkIds; }
const QList<qint64> &ArticleListPage::uncheckIds() const { return m_uncheckIds; }
QTimer *ArticleListPage::pollTimer() const { return m_pollTimer; }

bool ArticleListPage::isSelectionEmpty() const
{
    return !m_checkAll && m_checkIds.isEmpty() && m_uncheckIds.isEmpty();
}

bool ArticleListPage::isTicked(qint64 id) const
{
    const bool unticked = m_uncheckIds.contains(id);
    if ((m_checkAll || m_checkIds.contains(id)) && !unticked)
        return true;
    return !m_uncheckIds.isEmpty() && !unticked;
}

QList<qint64> ArticleListPage::statusFor(int tab) const
{
    return tab == 0 ? QList<qint64>{0, 1} : QList<qint64>{qint64(tab) + 1};
}

// --- Loads ---

void ArticleListPage::wakeWaiters()
{
    const QList<Signal> waiters = std::exchange(m_waiters, {});
    for (Signal waiter : waiters)
        waiter.set();
}

void ArticleListPage::resetList()
{
    m_checkAll = false;
    m_checkIds.clear();
    m_uncheckIds.clear();
    m_rows.clear();
    m_index.clear();
    m_pollList.clear();
    m_exhausted = false;
}

void ArticleListPage::reindex()
{
    m_index.clear();
    m_index.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        m_index.insert(idOf(m_rows.at(i)), i);
}

QCoro::Task<bool> ArticleListPage::loadArticlePage(std::optional<int> page, std::optional<int> tab)
{
    const LoadOutcome outcome = co_await runLoad(page, tab);
    co_return outcome != LoadOutcome::Failed;
}

QCoro::Task<ArticleListPage::LoadOutcome> ArticleListPage::runLoad(std::optional<int> page, std::optional<int> tab)
{
    QPointer<ArticleListPage> guard(this);
    const bool fresh = page && *page == 1;
    if (fresh) {
        // What a running load brings is for the filter before this one.
        const quint64 mine = ++m_generation;
        if (tab)
            m_tab = *tab;
        while (guard && guard->m_loading) {
            Signal idle;
            guard->m_waiters.append(idle);
            co_await idle;
            if (guard && guard->m_generation != mine)
                co_return LoadOutcome::Dropped; // a later change has taken over
        }
        if (!guard)
            co_return LoadOutcome::Dropped;
        m_page = 1;
        m_keyword = m_typed;
        resetList();
    } else {
        if (m_loading)
            co_return LoadOutcome::Done;
        if (page)
            m_page = *page;
        if (tab)
            m_tab = *tab;
    }
    m_loading = true;
    if (fresh)
        redraw();
    const quint64 generation = m_generation;
    ArticleSearch request;
    request.page = m_page;
    request.limit = PageSize;
    request.keywordId = keywordId();
    request.cateId = cateId();
    request.status = statusFor(m_tab);
    request.keywords = m_keyword;
    const Map reply = co_await searchArticles(request);
    if (!guard)
        co_return LoadOutcome::Dropped;
    m_loading = false;
    wakeWaiters();
    emit loadFinished();
    if (m_generation != generation)
        co_return LoadOutcome::Dropped;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return LoadOutcome::Failed;
    }
    const QList<Map> records = mapsOf(reply.list(QStringLiteral("article_list")));
    QList<Map> busy;
    QList<Map> idle;
    for (const Map &item : records) {
        Map record = asRow(item);
        const qint64 id = idOf(record);
        // A record already shown is not added again (the list moved between pages).
        if (m_index.contains(id))
            continue;
        const bool inProgress = record.integer(StatusKey) == 0 || !record.text(MessageKey).isEmpty();
        if (inProgress && !m_pollList.contains(id)) {
            m_pollList.append(id);
            busy.append(std::move(record));
        } else {
            idle.append(std::move(record));
        }
    }
    // An empty page ends the paging until the next fresh load.
    if (records.isEmpty())
        m_exhausted = true;
    for (QList<Map> *group : {&busy, &idle}) {
        for (Map &record : *group) {
            m_index.insert(idOf(record), int(m_rows.size()));
            m_rows.append(std::move(record));
        }
    }
    m_page += 1;
    m_total = reply.integer(QStringLiteral("total"));
    if (isShown())
        redraw();
    co_return LoadOutcome::Done;
}

bool ArticleListPage::finishOverlayLoad(bool succeeded)
{
    --m_overlayLoads;
    if (!isShown()) {
        // Closed meanwhile: its loading overlay goes with it.
        if (overlayState().kind == OverlayState::Kind::Loading)
            dismissLoadingToast();
        return false;
    }
    if (succeeded)
        dismissLoadingToast();
    return true;
}

QCoro::Task<void> ArticleListPage::reloadUnderOverlay(std::optional<int> tab)
{
    QPointer<ArticleListPage> guard(this);
    showLoadingToast();
    ++m_overlayLoads;
    const LoadOutcome outcome = co_await runLoad(1, tab);
    if (!guard)
        co_return;
    guard->finishOverlayLoad(outcome == LoadOutcome::Done);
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

QCoro::Task<void> ArticleListPage::loadTasks()
{
    QPointer<ArticleListPage> guard(this);
    stopPoll();
    showLoadingToast();
    // A load under way is for the tab before this one: its reply is dropped.
    const quint64 mine = ++m_generation;
    m_tab = 2;
    resetList();
    m_total = 0;
    redraw();
    ++m_overlayLoads;
    const Map reply = co_await searchArticleTasks();
    if (!guard)
        co_return;
    if (guard->m_generation != mine) {
        guard->finishOverlayLoad(false);
        co_return;
    }
    if (!guard->finishOverlayLoad(false))
        co_return;
    if (!ServiceReply::ok(reply)) {
        showInfoToast(ServiceReply::message(reply));
        co_return;
    }
    m_total = reply.integer(QStringLiteral("total"));
    const QList<Map> records = mapsOf(reply.list(QStringLiteral("article_list")));
    m_rows.reserve(records.size());
    for (const Map &record : records)
        m_rows.append(asRow(record));
    reindex();
    dismissLoadingToast();
    redraw();
    startArticlePoll();
}

// --- Poll ---

QTimer *ArticleListPage::startArticlePoll()
{
    if (!m_pollTimer) {
        m_pollTimer = new QTimer(this);
        connect(m_pollTimer, &QTimer::timeout, this, [this] { pollArticleList(); });
    }
    m_pollTimer->setInterval(m_pollInterval);
    m_pollTimer->start();
    return m_pollTimer;
}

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

void ArticleListPage::stopPoll()
{
    if (m_pollTimer)
        m_pollTimer->stop();
}

QCoro::Task<void> ArticleListPage::pollArticleList()
{
    if (m_polling)
        co_return;
    QPointer<ArticleListPage> guard(this);
    const quint64 generation = m_generation;
    if (m_tab == 2) {
        m_polling = true;
        const Map reply = co_await searchArticleTasks();
        if (!guard)
            co_return;
        m_polling = false;
        // A reply for a list that has been loaded afresh since is stale.
        if (!isShown() || m_generation != generation || m_tab != 2 || !ServiceReply::ok(reply))
            co_return;
        if (!m_checkIds.isEmpty())
            co_return;
        m_total = reply.integer(QStringLiteral("total"));
        const QList<Map> records = mapsOf(reply.list(QStringLiteral("article_list")));
        m_rows.clear();
        m_rows.reserve(records.size());
        for (const Map &record : records)
            m_rows.append(asRow(record));
        reindex();
        redraw();
        co_return;
    }
    if (m_pollList.isEmpty())
        co_return;
    m_polling = true;
    ArticleSearch request;
    request.limit = PollLimit;
    request.ids = m_pollList;
    const Map reply = co_await searchArticles(request);
    if (!guard)
        co_return;
    m_polling = false;
    if (!isShown() || m_generation != generation || !ServiceReply::ok(reply))
        co_return;
    for (const Map &item : mapsOf(reply.list(QStringLiteral("article_list")))) {
        const qint64 id = idOf(item);
        const int index = indexOf(id);
        if (index < 0)
            continue;
        const qint64 shown = m_rows.at(index).integer(StatusKey);
        if (shown != 0 || item.integer(StatusKey) == 0) {
            if (shown > 0)
                m_pollList.removeOne(id);
            else
                m_rows[index] = asRow(item);
        } else {
            // Settled: right after the rows still in progress.
            m_rows.removeAt(index);
            m_pollList.removeOne(id);
            m_rows.insert(std::min<qsizetype>(m_pollList.size(), m_rows.size()), asRow(item));
            reindex();
        }
    }
    redraw();
}

// --- Header actions and the editor ---

QCoro::Task<void> ArticleListPage::importArticles()
{
    QPointer<ArticleListPage> guard(this);
    const bool imported = co_await showArticleImportDialog(this);
    if (imported && guard && guard->isShown())
        guard->loadArticlePage(1);
}

QCoro::Task<void> ArticleListPage::writeArticles()
{
    QPointer<ArticleListPage> guard(this);
    const Map dialogArgument;
    const std::optional<QList<Map>> written = co_await showWriteArticlesDialog(this, dialogArgument);
    if (!guard || !guard->isShown() || !written || m_tab == 1)
        co_return;
    for (const Map &record : *written) {
        const qint64 id = idOf(record);
        if (!m_pollList.contains(id))
            m_pollList.append(id);
        if (m_index.contains(id))
            m_rows[m_index.value(id)] = asRow(record);
        else
            m_rows.insert(0, asRow(record));
        reindex();
    }
    m_total += written->size();
    redraw();
}

QCoro::Task<void> ArticleListPage::openEditor(qint64 id)
{
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return;
    QPointer<ArticleListPage> guard(this);
    const QString route = QStringLiteral("/article/edit");
    const Map editorArgument{{QStringLiteral("article_id"), id}};
    const QVariant result = co_await nav->push(route, editorArgument);
    if (!guard || !guard->isShown())
        co_return;
    const Map record = toMap(result);
    if (record.isEmpty())
        co_return;
    if (record.integer(StatusKey) == 1 && m_tab == 1) {
        loadArticlePage(1, 0);
        co_return;
    }
    const int index = indexOf(id);
    const qint64 savedId = idOf(record);
    if (savedId == id) {
        if (index >= 0)
            m_rows[index] = asRow(record);
    } else if (!record.contains(QStringLiteral("is_delete"))) {
        // Saved as a new article: on top (in place when it is shown already).
        const int shown = indexOf(savedId);
        if (shown >= 0)
            m_rows[shown] = asRow(record);
        else
            m_rows.insert(0, asRow(record));
    } else if (index >= 0) {
        m_rows.removeAt(index);
    }
    reindex();
    redraw();
}

void ArticleListPage::copyMessage(qint64 id)
{
    const int index = indexOf(id);
    if (index < 0)
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_rows.at(index).text(MessageKey));
    showSuccessToast(QStringLiteral("已成功复制到粘贴板"));
}

// --- Selection ---

void ArticleListPage::setRowTicked(qint64 id, bool ticked, bool stopsPoll)
{
    const int index = indexOf(id);
    if (ticked) {
        if (index < 0)
            return;
        if (m_tab != 2 && !m_rows.at(index).text(MessageKey).isEmpty()) {
            showInfoToast(QStringLiteral("正在执行任务"));
            redraw();
            return;
        }
        if (stopsPoll)
            stopPoll();
        if (!m_checkIds.contains(id))
            m_checkIds.append(id);
        m_uncheckIds.removeAll(id);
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
    if (m_tab != 2 && !m_pollList.isEmpty()) {
        // Both lists go too: a left-over unticked id would draw other rows ticked.
        clearSelection();
        showInfoToast(QStringLiteral("正在执行任务不支持全选"));
    } else {
        m_checkAll = on;
        m_checkIds.clear();
        m_uncheckIds.clear();
    }
    redraw();
}

void ArticleListPage::clearSelection()
{
    m_checkAll = false;
    m_checkIds.clear();
    m_uncheckIds.clear();
}

// --- Changes made by the batch actions ---

int ArticleListPage::removeSelectedRows(const std::function<bool(const Map &)> &keep)
{
    const qsizetype before = m_rows.size();
    if (m_checkAll) {
        m_rows.removeIf([this](const Map &row) { return !m_uncheckIds.contains(idOf(row)); });
    } else {
        m_rows.removeIf([this, &keep](const Map &row) {
            return m_checkIds.contains(idOf(row)) && (!keep || keep(row));
        });
    }
    const int removed = int(before - m_rows.size());
    if (removed > 0) {
        m_total -= removed;
        reindex();
    }
    return removed;
}

void ArticleListPage::markQueuedRows(const QString &message)
{
    markQueuedRows(message, m_checkIds, m_uncheckIds);
}

void ArticleListPage::markQueuedRows(const QString &message, const QList<qint64> &checkIds,
                                     const QList<qint64> &uncheckIds)
{
    const bool byTick = !checkIds.isEmpty();
    for (Map &row : m_rows) {
        const qint64 id = idOf(row);
        if ((byTick && !checkIds.contains(id)) || uncheckIds.contains(id))
            continue;
        row.insert(StatusKey, qint64(-1));
        row.insert(MessageKey, message);
        if (!m_pollList.contains(id))
            m_pollList.append(id);
    }
}

void ArticleListPage::replaceRecords(const QList<Map> &records)
{
    for (const Map &record : records) {
        const qint64 id = idOf(record);
        for (Map &row : m_rows) {
            if (idOf(row) == id)
                row = asRow(record);
        }
    }
}

void ArticleListPage::reopenOnCurrentTab()
{
    Map map = m_argument.value_or(defaultArgument());
    map.insert(StatusKey, qint64(m_tab));
    if (Navigator *nav = Navigator::current())
        nav->replaceTop(QStringLiteral("/article"), map);
}

// --- Drawing ---

void ArticleListPage::applyTabStyles()
{
    markCurrentTab(m_tabs, m_tab);
}

void ArticleListPage::redraw()
{
    applyTabStyles();
    const QString count = QStringLiteral("共发现 %1/%2 %3")
                              .arg(m_rows.size())
                              .arg(m_total)
                              .arg(m_tab == 2 ? QStringLiteral("个任务") : QStringLiteral("篇文章"));
    m_countLabel->setText(count);
    m_countLabel->setAccessibleName(count);
    m_stack->setCurrentWidget(m_rows.isEmpty() ? m_emptyHolder : static_cast<QWidget *>(m_scroll));

    // A built tile keeps its place by its article's id; the footer is built
    // anew (building it may ask for the next page).
    LazyTileGrid::Relocation relocate = [this](QWidget *cell, int) {
        auto *tile = qobject_cast<ArticleRowTile *>(cell);
        return tile ? indexOf(tile->articleId()) : -1;
    };
    m_grid->setCells(int(m_rows.size()) + 1, [this](int index) { return buildCell(index); }, std::move(relocate));
    refreshTiles();
    rebuildBottomBar();
    if (m_grid->cellAt(0))
        restartPollIfIdle();
}

void ArticleListPage::restartPollIfIdle()
{
    if (m_pollTimer && !m_pollTimer->isActive() && !m_rows.isEmpty() && isSelectionEmpty())
        startArticlePoll();
}

void ArticleListPage::refreshTiles()
{
    for (QWidget *cell : m_grid->builtCells()) {
        auto *tile = qobject_cast<ArticleRowTile *>(cell);
        if (!tile)
            continue;
        const int index = indexOf(tile->articleId());
        if (index >= 0)
            tile->setRecord(m_rows.at(index), isTicked(tile->articleId()));
    }
}

QWidget *ArticleListPage::buildCell(int index)
{
    if (index >= m_rows.size()) {
        auto *footer = new ArticleListFooter;
        if (m_rows.size() >= m_total) {
            footer->setText(QString());
        } else if (m_tab == 2) {
            footer->setText(QStringLiteral("最多显示1000个任务 共有 %1 个任务正在执行").arg(m_total));
        } else if (!m_exhausted) {
            footer->setText(QStringLiteral("正在努力加载中..."));
            loadArticlePage();
        }
        return footer;
    }
    ArticleRowActions actions;
    actions.onTicked = [this](qint64 id, bool ticked) { setRowTicked(id, ticked, true); };
    actions.onStripTapped = [this](qint64 id) { setRowTicked(id, !isTicked(id), false); };
    actions.onOpen = [this](qint64 id) { openEditor(id); };
    actions.onCopyMessage = [this](qint64 id) { copyMessage(id); };
    auto *tile = new ArticleRowTile(actions);
    const Map &row = m_rows.at(index);
    tile->setRecord(row, isTicked(idOf(row)));
    if (index == 0)
        restartPollIfIdle();
    return tile;
}

ArticleRowTile *ArticleListPage::tile(qint64 id) const
{
    const int index = indexOf(id);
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
    return qobject_cast<ArticleListFooter *>(m_grid->cellAt(int(m_rows.size())));
}

QStringList ArticleListPage::bottomActionLabels() const
{
    return m_bottomOrder;
}

void ArticleListPage::rebuildBottomBar()
{
    const int group = m_tab == 2 ? 2 : 0;
    if (m_bottomTab != group) {
        m_bottomTab = group;
        QLayout *layout = m_bottom->layout();
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        m_bottomActions.clear();
        m_bottomOrder.clear();
        auto *row = static_cast<QHBoxLayout *>(layout);

        m_selectAllLabel = new QLabel(QStringLiteral("全选"));
        m_selectAllLabel->setFont(Theme::uiFont(14));
        CheckboxOptions selectAll;
        selectAll.label = m_selectAllLabel;
        selectAll.onChanged = [this](bool on) { setSelectAll(on); };
        m_selectAll = new LabeledCheckbox(selectAll, m_bottom);
        m_selectAll->setObjectName(QStringLiteral("articleSelectAll"));
        row->addWidget(m_selectAll);
        row->addSpacing(6);

        for (const BatchAction &action : group == 2 ? taskActions() : articleActions()) {
            IconSpec icon;
            icon.code = action.icon;
            icon.size = 18;
            icon.color = Theme::Grey;
            auto *text = new QLabel(action.label);
            text->setFont(Theme::uiFont(14));
            IconLinkOptions options;
            options.gap = 3;
            const auto run = action.run;
            QWidget *link = iconLabelLink(icon, [this, run] { run(this); }, text, options);
            link->setParent(m_bottom);
            row->addWidget(link);
            m_bottomActions.insert(action.label, link);
            m_bottomOrder.append(action.label);
        }
        row->addStretch(1);
    }
    const bool allTicked = m_checkAll && m_uncheckIds.isEmpty();
    // The box keeps its own state: a refused select-all is put back here.
    if (m_selectAll->isChecked() != allTicked)
        m_selectAll->rebuild(!allTicked);
    m_selectAll->rebuild(allTicked);
    m_selectAllLabel->setText(allTicked ? QStringLiteral("取消全选") : QStringLiteral("全选"));
    m_selectAll->box()->setAccessibleName(m_selectAllLabel->text());
}
