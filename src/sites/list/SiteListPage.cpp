/*
 * Builds the site list page and runs its loading, polling, selection and per-site actions.
 * PagedList holds the rows: searchOptions() turns m_arguments into the filter of each fetch, the
 * list's signals lead to cardChanged() or rebuild(), and SiteListView draws cards straight from
 * those rows. Ticks live apart in m_selection and join the filter in batchSelection(). The poll
 * timer starts only after openPage() has awaited the first load. Since dialogs and requests are
 * awaited, handlers hold the page by QPointer and look a row up again by site id before changing
 * it.
 */
#include "sites/list/SiteListPage.h"

#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "controls/list/ListPageBody.h"
#include "controls/list/PagedList.h"
#include "servers/HostApi.h"
#include "servers/PanelLoginDialog.h"
#include "service/ServiceReply.h"
#include "service/Session.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"
#include "sites/list/SiteBatchActions.h"
#include "sites/list/SiteCard.h"
#include "sites/list/SiteListApi.h"
#include "sites/list/SiteListView.h"
#include "sites/list/SiteUrls.h"
#include "sites/list/dialogs/SiteAdminDialog.h"
#include "sites/list/dialogs/SiteEditDialog.h"
#include "sites/list/dialogs/SiteListGroupDialog.h"
#include "sites/list/dialogs/SslChoice.h"
#include "sites/tools/SiteImportDialog.h"
#include "sites/tools/SitePackExportDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Given both to PagedList and to searchSites(), so that the two count pages alike.
constexpr int PageSize = 20;
// Serves as the number of ids in one re-read and as the page size of that request, so one reply
// has room for each id asked for.
constexpr int WatchedPerRead = 100;
constexpr int PollIntervalMs = 1000;
constexpr int SearchFieldWidth = 200;
constexpr int BottomBarHeight = 50;

constexpr uint ImportIcon = 0xE2C4;   // file_download
constexpr uint AddIcon = 0xF537;
constexpr uint DeleteIcon = 0xF697;
constexpr uint TdkIcon = 0xE264;      // title
constexpr uint SqlIcon = 0xE1DB;      // storage
constexpr uint CodeIcon = 0xE86F;     // code
constexpr uint SslIcon = 0xE88D;      // https
constexpr uint ClearIcon = 0xE0B8;    // clear_all
constexpr uint StopIcon = 0xE047;     // stop

const char *const OrderBy = "web.up_time desc";

// The strings are UTF-8 literals, turned into QString where they are used.
struct TabSpec
{
    // Value of "tap" in the argument map, key of the button in m_tabs and ending of its object
    // name.
    const char *tap;
    const char *label;
    // Shown in place of the grid while the tab has no rows.
    const char *empty;
};

// The order here is the order of the buttons from left to right. The first entry also lends its
// empty text to a "tap" that matches none of them.
const TabSpec Tabs[] = {
    {"installed", "已安装", "暂无网站，点击右上角 + 开始建站。"},
    {"tip", "消息", "暂无消息"},
    {"task", "任务", "暂无执行任务"},
};

qint64 idOf(const Map &row)
{
    return row.integer(QStringLiteral("id"));
}

// A one-site selection: ticked id only, no filter.
SiteBatchSelection oneSite(qint64 siteId)
{
    SiteBatchSelection selection;
    selection.tick(siteId);
    return selection;
}

} // namespace

