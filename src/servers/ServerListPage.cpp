/*
 * Shows the servers as cards and runs the actions started from them, from search and editing to
 * deletion and the panel dialogs. m_hosts holds the rows and m_selection the ticks; rebuild()
 * brings the widgets up to date and has to follow a change to either that should be seen. Cards
 * hand back a server id, and handlers look the row up by it, since positions can shift during a
 * wait. The longer actions are coroutines that hold a QPointer to the page and test it before
 * touching the page again.
 */
#include "servers/ServerListPage.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "controls/list/ListPageBody.h"
#include "controls/list/PagedList.h"
#include "servers/AntiBruteForceDialog.h"
#include "servers/HostApi.h"
#include "servers/PanelLoginDialog.h"
#include "servers/ServerCardList.h"
#include "servers/ServerFormDialog.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr uint KeyIcon = 0xE0DA;
constexpr uint AddIcon = 0xF537;
constexpr uint DeleteIcon = 0xF697;
constexpr int SearchFieldWidth = 200;
// Used twice, as the bar's height and as the bottom margin of the card column, so changing it
// moves both together.
constexpr int BottomBarHeight = 50;

bool isInstalling(const Map &row)
{
    // Both 0 and -1 count as still installing; any other status, 1 for example, lets the panel
    // actions go ahead with the row as listed.
    const qint64 status = row.integer(QStringLiteral("bt_status"));
    return status == 0 || status == -1;
}

} // namespace

