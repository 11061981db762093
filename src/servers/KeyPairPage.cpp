/*
 * Shows the key pairs as cards and lets the user add, rename and delete them. The base page gets
 * its data from requestGroups and its cards from buildTile, while the actions here change m_groups
 * and call rebuild() instead of fetching the list again. Each action waits for a dialog or a
 * service call, so it holds a guarded pointer and touches the page afterwards only if it still
 * exists and is shown.
 */
#include "servers/KeyPairPage.h"

#include "controls/Dialogs.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "servers/KeyPairApi.h"
#include "servers/KeyPairDialog.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/PageFrame.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>

namespace {

constexpr uint AddIcon = 0xF537;

GroupTilePage::Shape keyPairShape()
{
    GroupTilePage::Shape shape;
    shape.namePrefix = QStringLiteral("keyPair");
    // Has to be the key under which the "ssh.search" reply from requestGroups carries its list.
    shape.listKey = QStringLiteral("ssh_list");
    // Cards at most 300 wide, each exactly 80 high whatever its width.
    shape.tileMaxWidth = 300;
    shape.spacing = 10;
    shape.tileHeight = 80;
    shape.margins = QMargins(10, 10, 10, 10);
    shape.empty = new EmptyStateView(QStringLiteral("您还没有添加密钥对"), QStringLiteral("点击右上角的\"+\""));
    shape.empty->setObjectName(QStringLiteral("keyPairEmpty"));
    return shape;
}

} // namespace

KeyPairPage::KeyPairPage(QWidget *parent)
    : GroupTilePage(keyPairShape(), parent)
{
    setObjectName(QStringLiteral("keyPairPage"));

    // m_add has to exist before the frame options below, which take it as the title bar's action.
    IconSpec addIcon;
    addIcon.code = AddIcon;
    IconButtonOptions addOptions;
    addOptions.tooltip = QStringLiteral("添加密钥对");
    m_add = iconActionButton(addIcon, [this] { addKeyPair(); }, addOptions);

    PageFrameOptions options;
    options.body = body();
    options.title = QStringLiteral("RSA密钥对");
    options.actions = {m_add};
    m_frame = PageFrame::fill(this, std::move(options));
}

QCoro::Task<Map> KeyPairPage::requestGroups()
{
    return searchKeyPairs();
}

QCoro::Task<void> KeyPairPage::addKeyPair()
{
    QPointer<KeyPairPage> guard(this);
    const std::optional<Map> saved = co_await showKeyPairDialog(this);
    // Nothing was saved, or the page has gone in the meantime; in both cases the list stays
    // untouched.
    if (!saved || !guard || !guard->isShown())
        co_return;
    // The record comes from the service's reply, so it is appended as it stands, without another
    // search.
    guard->m_groups.append(*saved);
    guard->rebuild();
}

QCoro::Task<void> KeyPairPage::editKeyPair(Map record)
{
    QPointer<KeyPairPage> guard(this);
    // Noted before the dialog opens, since the saved record is matched to its card by this id and
    // not by position.
    const qint64 id = record.integer(str("id"));
    // The dialog edits its own copy: only a saved rename reaches the list.
    const std::optional<Map> values = record;
    const std::optional<Map> saved = co_await showKeyPairDialog(this, values);
    if (!saved || !guard || !guard->isShown())
        co_return;
    // If no entry has the id any more, nothing is replaced and the saved record is not added.
    for (Map &pair : guard->m_groups) {
        if (pair.integer(str("id")) == id)
            pair = *saved;
    }
    guard->rebuild();
}

QCoro::Task<void> KeyPairPage::confirmDeleteKeyPair(Map record)
{
    QPointer<KeyPairPage> guard(this);
    const qint64 id = record.integer(str("id"));
    // Captures the guard and the id rather than this, because the page may be gone by the time the
    // user confirms. The deletion starts from this callback, not from the dialog's result.
    std::function<void()> onConfirmed = [guard, id] {
        if (guard && guard->isShown())
            guard->deleteKeyPairById(id);
    };
    // Names the pair in the question: a record called web gives 密钥「web」.
    const QString what = str("密钥「") + record.text(str("name")) + str("」");
    co_await showPermanentDeleteDialog(this, onConfirmed, what);
}

QCoro::Task<void> KeyPairPage::deleteKeyPairById(qint64 id)
{
    QPointer<KeyPairPage> guard(this);
    showLoadingToast();
    const Map reply = co_await deleteKeyPair(id);
    if (!guard || !guard->isShown())
        co_return;
    // A refused deletion leaves the card in place; the entry is removed only after the service has
    // reported code 0.
    if (ServiceReply::code(reply) != 0) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    // By id, not by position: the list may have changed while the call ran.
    guard->m_groups.removeIf([id](const Map &pair) { return pair.integer(QStringLiteral("id")) == id; });
    guard->rebuild();
}

// Builds one card: a tap area with name and creation time that opens the editor, and beside it a
// menu with the delete entry.
QWidget *KeyPairPage::buildTile(Map &record)
{
    const QString name = record.text(QStringLiteral("name"));
    const QString created = QStringLiteral("创建于 ") + plainText(record.value(QStringLiteral("create_time")));

    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 8, 0);
    rowLayout->setSpacing(0);
    // The card's text side opens the edit dialog; the menu button stands apart.
    const TileTexts texts = tileTexts(name, created);
    // The lambda copies the record although the parameter is a reference, so the card does not
    // depend on where m_groups keeps it. The copy stays as it was when built, which is why a
    // changed list needs rebuild().
    TapArea *tap = tileTapArea(texts.widget, [this, record] { editKeyPair(record); }, QMargins(15, 0, 8, 0),
                               QStringLiteral("keyPairCardTap"), name, created);
    rowLayout->addWidget(tap, 1);
    // The menu entry holds its own copy of the record too; confirmDeleteKeyPair needs only the id
    // and the name from it.
    const QList<TileMenuEntry> entries{{QStringLiteral("删除"), [this, record] { confirmDeleteKeyPair(record); }}};
    QToolButton *more =
        moreMenuButton(QStringLiteral("keyPairCardMenuButton"), QStringLiteral("keyPairCardMenu"), entries);
    rowLayout->addWidget(more, 0, Qt::AlignVCenter);
    return tileCard(row, QStringLiteral("keyPairCard"), name);
}