SiteListPage::SiteListPage(std::optional<Map> argument, QWidget *parent)
    : Page(parent), m_arguments(argument.value_or(Map{}))
{
    setObjectName(QStringLiteral("siteListPage"));
    setRouteArgument(argument);
    // Filled in only when missing: a navigation from returnToSiteList() brings its own tab, which
    // must survive.
    if (!m_arguments.contains(QStringLiteral("tap")))
        m_arguments.insert(QStringLiteral("tap"), QStringLiteral("installed"));

    m_list = new PagedList(QStringLiteral("web_list"), PageSize, this);
    // The options are built at each fetch, not once here, so a new tab or keyword in m_arguments
    // takes effect with the next load without setting the fetch again.
    m_list->setFetch([this](int page) { return searchSites(PageSize, searchOptions(page)); });
    // Sites with a task in progress are re-read by the poll.
    m_list->setWatchRule([](const Map &site) { return !site.text(QStringLiteral("msg")).isEmpty(); });

    // Header: the search field with its button, "导入", "建站".
    auto *searchBox = new SearchBox(QStringLiteral("搜索网站域名、标题..."), QString(),
                                    [this](const QString &text) { m_searchText = text; }, [this] { search(); },
                                    nullptr, SearchBox::IconPlace::Beside, SearchFieldWidth);
    m_searchField = searchBox->field();

    IconSpec importIcon;
    importIcon.code = ImportIcon;
    importIcon.size = 18;
    importIcon.color = Theme::Primary;
    IconLinkOptions importOptions;
    importOptions.tooltip = QStringLiteral("导入网站");
    auto *importLabel = new QLabel(QStringLiteral("导入"));
    importLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(Theme::Primary.name()));
    QWidget *importLink = iconLabelLink(importIcon, [this] { showSiteImportDialog(this); }, importLabel, importOptions);

    // Leaves the site list altogether: both menu indices go back to 0 and the whole navigation
    // stack is replaced by "/".
    QPushButton *build = primaryButton(QStringLiteral("建站"), [] {
        setSelectedMenuIndex(0);
        setSelectedSubMenuIndex(0);
        if (Navigator *nav = Navigator::current())
            nav->replaceAll(QStringLiteral("/"));
    });
    build->setToolTip(QStringLiteral("开始建站"));
    IconSpec addIcon;
    addIcon.code = AddIcon;
    addIcon.color = Theme::Surface;
    build->setIcon(glyphIcon(addIcon));
    build->setIconSize(QSize(18, 18));

    // Body: the tabs with the count line, then the grid or the empty text.
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    // The bottom bar lies over the body: the cards end above it.
    column->setContentsMargins(15, 10, 15, BottomBarHeight + 5);
    column->setSpacing(8);
    auto *tabRow = new QHBoxLayout;
    tabRow->setSpacing(0);
    for (const TabSpec &tab : Tabs) {
        const QString tap = QString::fromUtf8(tab.tap);
        auto *button = new QPushButton(QString::fromUtf8(tab.label), body);
        button->setObjectName(QStringLiteral("siteTab_") + tap);
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumWidth(72);
        button->setFixedHeight(32);
        // tap is captured by value, because the loop's string is gone by the time of a click.
        connect(button, &QPushButton::clicked, this, [this, tap] { showTab(tap); });
        tabRow->addWidget(button);
        m_tabs.insert(tap, button);
    }
    // The stretch keeps the tabs at the left and pushes the count line to the right edge.
    tabRow->addStretch(1);
    m_countLabel = new QLabel(body);
    m_countLabel->setObjectName(QStringLiteral("siteCount"));
    m_countLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(Theme::TextGrey.name()));
    tabRow->addWidget(m_countLabel);
    column->addLayout(tabRow);

    m_stack = new QStackedWidget(body);
    SiteListView::Source source;
    // A pointer to the list's own rows, not a copy: the view sees a change at once and only has to
    // be told to look again, by rowsChanged() or rowChanged().
    source.rows = &m_list->rows();
    SiteCardActions actions;
    // The callbacks carry only the site id. The handlers that need the record fetch it at the
    // click, so a card drawn before the last poll does not act on old data.
    actions.onTicked = [this](qint64 id, bool ticked) { setRowTicked(id, ticked); };
    actions.onDetail = [this](qint64 id) { openSiteDetail(id); };
    actions.onGroup = [this](qint64 id) { chooseSiteGroup(id); };
    actions.onTip = [this](qint64 id) { clearSiteTip(id); };
    actions.onHome = [this](qint64 id) { openSiteHome(id); };
    actions.onPack = [this](qint64 id) { exportSitePack(id); };
    actions.onAdmin = [this](qint64 id) { openSiteAdmin(id); };
    actions.onSsl = [this](qint64 id) { changeSiteSsl(this, id); };
    actions.onEdit = [this](qint64 id) { editSite(id); };
    actions.onPanel = [this](qint64 id) { openSitePanel(id); };
    actions.onStop = [this](qint64 id) { stopSiteTask(id); };
    actions.onTaskPanel = [this](qint64 id) { openTaskPanel(id); };
    // Group name and tick are not part of the row: they come from m_groupNames and m_selection
    // each time a card is built.
    source.build = [this, actions](const Map &row, QWidget *parent) {
        const qint64 id = idOf(row);
        return new SiteCard(row, groupName(row.integer(QStringLiteral("gid"))), m_selection.isSelected(id), actions,
                            parent);
    };
    // Gives an existing card the same three inputs as a new one. Anything added to build above has
    // to be refreshed here too, or reused cards show stale data.
    source.update = [this](SiteCard *card, const Map &row) {
        card->setSite(row, groupName(row.integer(QStringLiteral("gid"))), m_selection.isSelected(idOf(row)));
    };
    source.hasMore = [this] { return hasMore(); };
    // Returns true only when a load was started. While one is running or no page is left it
    // refuses, so repeated calls during scrolling do not pile up requests.
    source.loadMore = [this] {
        if (m_list->isLoading() || !hasMore())
            return false;
        loadSitePage();
        return true;
    };
    m_view = new SiteListView(std::move(source));
    m_stack->addWidget(m_view);
    // A fixed page of the stack whose content can change: rebuild() swaps the EmptyStateView
    // inside it without touching the stack.
    m_emptyHolder = new QWidget;
    auto *emptyLayout = new QVBoxLayout(m_emptyHolder);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_emptyHolder);
    column->addWidget(m_stack, 1);

    m_bottom = new QWidget;
    m_bottom->setObjectName(QStringLiteral("siteBottomBar"));
    m_bottom->setFixedHeight(BottomBarHeight);
    // Lets the style sheet paint background and border on a plain QWidget. The rule names the
    // object, so the border does not spread to the links inside.
    m_bottom->setAttribute(Qt::WA_StyledBackground);
    m_bottom->setStyleSheet(QStringLiteral("#siteBottomBar { background-color: #FFFFFF; border-top: 1px solid %1; }")
                                .arg(Theme::LightGrey.name()));
    auto *bottomRow = new QHBoxLayout(m_bottom);
    bottomRow->setContentsMargins(15, 0, 15, 0);
    bottomRow->setSpacing(14);

    PageFrameOptions options;
    options.body = body;
    options.title = m_arguments.contains(QStringLiteral("title")) ? m_arguments.text(QStringLiteral("title"))
                                                                   : QStringLiteral("全部网站");
    options.actions = {searchBox, importLink, build};
    options.bottomBar = m_bottom;
    options.hideBackButton = m_arguments.flag(QStringLiteral("hide_back_button"));
    m_frame = PageFrame::fill(this, std::move(options));

    // The signal gives a position while the view finds cards by site id, hence idAt(). One changed
    // row redraws one card; changes to the list as a whole go through rebuild().
    connect(m_list, &PagedList::rowChanged, this, [this](int row) { cardChanged(m_list->idAt(row)); });
    connect(m_list, &PagedList::changed, this, &SiteListPage::rebuild);

    m_pollTimer = new QTimer(this);
    // Only configured here: openPage() starts the timer, so no tick runs before the first load has
    // been awaited.
    m_pollTimer->setInterval(PollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, [this] { pollSiteList(); });
    // Comes last, because rebuild() uses the tabs, count label, stack, view and bottom bar made
    // above.
    rebuild();
}

