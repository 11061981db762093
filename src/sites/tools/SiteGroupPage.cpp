/*
 * Shows the site groups as cards and carries out the changes to them: adding, renaming and
 * deleting. A change goes to the service first and touches m_groups, the list inherited from
 * GroupTilePage, after an accepting reply; rebuild() then brings the cards in line. Adding and
 * renaming share one dialog and one form map, in which an id of 0 marks a new group. The page may
 * go away while a request runs, so the save and delete coroutines test a QPointer before they use
 * it again.
 */
#include "sites/tools/SiteGroupPage.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"
#include "sites/SiteApi.h"
#include "sites/tools/SiteToolsApi.h"

#include <QGridLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int CardPadding = 10;
constexpr int GridSideMargin = 10;
constexpr int DialogFieldWidth = 300;
constexpr uint AddIcon = 0xF537;
// Where the count's row begins: the padding, the name's line and 10 pixels.
constexpr int CountRowTop = 36;

GroupTilePage::Shape siteGroupShape()
{
    GroupTilePage::Shape shape;
    shape.namePrefix = QStringLiteral("siteGroup");
    // Cards at most 300 wide, each exactly 80 high, side by side.
    shape.tileMaxWidth = 300;
    shape.tileHeight = 80;
    // 10 pixels off the side navigation as to the right.
    shape.margins = QMargins(GridSideMargin, 5, GridSideMargin, 0);
    return shape;
}

} // namespace

SiteGroupPage::SiteGroupPage(QWidget *parent)
    : GroupTilePage(siteGroupShape(), parent)
{
    setObjectName(QStringLiteral("siteGroupPage"));

    IconSpec addIcon;
    addIcon.code = AddIcon;
    IconButtonOptions addOptions;
    addOptions.tooltip = QStringLiteral("新增");
    m_add = iconActionButton(addIcon, [this] { showSiteGroupDialog(); }, addOptions);
    m_add->setObjectName(QStringLiteral("siteGroupAdd"));

    PageFrameOptions options;
    options.body = body();
    options.title = QStringLiteral("网站分组");
    options.actions = {m_add};
    m_frame = PageFrame::fill(this, std::move(options));
}

// The task is handed on without being awaited, so the caller gets the reply as it came and has to
// check it for failure itself.
QCoro::Task<Map> SiteGroupPage::requestGroups()
{
    return searchSiteGroups();
}

