/*
 * Lets the user pick a server, lists the sites found on it and imports one or all of them.
 * opened() loads the servers, a tap on a server tile runs chooseServer(), and search() repeats
 * that query with the typed text. They store what they get in m_servers, m_selected and
 * m_panelSites and call rebuild(), which derives the tiles from these three. Single imports and
 * the full run share importAndTell(). Replies can arrive after the dialog is gone, so code behind
 * a suspension reaches it through a QPointer.
 */
#include "sites/tools/SiteImportDialog.h"

#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "servers/HostApi.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "sites/tools/SiteToolsApi.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace {

constexpr int ContentWidth = 630;
constexpr int ContentHeight = 370;
constexpr int ColumnGap = 20;
constexpr int SearchFieldWidth = 180;
constexpr int TileSpacing = 8;
constexpr uint SearchIcon = 0xE8B6;
constexpr uint ImportIcon = 0xE2C4;
constexpr qreal SelectedBorder = 2;
const QColor PanelGrey{0xF5, 0xF5, 0xF5};

// Hands the layout of the scrolled content back through list. The stretch at its end keeps a short
// list at the top; later insertions have to go in front of it.
QScrollArea *tileScroll(QVBoxLayout **list, const QString &name, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    *list = new QVBoxLayout(content);
    (*list)->setContentsMargins(0, 0, 0, 0);
    (*list)->setSpacing(TileSpacing);
    (*list)->addStretch(1);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// Replaces the tiles of a list (the stretch at its end stays).
void fillList(QVBoxLayout *list, QList<QWidget *> *tiles, const QList<QWidget *> &next)
{
    for (QWidget *tile : std::as_const(*tiles)) {
        list->removeWidget(tile);
        tile->hide();
        // Deletion waits for the event loop, so a tile is not destroyed under a handler of its own
        // that is still running. Hiding it first takes it out of sight without that delay.
        tile->deleteLater();
    }
    *tiles = next;
    // Counting from 0 puts the new tiles in order ahead of whatever the layout still holds, so the
    // stretch stays behind them.
    for (int i = 0; i < next.size(); ++i) {
        list->insertWidget(i, next.at(i));
        next.at(i)->show();
    }
}

QString serverTitle(const Map &host)
{
    // A host with an empty alias and the name "web1" is titled "web1"; with the alias "Shop" it is
    // titled "Shop".
    const QString alias = host.text(QStringLiteral("alias"));
    return alias.isEmpty() ? host.text(QStringLiteral("name")) : alias;
}

// Imports one panel site and says how it went: the success toast with the
// site's name, or the reply's message in the information toast. Gives back
// that message when the service refused the site.
QCoro::Task<std::optional<QString>> importAndTell(qint64 hostId, Map panelSite)
{
    // Read before the suspension and kept in the coroutine's frame. panelSite comes by value for
    // the same reason: the caller's map need not outlive the request.
    const QString name = panelSite.text(str("name"));
    const Map reply = co_await importSite(hostId, panelSite.integer(str("id")), name, panelSite.text(str("path")));
    if (!ServiceReply::ok(reply)) {
        const QString message = ServiceReply::message(reply);
        showInfoToast(message);
        co_return message;
    }
    showSuccessToast(name + str("导入成功"));
    co_return std::nullopt;
}

// How a run of "全部导入" ended when the service refused some of its sites:
// the counts, then each refused site with the service's message.
QString importSummary(int imported, const QStringList &refusals)
{
    constexpr int ShownRefusals = 5;
    QStringList lines{QStringLiteral("导入完成：成功%1个，失败%2个").arg(imported).arg(refusals.size())};
    // Seven refusals give the line of counts, five sites and a line of dots; exactly five give no
    // dots. The counts cover all refusals, listed or not.
    lines += refusals.mid(0, ShownRefusals);
    if (refusals.size() > ShownRefusals)
        lines.append(QStringLiteral("……"));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

SiteImportDialog::SiteImportDialog(QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("siteImportDialog"));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QHBoxLayout *title = dialogTitleRow(this, QStringLiteral("从服务器导入网站"), QStringLiteral("siteImportTitle"));

    AppTextFieldOptions searchOptions;
    searchOptions.hint = QStringLiteral("搜索网站域名、标题...");
    searchOptions.contentPadding = QMargins(10, 6, 10, 6);
    // Typing just updates m_search and sends nothing. search() and a confirmed full import read
    // the text from there.
    searchOptions.onChanged = [this](const QString &text) { m_search = text; };
    m_searchField = new AppTextField(searchOptions, this);
    m_searchField->setObjectName(QStringLiteral("siteImportSearch"));
    m_searchField->setFixedWidth(SearchFieldWidth);
    IconSpec searchIcon;
    searchIcon.code = SearchIcon;
    searchIcon.size = 20;
    searchIcon.color = Theme::Grey;
    IconButtonOptions searchButtonOptions;
    searchButtonOptions.tooltip = QStringLiteral("搜索");
    m_searchButton = iconActionButton(searchIcon, [this] { search(); }, searchButtonOptions);
    m_searchButton->setParent(this);
    m_searchButton->setObjectName(QStringLiteral("siteImportSearchButton"));

    IconSpec importIcon;
    importIcon.code = ImportIcon;
    importIcon.size = 18;
    importIcon.color = Theme::Primary;
    auto *importLabel = new QLabel(QStringLiteral("全部导入"));
    importLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(Theme::Primary.name()));
    IconLinkOptions importOptions;
    importOptions.gap = 2;
    importOptions.padding = QMargins(6, 4, 6, 4);
    m_importAll = iconLabelLink(importIcon, [this] { importAll(); }, importLabel, importOptions);
    m_importAll->setParent(this);
    m_importAll->setObjectName(QStringLiteral("siteImportAll"));

    // Spacings count as layout items too, so the indexes run on without a gap: field, button, 10
    // pixels, link, 6 pixels. Whatever the title row already held from index 1 on moves behind
    // them.
    title->insertWidget(1, m_searchField, 0, Qt::AlignVCenter);
    title->insertWidget(2, m_searchButton, 0, Qt::AlignVCenter);
    title->insertSpacing(3, 10);
    title->insertWidget(4, m_importAll, 0, Qt::AlignVCenter);
    title->insertSpacing(5, 6);
    outer->addLayout(title);

    auto *body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(dialogContentPadding);
    outer->addWidget(body);
    m_content = new QWidget(body);
    m_content->setObjectName(QStringLiteral("siteImportContent"));
    // The fixed size keeps the dialog from jumping when rebuild() switches between the hint for no
    // servers and the two columns.
    m_content->setFixedSize(ContentWidth, ContentHeight);
    bodyLayout->addWidget(m_content);
    auto *contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);

    m_noServers = new EmptyStateView(QStringLiteral("请先添加服务器"), {}, m_content);
    m_noServers->setObjectName(QStringLiteral("siteImportNoServers"));
    contentLayout->addWidget(m_noServers);

    m_columns = new QWidget(m_content);
    auto *columns = new QHBoxLayout(m_columns);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(ColumnGap);
    contentLayout->addWidget(m_columns);

    auto *left = new QFrame(m_columns);
    left->setObjectName(QStringLiteral("siteImportServerPanel"));
    left->setStyleSheet(QStringLiteral("#siteImportServerPanel { background: %1; border-radius: 4px; }")
                            .arg(PanelGrey.name()));
    // Integer division: (630 - 20) / 3 gives 203 pixels. The right column has the stretch and gets
    // the remaining 407.
    left->setFixedWidth((ContentWidth - ColumnGap) / 3);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(8, 8, 8, 8);
    m_serverScroll = tileScroll(&m_serverList, QStringLiteral("siteImportServers"), left);
    leftLayout->addWidget(m_serverScroll);
    columns->addWidget(left);

    auto *right = new QWidget(m_columns);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    m_siteScroll = tileScroll(&m_siteList, QStringLiteral("siteImportSites"), right);
    rightLayout->addWidget(m_siteScroll);
    columns->addWidget(right, 1);

    // No server is loaded or chosen yet, so this first pass hides the search controls and the
    // columns and shows the hint to add a server. The widgets it touches must all exist by now.
    rebuild();
}