ServerListPage::ServerListPage(QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("serverListPage"));

    m_hosts = new PagedList(QStringLiteral("host_list"), 0, this);
    m_hosts->setTotalKey(QString());
    // A failed search leaves the servers shown before.
    m_hosts->setKeepRowsUntilReply(true);
    // Reads m_query at the moment of the fetch, so callers set it before reload(). The page number
    // is ignored. m_keyword is separate: it follows the typing and becomes the query only when
    // search() copies it.
    m_hosts->setFetch([this](int) { return searchHosts(m_query); });

    // Header: the search field with its button, "密钥", "新增".
    auto *searchBox = new SearchBox(QStringLiteral("搜索服务器IP、别名..."), QString(),
                                    [this](const QString &text) { m_keyword = text; }, [this] { search(); },
                                    nullptr, SearchBox::IconPlace::Beside, SearchFieldWidth);
    m_searchField = searchBox->field();

    IconSpec keyIcon;
    keyIcon.code = KeyIcon;
    keyIcon.size = 18;
    keyIcon.color = Theme::Primary;
    IconLinkOptions keyOptions;
    keyOptions.tooltip = QStringLiteral("RSA密钥");
    auto *keyLabel = new QLabel(QStringLiteral("密钥"));
    keyLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(Theme::Primary.name()));
    QWidget *keyLink = iconLabelLink(keyIcon, [] {
        if (Navigator *nav = Navigator::current())
            nav->push(QStringLiteral("/site/rsa"));
    }, keyLabel, keyOptions);

    QPushButton *add = primaryButton(QStringLiteral("新增"), [this] { addServer(); });
    add->setToolTip(QStringLiteral("添加服务器"));
    IconSpec addIcon;
    addIcon.code = AddIcon;
    addIcon.color = Theme::Surface;
    add->setIcon(glyphIcon(addIcon));
    add->setIconSize(QSize(18, 18));

    // Body: the count line over the cards, or the empty state.
    ServerCardActions actions;
    actions.onTicked = [this](qint64 id, bool ticked) { setRowTicked(id, ticked); };
    actions.onPanel = [this](qint64 id) { openHostPanel(id); };
    actions.onAntiBruteForce = [this](qint64 id) { openHostAntiBruteForce(id); };
    actions.onEdit = [this](qint64 id) { editServer(id); };
    actions.onDelete = [this](qint64 id) { deleteServer(id); };
    actions.onTap = [this](qint64 id) { openSites(id); };
    // m_list does not exist yet at this point; the lambda reads it through this when a card calls
    // it, by which time the constructor has created it.
    actions.onHover = [this](bool scrolling) {
        m_list->setScrollingEnabled(scrolling);
    };
    m_stack = new QStackedWidget;
    auto *listPage = new QWidget;
    auto *listColumn = new QVBoxLayout(listPage);
    // The bottom bar lies over the body: the cards end above it.
    listColumn->setContentsMargins(15, 5, 15, BottomBarHeight);
    listColumn->setSpacing(5);
    m_countLabel = new QLabel;
    m_countLabel->setObjectName(QStringLiteral("serverCount"));
    m_countLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_countLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(Theme::TextGrey.name()));
    listColumn->addWidget(m_countLabel);
    m_list = new ServerCardList(actions, listPage);
    listColumn->addWidget(m_list, 1);
    // The order of these two pages matters: rebuild() selects index 0 for the cards and 1 for the
    // empty state.
    m_stack->addWidget(listPage);
    m_stack->addWidget(new EmptyStateView(QStringLiteral("您还没有添加服务器"),
                                          QStringLiteral("请点击右上角的\"+\"，添加服务器！")));

    // Bottom bar: select all, its label, delete the selection.
    auto *bottom = new QWidget;
    bottom->setObjectName(QStringLiteral("serverBottomBar"));
    bottom->setFixedHeight(BottomBarHeight);
    bottom->setAttribute(Qt::WA_StyledBackground);
    bottom->setStyleSheet(QStringLiteral("#serverBottomBar { background-color: #FFFFFF; border-top: 1px solid %1; }")
                              .arg(Theme::LightGrey.name()));
    auto *bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(15, 0, 15, 0);
    bottomRow->setSpacing(6);
    CheckboxOptions selectAll;
    selectAll.guard = [this](bool) -> QCoro::Task<QVariant> {
        if (m_hosts->isEmpty()) {
            showInfoToast(str("暂无服务器，不支持全选。"));
            co_return QVariant(true);
        }
        co_return QVariant();
    };
    // Without rows the guard refuses the change and the tick flips back.
    selectAll.onChanged = [this](bool on) {
        if (!m_hosts->isEmpty())
            setSelectAll(on);
    };
    m_selectAll = new LabeledCheckbox(selectAll, bottom);
    m_selectAll->box()->setAccessibleName(QStringLiteral("全选"));
    bottomRow->addWidget(m_selectAll);
    m_selectAllLabel = new QLabel(QStringLiteral("全选"), bottom);
    m_selectAllLabel->setObjectName(QStringLiteral("selectAllLabel"));
    m_selectAllLabel->setStyleSheet(QStringLiteral("color: #212121; font-size: 14px;"));
    bottomRow->addWidget(m_selectAllLabel);
    bottomRow->addSpacing(12);
    IconSpec deleteIcon;
    deleteIcon.code = DeleteIcon;
    deleteIcon.size = 18;
    deleteIcon.color = Theme::Grey;
    auto *deleteLabel = new QLabel(QStringLiteral("删除"));
    deleteLabel->setStyleSheet(QStringLiteral("color: #212121; font-size: 14px;"));
    QWidget *deleteLink = iconLabelLink(deleteIcon, [this] { deleteSelectedHosts(); }, deleteLabel);
    deleteLink->setParent(bottom);
    bottomRow->addWidget(deleteLink);
    bottomRow->addStretch(1);

    PageFrameOptions options;
    options.body = m_stack;
    options.title = QStringLiteral("服务器");
    options.actions = {searchBox, keyLink, add};
    options.bottomBar = bottom;
    options.hideBackButton = true;
    m_frame = PageFrame::fill(this, std::move(options));
    // Comes last, because it writes to the count label, the stack, the card list and the
    // select-all widgets, all of which have to exist.
    rebuild();
}

void ServerListPage::opened()
{
    loadUnderOverlay(this, [this] { return loadHosts(); }, [this] { rebuild(); });
}

const QList<Map> &ServerListPage::rows() const
{
    return m_hosts->rows();
}

QCoro::Task<bool> ServerListPage::loadHosts()
{
    // Drops an earlier search, so this load asks for the full list. m_keyword is left alone and
    // can be searched again.
    m_query.clear();
    const PagedList::Outcome outcome = co_await m_hosts->reload();
    co_return outcome == PagedList::Outcome::Done;
}