SiteListPage::~SiteListPage()
{
    // The timer is a child object and is deleted only in the base destructor, after this class's
    // members are gone. Stopping it first keeps a tick from reaching them.
    m_pollTimer->stop();
}

Map SiteListPage::defaultArgument()
{
    // Holds no "tap": the constructor adds "installed".
    return Map{
        {QStringLiteral("cid"), qint64(0)},
        {QStringLiteral("host_id"), qint64(0)},
        {QStringLiteral("title"), QStringLiteral("全部网站")},
        {QStringLiteral("hide_back_button"), false},
    };
}

SiteBatchSelection SiteListPage::batchSelection() const
{
    // Combines the filter of the argument map with the ticks of m_selection. In select-all mode
    // the ids are the exceptions, otherwise they are the choice itself: everything but site 7
    // becomes select-all with 7 unticked, while sites 3 and 5 alone become two ticked ids.
    SiteBatchSelection selection = SiteBatchSelection::fromArguments(m_arguments);
    selection.setCheckAll(m_selection.checkAll());
    if (m_selection.checkAll()) {
        for (const qint64 id : m_selection.uncheckIds())
            selection.untick(id);
    } else {
        for (const qint64 id : m_selection.checkIds())
            selection.tick(id);
    }
    return selection;
}

const QList<Map> &SiteListPage::rows() const
{
    return m_list->rows();
}

qint64 SiteListPage::total() const
{
    return m_list->total();
}

void SiteListPage::setTotal(qint64 total)
{
    m_list->setTotal(total);
    // The count line shows the total, so it has to be drawn again even though no row changed.
    rebuild();
}

QString SiteListPage::groupName(qint64 gid) const
{
    // An unknown gid gives an empty string, and so does every gid until loadGroups() has finished.
    return m_groupNames.value(gid);
}

std::optional<Map> SiteListPage::row(qint64 siteId) const
{
    const Map *site = m_list->find(siteId);
    if (!site)
        return std::nullopt;
    // Returns a copy, so a caller can keep the record across a co_await while the poll changes the
    // list underneath.
    return *site;
}

void SiteListPage::replaceRow(qint64 siteId, const Map &site)
{
    // A record that brings a different id changes which site the position stands for, so redrawing
    // a single card is not enough.
    if (m_list->replace(siteId, site) && idOf(site) != siteId)
        rebuild();
}

void SiteListPage::updateRow(qint64 siteId, const Map &changes)
{
    m_list->update(siteId, changes);
}