void SiteImportDialog::opened()
{
    loadServers();
}

EmptyStateView *SiteImportDialog::emptyView() const
{
    // isVisibleTo() asks whether the view would show if m_content did, so the answer holds even
    // while the dialog itself is not on screen. A hidden m_columns also rules out m_noSites, which
    // lies inside it.
    if (m_noServers->isVisibleTo(m_content))
        return m_noServers;
    if (m_noSites && m_noSites->isVisibleTo(m_content))
        return m_noSites;
    return nullptr;
}

QCoro::Task<void> SiteImportDialog::loadServers()
{
    QPointer<SiteImportDialog> guard(this);
    showLoadingToast();
    const Map reply = co_await searchHosts();
    if (!guard || !guard->isShown())
        co_return;
    // After a failure m_servers keeps what it had and the tiles are still rebuilt. The closing
    // dismissal is left to the success case, where no error toast has been shown.
    const bool loaded = ServiceReply::ok(reply);
    if (loaded)
        guard->m_servers = mapsOf(reply.list(str("host_list")));
    else
        showErrorToast(ServiceReply::message(reply));
    guard->rebuild();
    if (loaded)
        dismissLoadingToast();
}

// host comes by value because rebuild() discards the tile whose tap handler holds the original,
// and the coroutine still needs the record after its suspension.
QCoro::Task<void> SiteImportDialog::chooseServer(Map host)
{
    QPointer<SiteImportDialog> guard(this);
    showLoadingToast();
    const Map reply = co_await searchHostSites(host.integer(str("id")), 1);
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    guard->m_panelSites = mapsOf(reply.list(str("web_list")));
    dismissLoadingToast();
    // Set together with the new m_panelSites and not before the request, so the highlighted server
    // is the one whose sites are listed. A refused request leaves both as they were.
    guard->m_selected = host;
    guard->rebuild();
}