QCoro::Task<void> ServerListPage::search()
{
    if (m_keyword.isEmpty()) {
        showInfoToast(str("请输入服务器IP或别名"));
        co_return;
    }
    QPointer<ServerListPage> guard(this);
    m_query = m_keyword;
    showLoadingToast();
    const PagedList::Outcome outcome = co_await m_hosts->reload();
    if (outcome != PagedList::Outcome::Done)
        co_return;
    // Comes before the page check, so the toast goes away even when the page was closed during the
    // search.
    dismissLoadingToast();
    if (!guard || !guard->isShown())
        co_return;
    guard->rebuild();
}

QCoro::Task<void> ServerListPage::addServer()
{
    QPointer<ServerListPage> guard(this);
    const std::optional<Map> saved = co_await showServerFormDialog(this);
    if (!saved || !guard || !guard->isShown())
        co_return;
    // The saved record goes to the top without a reload, so it is listed even if the current
    // search would not match it: 3 rows become 4, with the new one at index 0.
    guard->m_hosts->insert(0, *saved);
    guard->rebuild();
}

QCoro::Task<void> ServerListPage::editServer(qint64 hostId)
{
    // Good only until the first co_await; afterwards the row is addressed by hostId, because an
    // insert or removal may have moved it.
    const int index = indexOf(hostId);
    if (index < 0)
        co_return;
    QPointer<ServerListPage> guard(this);
    // The form edits a copy: a cancelled or refused edit leaves the row as the service holds it.
    const std::optional<Map> values = m_hosts->at(index);
    const std::optional<Map> saved = co_await showServerFormDialog(this, values);
    if (!saved || !guard || !guard->isShown())
        co_return;
    if (guard->m_hosts->replace(hostId, *saved))
        guard->rebuild();
}

QCoro::Task<void> ServerListPage::deleteServer(qint64 hostId)
{
    const int index = indexOf(hostId);
    if (index < 0)
        co_return;
    QPointer<ServerListPage> guard(this);
    const QString subject = str("服务器") + titleOf(m_hosts->at(index)) + str("及网站");
    // The callback sets this local by reference. That works because the coroutine frame keeps it
    // alive while the dialog is awaited.
    bool confirmed = false;
    const std::function<void()> onConfirmed = [&confirmed] { confirmed = true; };
    co_await showPermanentDeleteDialog(this, onConfirmed, subject);
    // Only existence is asked here: a confirmed deletion goes ahead even if the page is no longer
    // shown.
    if (!confirmed || !guard)
        co_return;
    const Map reply = co_await deleteHost(hostId);
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    if (!guard || !guard->isShown())
        co_return;
    // Removed by id: rows may have moved while the request ran.
    guard->m_hosts->remove(hostId);
    guard->rebuild();
}

QCoro::Task<void> ServerListPage::deleteSelectedHosts()
{
    if (m_selection.isEmpty()) {
        showInfoToast(str("请勾选需要删除的服务器"));
        co_return;
    }
    QPointer<ServerListPage> guard(this);
    bool confirmed = false;
    const std::function<void()> onConfirmed = [&confirmed] { confirmed = true; };
    co_await showPermanentDeleteDialog(this, onConfirmed, str("所选服务器及网站"));
    if (!confirmed || !guard)
        co_return;
    // The rows and the selection as they stand at the confirmation.
    QList<qint64> ids;
    // Ids are gathered first because the loop below removes rows, which must not happen while
    // rows() is being walked. A ticked id without a loaded row is left out.
    for (const Map &row : guard->m_hosts->rows()) {
        const qint64 id = row.integer(str("id"));
        if (guard->m_selection.isSelected(id))
            ids.append(id);
    }
    // One request at a time, stopping at the first failure. With ids 4, 7 and 9 and a refusal for
    // 7, server 4 is gone from the list, 7 and 9 remain, and no request was sent for 9.
    for (const qint64 id : ids) {
        const Map reply = co_await deleteHost(id);
        if (!ServiceReply::ok(reply)) {
            showErrorToast(ServiceReply::message(reply));
            co_return;
        }
        if (!guard)
            co_return;
        // Removed straight after its own reply, so the list is right at whatever point the loop
        // ends. A hidden page keeps deleting and only skips the redraw.
        guard->m_hosts->remove(id);
        if (guard->isShown())
            guard->rebuild();
    }
}