void SiteListPage::removeRow(qint64 siteId)
{
    m_list->remove(siteId);
}

void SiteListPage::clearRows()
{
    // Read before the rows are emptied, to be handed back unchanged.
    const qint64 total = m_list->total();
    m_list->setRows({}, total);
}

void SiteListPage::watchSite(qint64 siteId)
{
    m_list->watch(siteId);
}

const QList<qint64> &SiteListPage::watchedSiteIds() const
{
    return m_list->watched();
}

bool SiteListPage::isPolling() const
{
    return m_list->isPolling();
}

int SiteListPage::nextPage() const
{
    return m_list->nextPage();
}

bool SiteListPage::hasMore() const
{
    return m_list->hasMore();
}

bool SiteListPage::isLoading() const
{
    return m_list->isLoading();
}

SiteSearch SiteListPage::searchOptions(int page) const
{
    SiteSearch options;
    options.page = page;
    options.tap = m_arguments.text(QStringLiteral("tap"));
    options.gid = optionalInteger(m_arguments.value(QStringLiteral("gid")));
    options.hostId = optionalInteger(m_arguments.value(QStringLiteral("host_id")));
    options.keyword = m_arguments.text(QStringLiteral("keyword"));
    options.orderBy = QString::fromLatin1(OrderBy);
    return options;
}

void SiteListPage::opened()
{
    openPage();
}

QCoro::Task<void> SiteListPage::openPage()
{
    QPointer<SiteListPage> guard(this);
    showLoadingToast();
    // Side by side: page 1 and the groups.
    QCoro::Task<bool> sites = loadSitePage(1);
    // A QCoro task starts running when it is called, so both requests are under way before the
    // first one is awaited.
    QCoro::Task<bool> groups = loadGroups();
    const bool sitesLoaded = co_await std::move(sites);
    const bool groupsLoaded = co_await std::move(groups);
    if (!guard || !guard->isShown())
        co_return;
    // Cards may have been built before the groups arrived; this pass gives them their group names.
    guard->rebuild();
    // After a failure the overlay is not dismissed here, as loadGroups() has by then put up its
    // error toast.
    if (sitesLoaded && groupsLoaded)
        dismissLoadingToast();
    // Started even when a load failed, so the poll goes on asking for the list.
    guard->m_pollTimer->start();
}

QCoro::Task<bool> SiteListPage::loadGroups()
{
    QPointer<SiteListPage> guard(this);
    const Map reply = co_await searchSiteGroups();
    // The error is shown whether or not the page still exists; only the lines that touch its
    // members need the guard.
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    if (!guard)
        co_return false;
    guard->m_groups = mapsOf(reply.list(str("group_list")));
    // Cleared first, so a group missing from the new reply does not keep its old name.
    guard->m_groupNames.clear();
    for (const Map &group : std::as_const(guard->m_groups))
        guard->m_groupNames.insert(group.integer(str("id")), group.text(str("name")));
    co_return true;
}

QCoro::Task<bool> SiteListPage::loadSitePage(std::optional<int> page)
{
    // Only 1 is told apart. An absent page and any other number both ask for the list's own next
    // page, so a caller cannot jump to page 5.
    if (page == 1) {
        // A fresh list: the selection goes with the rows.
        m_selection.setCheckAll(false);
        const PagedList::Outcome outcome = co_await m_list->reload();
        // No member is used after the co_await, here or below, so this method needs no guard of
        // its own.
        co_return outcome == PagedList::Outcome::Done;
    }
    const PagedList::Outcome outcome = co_await m_list->loadMore();
    // Only a failed or dropped load counts as false; unlike a reload, any other outcome is good
    // enough.
    co_return outcome != PagedList::Outcome::Failed && outcome != PagedList::Outcome::Dropped;
}

QCoro::Task<void> SiteListPage::pollSiteList()
{
    // The timer fires each second regardless of how long a request takes. A tick that finds the
    // previous poll still running is skipped, not queued.
    if (m_list->isPolling())
        co_return;
    if (!isShown()) {
        // A hidden page stops polling by itself, and openPage() starts the timer again.
        m_pollTimer->stop();
        co_return;
    }
    QPointer<SiteListPage> guard(this);
    // The task tab shows its first page as it comes; the others take new
    // sites on top and keep the pages loaded.
    const PagedList::Merge merge = m_arguments.text(str("tap")) == str("task") ? PagedList::Merge::Replace
                                                                                 : PagedList::Merge::OnTop;
    const PagedList::Outcome outcome = co_await m_list->pollFirstPage(merge);
    // The watched sites are re-read only after page 1 came through, so a failed tick ends here and
    // the next one starts over.
    if (!guard || !guard->isShown() || outcome != PagedList::Outcome::Done)
        co_return;
    // Asks by id alone, without tab, group or keyword, so a watched site is still found when it no
    // longer matches the filter. The lambda captures nothing and so does not depend on the page
    // staying alive.
    const PagedList::FetchIds fetchIds = [](const QList<qint64> &ids) {
        SiteSearch watched;
        watched.ids = ids;
        return searchSites(WatchedPerRead, watched);
    };
    co_await guard->m_list->pollWatched(fetchIds, WatchedPerRead);
}