QCoro::Task<void> SiteImportDialog::search()
{
    if (m_selected.isEmpty())
        co_return;
    QPointer<SiteImportDialog> guard(this);
    showLoadingToast();
    // The column lists page 1 of the matches. runImportAll() fetches its pages itself and does not
    // go through m_panelSites.
    const Map reply = co_await searchHostSites(m_selected.integer(str("id")), 1, m_search);
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    guard->m_panelSites = mapsOf(reply.list(str("web_list")));
    dismissLoadingToast();
    guard->rebuild();
}

QCoro::Task<void> SiteImportDialog::importOne(Map panelSite)
{
    QPointer<SiteImportDialog> guard(this);
    // The server is the one whose sites the tile belongs to.
    const qint64 hostId = m_selected.integer(str("id"));
    ConfirmDialogOptions options;
    options.desc = str("即将从服务器导入网站：") + panelSite.text(str("name")) + str("。");
    // The callback holds copies of the id and the record and no pointer to this dialog, so a
    // confirmed import can finish after the dialog has closed.
    std::function<void(Alert *)> onConfirm = [hostId, panelSite](Alert *alert) {
        alert->close();
        showLoadingToast();
        importAndTell(hostId, panelSite);
    };
    co_await showConfirmDialog(this, onConfirm, str("导入网站"), options);
}