QCoro::Task<std::optional<Map>> ServerListPage::installedRecord(qint64 hostId)
{
    const int index = indexOf(hostId);
    if (index < 0)
        co_return std::nullopt;
    const Map row = m_hosts->at(index);
    // An installed server is answered from the list without a request. For one listed as
    // installing, the service is asked again, since the installation may have finished after the
    // list was loaded.
    if (!isInstalling(row))
        co_return row;
    showLoadingToast();
    const Map reply = co_await getHost(hostId);
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return std::nullopt;
    }
    dismissLoadingToast();
    const Map fresh = reply.map(str("host"));
    // Still installing ends in nullopt, just like a missing row or a failed request, so callers
    // need a single test. The fresh record goes to the caller only.
    if (isInstalling(fresh)) {
        showInfoToast(str("正在安装，请稍等。"));
        co_return std::nullopt;
    }
    co_return fresh;
}

QCoro::Task<void> ServerListPage::openHostPanel(qint64 hostId)
{
    QPointer<ServerListPage> guard(this);
    const std::optional<Map> record = co_await installedRecord(hostId);
    if (!record || !guard || !guard->isShown())
        co_return;
    co_await showPanelLoginDialog(guard, record->integer(str("id"), hostId));
}

QCoro::Task<void> ServerListPage::openHostAntiBruteForce(qint64 hostId)
{
    QPointer<ServerListPage> guard(this);
    const std::optional<Map> record = co_await installedRecord(hostId);
    if (!record || !guard || !guard->isShown())
        co_return;
    const std::optional<Map> accepted = co_await showAntiBruteForceDialog(guard, *record);
    // No isShown() test: what follows changes data only and draws nothing.
    if (!accepted || !guard)
        co_return;
    // What the service accepted is what it now holds for the server.
    const Map *row = guard->m_hosts->find(hostId);
    if (!row)
        co_return;
    // Starts from the row's present config because the whole map is written back: another key next
    // to "fail2Ban" survives, while "fail2Ban" itself is overwritten.
    Map config = row->map(str("config"));
    config.insert(str("fail2Ban"), QVariant::fromValue(*accepted));
    Map changes;
    changes.insert(str("config"), QVariant::fromValue(config));
    guard->m_hosts->update(hostId, changes);
}

void ServerListPage::openSites(qint64 hostId)
{
    const int index = indexOf(hostId);
    Navigator *nav = Navigator::current();
    if (index < 0 || !nav)
        return;
    Map argument;
    argument.insert(QStringLiteral("host_id"), hostId);
    argument.insert(QStringLiteral("title"), titleOf(m_hosts->at(index)));
    nav->push(QStringLiteral("/site/web"), argument);
}

void ServerListPage::setRowTicked(qint64 hostId, bool ticked)
{
    m_selection.setTicked(hostId, ticked);
    // Redraws the page and not just the card, because one tick can also change the select-all box
    // and its label.
    rebuild();
}

void ServerListPage::setSelectAll(bool on)
{
    m_selection.setCheckAll(on);
    rebuild();
}

QList<ServerCard *> ServerListPage::cards() const
{
    return m_list->cards();
}

QString ServerListPage::titleOf(const Map &row)
{
    // The alias wins when there is one: alias "web" gives "web", an empty alias gives the text in
    // "name".
    const QString alias = row.text(QStringLiteral("alias"));
    return alias.isEmpty() ? row.text(QStringLiteral("name")) : alias;
}

int ServerListPage::indexOf(qint64 hostId) const
{
    return m_hosts->indexOf(hostId);
}

void ServerListPage::rebuild()
{
    m_countLabel->setText(QStringLiteral("共发现 %1 台服务器").arg(m_hosts->size()));
    m_countLabel->setAccessibleName(m_countLabel->text());
    m_stack->setCurrentIndex(m_hosts->isEmpty() ? 1 : 0);
    // The predicate is asked by id, so ticks stay with their server when rows are inserted,
    // removed or replaced.
    m_list->setRows(m_hosts->rows(), [this](qint64 id) { return m_selection.isSelected(id); });
    // Taken once so that box, label and accessible name agree. When everything is ticked the label
    // turns to "取消全选", since the next press switches the selection off.
    const bool allTicked = m_selection.showsAllTicked();
    m_selectAll->rebuild(allTicked);
    m_selectAllLabel->setText(allTicked ? QStringLiteral("取消全选") : QStringLiteral("全选"));
    m_selectAll->box()->setAccessibleName(m_selectAllLabel->text());
}