QCoro::Task<void> SiteGroupPage::showSiteGroupDialog(std::optional<Map> group)
{
    QPointer<SiteGroupPage> guard(this);
    // A rename works on a copy of the record: the card changes only once
    // the service has saved the new name.
    if (group) {
        m_dialogForm = *group;
    } else {
        m_dialogForm = Map();
        // submitSiteGroup() tells the two uses of the dialog apart by this id: 0 creates a group,
        // while a copied record brings its own id and is renamed.
        m_dialogForm.insert(str("id"), qint64(0));
        m_dialogForm.insert(str("name"), str(""));
    }

    auto *content = new QWidget;
    content->setObjectName(str("siteGroupDialogForm"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *fields = new Form(content);
    // A QPointer, so it turns null when the form is destroyed; submitSiteGroup() then does
    // nothing.
    m_dialogFields = fields;
    AppTextFieldOptions nameOptions;
    nameOptions.hint = str("请输入分组名称");
    nameOptions.value = m_dialogForm.text(str("name"));
    nameOptions.form = fields;
    // Besides judging the text, the validator writes it into m_dialogForm, the one way a typed
    // name gets there. So validate() must run before the form map is read. An empty text is
    // rejected before the write and leaves the earlier name in the map.
    nameOptions.validator = [guard](const QString &text) -> std::optional<QString> {
        if (text.isEmpty())
            return QString::fromUtf8("请输入分组名称");
        if (guard)
            guard->m_dialogForm.insert(QStringLiteral("name"), text);
        return std::nullopt;
    };
    auto *name = new AppTextField(nameOptions, content);
    name->setObjectName(str("siteGroupNameField"));
    name->setMinimumWidth(DialogFieldWidth);
    layout->addWidget(name);

    ConfirmDialogOptions options;
    options.content = content;
    // The task of submitSiteGroup() is not awaited: a QCoro coroutine starts when called and runs
    // on by itself. The alert stays open until a save succeeds, so a refused name can be corrected
    // in it.
    std::function<void(Alert *)> onConfirm = [guard](Alert *alert) {
        if (guard && guard->isShown())
            guard->submitSiteGroup(alert);
    };
    const QString title = group ? str("编辑分组") : str("创建分组");
    co_await showConfirmDialog(this, onConfirm, title, options);
}

QCoro::Task<void> SiteGroupPage::submitSiteGroup(QPointer<Alert> alert)
{
    // m_saving is tested first, so a second press during a save ends here before the validator can
    // change m_dialogForm.
    if (m_saving || !m_dialogFields || !m_dialogFields->validate())
        co_return;
    QPointer<SiteGroupPage> guard(this);
    m_saving = true;
    // A copy taken after validation: the name sent and the name later put on the card stay the
    // same even if another dialog refills m_dialogForm during the request.
    const Map form = m_dialogForm;
    const qint64 id = form.integer(str("id"));
    showLoadingToast();
    const Map reply = co_await saveSiteGroup(form);
    if (!guard)
        co_return;
    // Cleared before the isShown() test, since a page hidden at this moment would otherwise refuse
    // every later save.
    guard->m_saving = false;
    if (!guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    if (alert)
        alert->close();
    // With id 7 the record of group 7 gets the new name and keeps its other keys, such as the site
    // count. With id 0 no record exists yet, so the one in the reply is appended, with the id the
    // service gave it.
    if (id > 0) {
        const QString name = form.text(str("name"));
        for (Map &group : guard->m_groups) {
            if (group.integer(str("id")) == id)
                group.insert(str("name"), name);
        }
    } else {
        guard->m_groups.append(reply.map(str("group")));
    }
    guard->rebuild();
}

void SiteGroupPage::onSiteGroupMenu(const QString &entry, const Map &group)
{
    if (entry == QLatin1String("edit")) {
        showSiteGroupDialog(group);
        return;
    }
    if (entry != QLatin1String("del"))
        return;
    QPointer<SiteGroupPage> guard(this);
    // The id is copied out because group is a reference, and the record behind it may be gone when
    // the user confirms.
    const qint64 id = group.integer(QStringLiteral("id"));
    std::function<void()> onConfirmed = [guard, id] {
        if (guard && guard->isShown())
            guard->removeSiteGroup(id);
    };
    showPermanentDeleteDialog(this, onConfirmed,
                              QStringLiteral("分组「") + group.text(QStringLiteral("name")) + QStringLiteral("」"));
}

QCoro::Task<void> SiteGroupPage::removeSiteGroup(qint64 groupId)
{
    QPointer<SiteGroupPage> guard(this);
    showLoadingToast();
    const Map reply = co_await deleteSiteGroup(groupId);
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    guard->m_groups.removeIf([groupId](const Map &group) { return group.integer(QStringLiteral("id")) == groupId; });
    guard->rebuild();
}

QWidget *SiteGroupPage::buildTile(Map &group)
{
    const qint64 id = group.integer(QStringLiteral("id"));
    const QString name = group.text(QStringLiteral("name"));
    const QString count = QStringLiteral("站点数： ") + plainText(group.value(QStringLiteral("total_web")));

    TileTextOptions textOptions;
    textOptions.spacing = 10;
    textOptions.centred = false;
    const TileTexts texts = tileTexts(name, count, textOptions);

    // The tap area fills the card; the menu button lies over its right end,
    // on the row of the count.
    auto *row = new QWidget;
    auto *rowLayout = new QGridLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    // Row 0 is held at 36 pixels and row 1 takes the rest of the card, so a button at the top of
    // row 1 starts level with the count. Column 1 stays 10 pixels wide and keeps the button, which
    // sits in column 0, that far from the right edge.
    rowLayout->setRowMinimumHeight(0, CountRowTop);
    rowLayout->setRowStretch(1, 1);
    const Map filter{{QStringLiteral("gid"), id}, {QStringLiteral("title"), name}};
    const auto open = [filter] {
        if (Navigator *nav = Navigator::current())
            nav->push(QStringLiteral("/site/web"), filter);
    };
    TapArea *tap = tileTapArea(texts.widget, open, QMargins(CardPadding, CardPadding, CardPadding, CardPadding),
                               QStringLiteral("siteGroupCardTap"), name, count);
    rowLayout->addWidget(tap, 0, 0, 2, 2);
    rowLayout->setColumnStretch(0, 1);
    rowLayout->setColumnMinimumWidth(1, CardPadding);

    // The default group can be neither renamed nor deleted.
    if (id > 1) {
        const QList<TileMenuEntry> entries{
            {QStringLiteral("编辑"), [this, group] { onSiteGroupMenu(QStringLiteral("edit"), group); }},
            {QStringLiteral("删除"), [this, group] { onSiteGroupMenu(QStringLiteral("del"), group); }},
        };
        QMenu *menu = nullptr;
        QToolButton *more = moreMenuButton(QStringLiteral("siteGroupCardMenuButton"), QStringLiteral("siteGroupCardMenu"),
                                           entries, &menu);
        menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 28px; padding: 0 16px; }"));
        rowLayout->addWidget(more, 1, 0, Qt::AlignRight | Qt::AlignTop);
        // The tap area covers the same cells; without raising the button, a click on it could open
        // the group instead of the menu.
        more->raise();
    }
    return tileCard(row, QStringLiteral("siteGroupCard"), name);
}