QCoro::Task<void> SiteImportDialog::importAll()
{
    if (m_importingAll)
        co_return;
    if (m_selected.isEmpty()) {
        showInfoToast(str("请先选择左侧的服务器"));
        co_return;
    }
    QPointer<SiteImportDialog> guard(this);
    ConfirmDialogOptions options;
    options.desc = str("将自动扫描并导入服务器所有可导入的站点。");
    // The conditions are tested again on confirmation, as the question may have stood open for a
    // while: the dialog can be gone by then, or a run confirmed elsewhere can have begun.
    std::function<void(Alert *)> onConfirm = [guard](Alert *alert) {
        alert->close();
        if (!guard || guard->m_importingAll || guard->m_selected.isEmpty())
            return;
        // The server and the text of this moment hold for the whole run.
        guard->runImportAll(guard->m_selected.integer(QStringLiteral("id")), guard->m_search);
    };
    co_await showConfirmDialog(this, onConfirm, str("导入所有网站"), options);
}

QCoro::Task<void> SiteImportDialog::runImportAll(qint64 hostId, QString keyword)
{
    // The run goes on when the dialog closes meanwhile: after the first
    // suspension only the guard may reach the dialog.
    QPointer<SiteImportDialog> guard(this);
    // Set before the first suspension, so no second run can start while this one waits. Both ways
    // out clear it if the dialog still exists, even when it is no longer shown.
    m_importingAll = true;
    showLoadingToast(str("准备导入所有站点"));
    int imported = 0;
    QStringList refusals;
    for (int page = 1;; ++page) {
        const Map reply = co_await searchHostSites(hostId, page, keyword);
        // A page that cannot be fetched ends the run, because without it the end of the list is
        // unknown. Sites imported up to here stay imported.
        if (!ServiceReply::ok(reply)) {
            showErrorToast(ServiceReply::message(reply));
            if (guard)
                guard->m_importingAll = false;
            co_return;
        }
        const QList<Map> sites = mapsOf(reply.list(str("web_list")));
        // One site after another, each awaited before the next begins. The reference stays valid
        // across the suspensions because sites lives in the coroutine's frame.
        for (const Map &site : sites) {
            // A refused site does not stop the run. Its message is kept with the site's name for
            // the closing summary, and an empty result counts as an import.
            const std::optional<QString> refusal = co_await importAndTell(hostId, site);
            if (refusal)
                refusals.append(site.text(str("name")) + str("：") + *refusal);
            else
                ++imported;
        }
        // A page that is not full is the last. Were PanelPageSize 20, 45 sites would come as 20,
        // 20 and 5 and stop at page 3; 40 sites would need an empty third page to end the loop.
        if (sites.size() < PanelPageSize)
            break;
    }
    if (refusals.isEmpty())
        showSuccessToast(str("已成功导入所有站点"));
    else
        showInfoToast(importSummary(imported, refusals));
    if (!guard)
        co_return;
    guard->m_importingAll = false;
    if (guard->isShown())
        guard->rebuild();
}

QWidget *SiteImportDialog::buildServerTile(const Map &host)
{
    const QString title = serverTitle(host);
    // The address is shown even when an alias is the title: name "web1" and port 22 give
    // "web1:22".
    const QString address = host.text(QStringLiteral("name")) + QStringLiteral(":") +
                            plainText(host.value(QStringLiteral("port")));
    auto *texts = new QWidget;
    auto *column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(boldText(title));
    auto *hostLine = new ElidedLabel(QStringLiteral("主机：") + address);
    hostLine->setFont(Theme::uiFont(13));
    hostLine->setTextColor(Theme::Text);
    column->addWidget(hostLine);
    auto *tap = new TapArea(texts, [this, host] { chooseServer(host); }, QMargins(10, 8, 10, 8));
    tap->setObjectName(QStringLiteral("siteImportServerTap"));
    tap->setAccessibleName(title);
    tap->setAccessibleDescription(hostLine->text());

    // Servers are matched by id, not by comparing whole records, so a reloaded record with other
    // details is still recognised. The test for an empty m_selected keeps a host from matching
    // when nothing is chosen.
    const bool selected =
        !m_selected.isEmpty() && m_selected.integer(QStringLiteral("id")) == host.integer(QStringLiteral("id"));
    CardOptions options;
    options.highlighted = selected;
    options.borderWidth = selected ? SelectedBorder : 0.5;
    auto *card = new BorderedCard(tap, options);
    card->setObjectName(QStringLiteral("siteImportServerTile"));
    card->setAccessibleName(title);
    return card;
}