QCoro::Task<void> SiteListPage::showTab(const QString &tap)
{
    // tap is a reference, and the caller's string may be gone after the first suspension, so it is
    // used up before the co_await. The keyword stays in the map and applies to the new tab as
    // well.
    m_arguments.insert(str("tap"), tap);
    // Switches the highlighted tab and the bottom bar at once, without waiting for the rows.
    rebuild();
    QPointer<SiteListPage> guard(this);
    showLoadingToast();
    const bool loaded = co_await loadSitePage(1);
    if (loaded && guard && guard->isShown())
        dismissLoadingToast();
}

QCoro::Task<void> SiteListPage::search()
{
    if (m_searchText.isEmpty()) {
        showInfoToast(str("请输入网站域名或标题"));
        co_return;
    }
    // Typed text joins the filter only here. Typing alone changes m_searchText, so a poll tick in
    // between still asks with the keyword last searched for.
    m_arguments.insert(str("keyword"), m_searchText);
    QPointer<SiteListPage> guard(this);
    showLoadingToast();
    const bool loaded = co_await loadSitePage(1);
    if (loaded && guard && guard->isShown())
        dismissLoadingToast();
}

void SiteListPage::setSelectAll(bool on)
{
    if (m_list->total() == 0) {
        showInfoToast(QStringLiteral("暂无网站，不支持全选。"));
    } else if (!m_list->watched().isEmpty()) {
        // A select-all made before a task began is withdrawn. Sites ticked one by one are kept, as
        // setCheckAll() is not called for them.
        if (m_selection.checkAll())
            m_selection.setCheckAll(false);
        showInfoToast(QStringLiteral("任务执行中 不支持全选"));
    } else {
        m_selection.setCheckAll(on);
    }
    // Runs after a refusal too, which puts the box and its label back to what m_selection holds.
    rebuild();
}

void SiteListPage::setRowTicked(qint64 siteId, bool ticked)
{
    m_selection.setTicked(siteId, ticked);
    // The whole state is redrawn, not just the card, because one tick can change whether the
    // select-all box shows as ticked.
    rebuild();
}

void SiteListPage::openSiteDetail(qint64 siteId)
{
    const std::optional<Map> site = row(siteId);
    if (!site)
        return;
    if (Navigator *nav = Navigator::current())
        nav->push(QStringLiteral("/site/web_detail"), *site);
}

QCoro::Task<void> SiteListPage::chooseSiteGroup(qint64 siteId)
{
    const std::optional<Map> site = row(siteId);
    if (!site)
        co_return;
    QPointer<SiteListPage> guard(this);
    const std::optional<qint64> chosen =
        co_await showSiteGroupChooser(this, siteId, site->integer(str("gid")), m_groups);
    // No choice means the dialog ended without one. The page may also have gone or been hidden in
    // the meantime.
    if (!chosen || !guard || !guard->isShown())
        co_return;
    Map changes;
    changes.insert(str("gid"), *chosen);
    // Only the gid is changed; the card gets the new name through groupName() when it is redrawn.
    guard->updateRow(siteId, changes);
}