QWidget *SiteImportDialog::buildSiteTile(const Map &panelSite)
{
    const QString name = panelSite.text(QStringLiteral("name"));
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(10, 8, 10, 8);
    rowLayout->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QWidget *nameText = boldText(name);
    nameText->setAccessibleName(name);
    texts->addWidget(nameText);
    TextOptions oneLine;
    oneLine.maxLines = 1;
    const QString root = QStringLiteral("根目录:") + panelSite.text(QStringLiteral("path"));
    QWidget *rootText = smallText(root, oneLine);
    // The line is limited to one row and may be cut short on screen; the accessible name carries
    // the full path.
    rootText->setAccessibleName(root);
    texts->addWidget(rootText);
    rowLayout->addLayout(texts, 1);

    IconSpec icon;
    icon.code = ImportIcon;
    icon.size = 22;
    icon.color = Theme::Primary;
    IconButtonOptions buttonOptions;
    buttonOptions.tooltip = QStringLiteral("导入当前网站");
    // The button keeps its own copy of the record, since a later search replaces m_panelSites.
    QToolButton *button = iconActionButton(icon, [this, panelSite] { importOne(panelSite); }, buttonOptions);
    button->setObjectName(QStringLiteral("siteImportOne"));
    button->setAccessibleDescription(name);
    rowLayout->addWidget(button, 0, Qt::AlignVCenter);

    auto *card = new BorderedCard(row);
    card->setObjectName(QStringLiteral("siteImportSiteTile"));
    card->setAccessibleName(name);
    return card;
}

// Builds all tiles anew from the stored state, so callers must store their results before the
// call. The search field is shown or hidden but not recreated, and the typed text survives.
void SiteImportDialog::rebuild()
{
    const bool hasServer = !m_selected.isEmpty();
    m_searchField->setVisible(hasServer);
    m_searchButton->setVisible(hasServer);

    const bool noServers = m_servers.isEmpty();
    m_noServers->setVisible(noServers);
    m_columns->setVisible(!noServers);

    QList<QWidget *> servers;
    for (const Map &host : std::as_const(m_servers))
        servers.append(buildServerTile(host));
    fillList(m_serverList, &m_serverTiles, servers);

    // This view is not among m_siteTiles, so fillList() would leave it standing next to the new
    // tiles. The pointer is reset because the object is about to be deleted and emptyView() reads
    // it.
    if (m_noSites) {
        m_noSites->hide();
        m_noSites->deleteLater();
        m_noSites = nullptr;
    }
    QList<QWidget *> sites;
    for (const Map &site : std::as_const(m_panelSites))
        sites.append(buildSiteTile(site));
    fillList(m_siteList, &m_siteTiles, sites);
    if (m_panelSites.isEmpty()) {
        // An empty list has two causes: the chosen server returned no sites, or no server has been
        // chosen yet.
        m_noSites = new EmptyStateView(hasServer ? QStringLiteral("当前服务器没有网站")
                                                 : QStringLiteral("请先选择左侧的服务器"));
        m_noSites->setObjectName(QStringLiteral("siteImportNoSites"));
        m_siteList->insertWidget(0, m_noSites);
        // A widget that has not been shown counts as hidden, so without this call emptyView()
        // would miss it right after a rebuild.
        m_noSites->show();
    }
}

QCoro::Task<void> showSiteImportDialog(QWidget *context)
{
    Q_UNUSED(context);
    // The dialog is opened through the current Navigator, not through context. Without a Navigator
    // the task finishes with no dialog created.
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return;
    co_await nav->openDialog(new SiteImportDialog);
}