namespace {

// "清除" of the tip's confirmation: the overlay, "web.tip.clear" for the one
// site; a refusal keeps the alert open.
QCoro::Task<void> clearTipConfirmed(QPointer<Alert> alert, QPointer<SiteListPage> page, qint64 siteId)
{
    showLoadingToast();
    const Map reply = co_await clearSiteTips(oneSite(siteId));
    if (!ServiceReply::ok(reply)) {
        showInfoToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    if (page && page->isShown()) {
        Map changes;
        changes.insert(str("tip"), QString());
        page->updateRow(siteId, changes);
        // The row is looked up again because the poll may already have taken it out; the total
        // must then not be lowered for it.
        if (page->arguments().text(str("tap")) == str("tip") && page->row(siteId)) {
            // The total first: a row fewer than the total would ask for more.
            page->setTotal(page->total() - 1);
            // With 20 rows of 20, the total is already 19 when the row goes, so the list never
            // stands at 19 of 20.
            page->removeRow(siteId);
        }
    }
    // Checked apart from the page: either can be gone while the other is still there.
    if (alert)
        alert->close();
}

QCoro::Task<void> stopTaskConfirmed(QPointer<SiteListPage> page, qint64 siteId)
{
    // The row goes only after the service has agreed. A refusal leaves the list as it is and shows
    // the service's message.
    const Map reply = co_await stopSiteTasks(oneSite(siteId));
    if (!ServiceReply::ok(reply)) {
        showInfoToast(ServiceReply::message(reply));
        co_return;
    }
    if (page && page->isShown())
        page->removeRow(siteId);
}

} // namespace

QCoro::Task<void> SiteListPage::clearSiteTip(qint64 siteId)
{
    const std::optional<Map> site = row(siteId);
    if (!site)
        co_return;
    const QPointer<SiteListPage> page(this);
    ConfirmDialogOptions options;
    options.desc = site->text(str("tip"));
    options.confirmLabel = str("清除");
    // The handler does not close the alert itself. clearTipConfirmed() does so on success, and
    // takes it as a QPointer because the alert may be dismissed while the request runs.
    const std::function<void(Alert *)> onConfirm = [page, siteId](Alert *alert) {
        clearTipConfirmed(QPointer<Alert>(alert), page, siteId);
    };
    co_await showConfirmDialog(this, onConfirm, str("提示消息"), options);
}

QCoro::Task<void> SiteListPage::stopSiteTask(qint64 siteId)
{
    if (!row(siteId))
        co_return;
    const QPointer<SiteListPage> page(this);
    ConfirmDialogOptions options;
    options.desc = str("是否停止执行当前任务？");
    options.confirmLabel = str("停止任务");
    const std::function<void(Alert *)> onConfirm = [page, siteId](Alert *alert) {
        // Closing the alert may free this handler: its captures first.
        const QPointer<SiteListPage> target = page;
        const qint64 id = siteId;
        // Closed before the request is sent, unlike the tip's confirmation, so a refusal appears
        // as a toast with no alert left behind it.
        alert->close();
        stopTaskConfirmed(target, id);
    };
    co_await showConfirmDialog(this, onConfirm, str("停止任务"), options);
}

QCoro::Task<void> SiteListPage::openTaskPanel(qint64 siteId)
{
    const std::optional<Map> site = row(siteId);
    if (!site)
        co_return;
    // Copied out now, since the row may leave the list while the host is being fetched.
    const qint64 hostId = site->integer(str("host_id"));
    QPointer<SiteListPage> guard(this);
    showLoadingToast();
    const Map reply = co_await getHost(hostId);
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    // Comes before the status check, so the overlay is gone before the info toast below appears.
    dismissLoadingToast();
    const qint64 status = reply.map(str("host")).integer(str("bt_status"));
    // With 0 or -1 the user only gets the notice to wait; any other status goes on to the login
    // dialog.
    if (status == 0 || status == -1) {
        showInfoToast(str("正在安装宝塔，请稍等。"));
        co_return;
    }
    if (guard && guard->isShown())
        co_await showPanelLoginDialog(guard, hostId);
}

QCoro::Task<void> SiteListPage::openSiteHome(qint64 siteId)
{
    const std::optional<Map> site = row(siteId);
    if (!site)
        co_return;
    // value() gives an empty string when there is no entry 1, where direct indexing could fail.
    const QString home = siteUrls(*site).value(1);
    co_await openInBrowser(home);
}

QCoro::Task<void> SiteListPage::openSitePanel(qint64 siteId)
{
    const std::optional<Map> site = row(siteId);
    if (!site)
        co_return;
    // Goes straight to the login dialog, without the host status check that openTaskPanel() makes
    // first.
    co_await showPanelLoginDialog(this, site->integer(str("host_id")));
}

QCoro::Task<void> SiteListPage::exportSitePack(qint64 siteId)
{
    if (!row(siteId))
        co_return;
    QPointer<SiteListPage> guard(this);
    const bool exported = co_await showSitePackExportDialog(this, siteId);
    // The row is checked again after the dialog: a site that left the list meanwhile must not be
    // put on the watch list.
    if (!exported || !guard || !guard->isShown() || !guard->row(siteId))
        co_return;
    // Watching the site makes the following poll ticks re-read it. The message set below is a
    // local notice that stands until such a read brings the service's record.
    guard->watchSite(siteId);
    Map changes;
    changes.insert(str("msg"), str("准备生成站包，导出成功后点击左侧导航栏开始按钮查看本地站包。"));
    guard->updateRow(siteId, changes);
}

QCoro::Task<void> SiteListPage::openSiteAdmin(qint64 siteId)
{
    const std::optional<Map> site = row(siteId);
    if (!site)
        co_return;
    QPointer<SiteListPage> guard(this);
    Map result = co_await showSiteAdminDialog(this, *site);
    // An empty map means there is nothing to apply.
    if (result.isEmpty() || !guard || !guard->isShown())
        co_return;
    // The row as it stands now: the poll may have moved or removed it.
    const std::optional<Map> now = guard->row(siteId);
    if (!now)
        co_return;
    // replaceRow() swaps the whole record, so the host name is carried over from the current row,
    // overriding any the dialog returned.
    result.insert(str("host_name"), now->value(str("host_name")));
    guard->replaceRow(siteId, result);
}

QCoro::Task<void> SiteListPage::editSite(qint64 siteId)
{
    if (!row(siteId))
        co_return;
    QPointer<SiteListPage> guard(this);
    std::optional<Map> saved = co_await showSiteEditDialog(this, siteId);
    if (!saved || !guard || !guard->isShown())
        co_return;
    const std::optional<Map> now = guard->row(siteId);
    if (!now)
        co_return;
    // The change of domain goes on after the dialog closes, so the site is watched and given a
    // local progress message until the poll reads its real state.
    guard->watchSite(siteId);
    saved->insert(str("host_name"), now->value(str("host_name")));
    saved->insert(str("msg"), str("即将替换整站域名"));
    guard->replaceRow(siteId, *saved);
}

QPushButton *SiteListPage::tabButton(const QString &tap) const
{
    return m_tabs.value(tap);
}

QList<SiteCard *> SiteListPage::cards() const
{
    return m_view->cards();
}

SiteCard *SiteListPage::card(qint64 siteId) const
{
    return m_view->card(siteId);
}

QWidget *SiteListPage::bottomLink(const QString &label) const
{
    return m_bottomLinks.value(label);
}

void SiteListPage::cardChanged(qint64 siteId)
{
    // Tabs, count line and bottom bar do not depend on a single row's content, so they are left
    // alone.
    m_view->rowChanged(siteId);
}

void SiteListPage::rebuild()
{
    const QString tap = m_arguments.text(QStringLiteral("tap"));
    for (auto it = m_tabs.cbegin(); it != m_tabs.cend(); ++it) {
        // On the first pass the property is not yet set and each button is styled. After that a
        // tab change restyles just the two buttons involved.
        const bool selected = it.key() == tap;
        // Styles are costly to apply: only when the selection changed.
        if (it.value()->property("selectedTab").isValid() && it.value()->property("selectedTab").toBool() == selected)
            continue;
        it.value()->setProperty("selectedTab", selected);
        it.value()->setStyleSheet(
            selected ? QStringLiteral("QPushButton { background-color: %1; color: #FFFFFF; border: 1px solid %1;"
                                      " padding: 0px 16px; min-height: 30px; max-height: 30px; font-size: 14px; border-radius: 0px; }")
                           .arg(Theme::Accent.name())
                     : QStringLiteral("QPushButton { background-color: #FFFFFF; color: %1; border: 1px solid %2;"
                                      " padding: 0px 16px; min-height: 30px; max-height: 30px; font-size: 14px; border-radius: 0px; }")
                           .arg(Theme::Text.name(), Theme::LightGrey.name()));
        it.value()->setAccessibleDescription(selected ? QStringLiteral("已选中") : QString());
    }
    // Loaded rows first, then the filter's total: 20 rows of 57 matching sites read as 20/57.
    m_countLabel->setText(QStringLiteral("共发现 %1/%2 个网站").arg(m_list->size()).arg(m_list->total()));
    m_countLabel->setAccessibleName(m_countLabel->text());

    if (m_list->isEmpty()) {
        QString text;
        for (const TabSpec &t : Tabs) {
            if (tap == QLatin1String(t.tap))
                text = QString::fromUtf8(t.empty);
        }
        // Reached when "tap" names none of the tabs.
        if (text.isEmpty())
            text = QString::fromUtf8(Tabs[0].empty);
        // The view is made anew only when its text differs, so repeated rebuilds of an empty list
        // do not recreate it. On the first pass the pointer is null, and deleting null does
        // nothing.
        if (!m_emptyView || m_emptyView->titleLabel()->text() != text) {
            delete m_emptyView;
            m_emptyView = new EmptyStateView(text, {}, m_emptyHolder);
            m_emptyHolder->layout()->addWidget(m_emptyView);
        }
        m_stack->setCurrentWidget(m_emptyHolder);
    } else {
        m_stack->setCurrentWidget(m_view);
    }
    m_view->rowsChanged();
    rebuildBottomBar();
}

void SiteListPage::rebuildBottomBar()
{
    const QString tap = m_arguments.text(QStringLiteral("tap"));
    const bool taskBar = tap == QLatin1String("task");
    // A "tap" other than "task" or "tip" gets the bar of the installed tab, so the bar is never
    // left without a kind.
    const QString kind = taskBar ? QStringLiteral("task") : (tap == QLatin1String("tip") ? tap : QStringLiteral("installed"));
    // The widgets are replaced only when the kind of bar changes. m_bottomTap starts empty, so the
    // first call always builds them.
    if (kind != m_bottomTap) {
        m_bottomTap = kind;
        QLayout *row = m_bottom->layout();
        while (QLayoutItem *item = row->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                // Hidden at once because deleteLater() waits for the event loop; deleting directly
                // could destroy a widget that is still handling an event.
                w->hide();
                w->deleteLater();
            }
            // takeAt() hands the item over to the caller, and deleting it does not delete its
            // widget.
            delete item;
        }
        // The old widgets are on their way out, so bottomLink() and the select-all code below must
        // not find them any more.
        m_bottomLinks.clear();
        m_selectAll = nullptr;
        m_selectAllLabel = nullptr;
        // Valid because the constructor gave m_bottom a QHBoxLayout; addStretch() needs the box
        // type.
        auto *bottomRow = static_cast<QHBoxLayout *>(row);
        const auto addLink = [this, bottomRow](uint code, const QString &label, const QString &tooltip,
                                               std::function<void()> action) {
            IconSpec icon;
            icon.code = code;
            icon.size = 18;
            icon.color = Theme::Grey;
            auto *text = new QLabel(label);
            text->setStyleSheet(QStringLiteral("color: #212121; font-size: 14px;"));
            IconLinkOptions options;
            options.gap = 2;
            options.tooltip = tooltip;
            QWidget *link = iconLabelLink(icon, [action] {
                if (action)
                    action();
            }, text, options);
            link->setParent(m_bottom);
            bottomRow->addWidget(link);
            // The label is the key, so two links of the same bar must not share one.
            m_bottomLinks.insert(label, link);
        };
        // The task bar acts on all tasks and has no select-all box, so m_selectAll stays null
        // there.
        if (taskBar) {
            addLink(StopIcon, QStringLiteral("全部停止"), QString(), [this] { stopAllSiteTasks(this); });
        } else {
            CheckboxOptions selectAll;
            selectAll.onChanged = [this](bool on) { setSelectAll(on); };
            // A refused change flips the tick back to what the page holds.
            selectAll.guard = [this](bool on) -> QCoro::Task<QVariant> {
                co_return on != m_selection.showsAllTicked() ? QVariant(true) : QVariant();
            };
            m_selectAll = new LabeledCheckbox(selectAll, m_bottom);
            bottomRow->addWidget(m_selectAll);
            m_selectAllLabel = new QLabel(QStringLiteral("全选"), m_bottom);
            m_selectAllLabel->setObjectName(QStringLiteral("selectAllLabel"));
            m_selectAllLabel->setStyleSheet(QStringLiteral("color: #212121; font-size: 14px;"));
            bottomRow->addWidget(m_selectAllLabel);
            addLink(DeleteIcon, QStringLiteral("删除"), QString(), [this] { deleteSelectedSites(this); });
            addLink(TdkIcon, QStringLiteral("设置TDK"), QStringLiteral("设置TDK"), [this] { openSiteTdkPage(this); });
            addLink(SqlIcon, QStringLiteral("执行SQL"), QStringLiteral("批量执行sql"), [this] { openSiteSqlPage(this); });
            addLink(CodeIcon, QStringLiteral("广告代码"), QStringLiteral("插入广告或代码"),
                    [this] { insertCodeIntoSelection(this); });
            addLink(SslIcon, QStringLiteral("SSL证书"), QStringLiteral("开通https访问"),
                    [this] { applySslToSelection(this); });
            if (kind == QLatin1String("tip"))
                addLink(ClearIcon, QStringLiteral("清除消息"), QString(), [this] { clearSelectedTips(this); });
        }
        bottomRow->addStretch(1);
    }
    // Runs on every call, not just after the bar was built, since ticks change far more often than
    // tabs. The null check covers the task bar.
    if (m_selectAll) {
        const bool allTicked = m_selection.showsAllTicked();
        m_selectAll->rebuild(allTicked);
        m_selectAllLabel->setText(allTicked ? QStringLiteral("取消全选") : QStringLiteral("全选"));
        m_selectAll->box()->setAccessibleName(m_selectAllLabel->text());
    }
}

void returnToSiteList(SiteListPage *page, const QString &tab)
{
    if (!page)
        return;
    // Written even when the page is hidden, so its map names the new tab in any case. Title, group
    // and keyword stay in the map and go along with it.
    page->arguments().insert(QStringLiteral("tap"), tab);
    // A copy, because replacing the stack may destroy the page together with its map while the
    // navigation still uses the argument.
    const Map arguments = page->arguments();
    dismissLoadingToast();
    if (page->isShown()) {
        if (Navigator *nav = Navigator::current())
            nav->replaceAll(QStringLiteral("/site/web"), arguments);
    }
}
