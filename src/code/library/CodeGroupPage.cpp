/*
 * Shows the code groups as a grid of tiles and leads from there to the snippet list. Tapping a
 * tile and searching push the same route, with a "group" or a "keyword" as argument. Creating and
 * editing share one dialog, whose result is applied to m_groups without asking the service again,
 * after which the tiles are rebuilt.
 */
#include "code/library/CodeGroupPage.h"

#include "code/library/CodeApi.h"
#include "code/library/CodeGroupDialog.h"
#include "code/library/CodeLibraryControls.h"
#include "controls/list/ListPageBody.h"
#include "controls/ElidedLabel.h"
#include "controls/TextHelpers.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"

#include <QGridLayout>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int TilePadding = 10;
constexpr int EditInset = 6;
constexpr uint EditIcon = 0xE3C9;

const QString IdKey = QStringLiteral("id");
const QString NameKey = QStringLiteral("name");

GroupTilePage::Shape codeGroupShape()
{
    GroupTilePage::Shape shape;
    shape.namePrefix = QStringLiteral("codeGroup");
    shape.tileMaxWidth = 300;
    shape.spacing = 10;
    shape.aspect = 3.0;
    shape.margins = QMargins(0, 5, 10, 10);
    shape.empty = new EmptyStateView(QStringLiteral("暂无代码，点击右上角创建分组。"));
    shape.empty->setObjectName(QStringLiteral("codeGroupEmpty"));
    return shape;
}

} // namespace

CodeGroupPage::CodeGroupPage(QWidget *parent)
    : GroupTilePage(codeGroupShape(), parent)
{
    setObjectName(QStringLiteral("codeGroupPage"));

    // The first callback keeps the typed text in m_searchText; the second runs the search with
    // whatever was stored last.
    m_searchBox = new SearchBox(
        QStringLiteral("关键词搜索代码..."), QString(), [this](const QString &text) { m_searchText = text; },
        [this] { search(); });
    m_searchBox->setObjectName(QStringLiteral("codeGroupSearch"));

    // No group is passed, which makes the dialog create one. The task is not awaited: QCoro starts
    // it at once.
    m_create = createGroupButton(QStringLiteral("codeGroupCreate"), [this] { showCodeGroupDialog(); });

    PageFrameOptions options;
    options.body = body();
    options.title = QStringLiteral("代码库");
    options.actions = {m_searchBox, m_create};
    m_frame = PageFrame::fill(this, std::move(options));
}

QCoro::Task<Map> CodeGroupPage::requestGroups()
{
    return searchCodeGroups();
}

QCoro::Task<void> CodeGroupPage::showCodeGroupDialog(std::optional<Map> group)
{
    // The page can be destroyed while the dialog is open, so after the co_await members are
    // reached only through the checked guard.
    QPointer<CodeGroupPage> guard(this);
    // The id must be read before group is moved into the dialog; afterwards it tells an edit from
    // a creation.
    const std::optional<qint64> editedId =
        group ? std::optional<qint64>(group->integer(str("id"))) : std::nullopt;
    const QVariant result = co_await openCodeGroupDialog(std::move(group));
    // A dialog closed without a change gives an invalid QVariant, which ends here. A result is
    // also dropped when the page is no longer shown.
    if (!guard || !guard->isShown() || !isMapValue(result))
        co_return;
    const Map saved = toMap(result);
    if (saved.isEmpty())
        co_return;
    QList<Map> &groups = guard->m_groups;
    // The presence of "is_del" decides, not its value.
    if (saved.contains(str("is_del"))) {
        if (editedId) {
            const qint64 id = *editedId;
            groups.removeIf([id](const Map &g) { return g.integer(IdKey) == id; });
        }
    } else if (!editedId) {
        groups.prepend(saved);
    } else {
        // The dialog edited a copy: the grid takes what the service saved.
        for (Map &g : groups) {
            if (g.integer(str("id")) == *editedId) {
                // Only keys in the reply are overwritten. A group {"id": 3, "name": "A", "x": 5}
                // merged with {"id": 3, "name": "B"} becomes "B" and keeps "x" at 5.
                for (const auto &[key, value] : saved)
                    g.insert(key, value);
            }
        }
    }
    // Tiles hold copies of their group, so without a rebuild they would go on showing and opening
    // the old record.
    guard->rebuild();
}

// An empty text is sent as an empty keyword; without a current Navigator nothing happens.
void CodeGroupPage::search()
{
    if (Navigator *nav = Navigator::current()) {
        Map argument;
        argument.insert(QStringLiteral("keyword"), m_searchText);
        nav->push(QStringLiteral("/article/code/list"), argument);
    }
}

QWidget *CodeGroupPage::buildTile(Map &group)
{
    const QString name = group.text(NameKey);

    TextOptions nameOptions;
    nameOptions.maxLines = 2;
    QWidget *nameText = boldText(name, nameOptions);
    if (auto *label = qobject_cast<ElidedLabel *>(nameText))
        label->setAlignment(Qt::AlignCenter);
    nameText->setObjectName(QStringLiteral("codeGroupName"));

    auto *inner = new QWidget;
    auto *grid = new QGridLayout(inner);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // The group is captured by value, so a later tap does not depend on the list entry still
    // existing.
    const auto open = [group] {
        if (Navigator *nav = Navigator::current()) {
            Map argument;
            argument.insert(QStringLiteral("group"), QVariant::fromValue(group));
            nav->push(QStringLiteral("/article/code/list"), argument);
        }
    };
    // The sides get 10 + 18 = 28 pixels against 10 above and below, equal left and right so that
    // the name stays centred.
    TapArea *tap = tileTapArea(nameText, open, QMargins(TilePadding + 18, TilePadding, TilePadding + 18, TilePadding),
                               QStringLiteral("codeGroupTileTap"), name);
    grid->addWidget(tap, 0, 0);

    QToolButton *edit = darkSquareButton(EditIcon, QStringLiteral("修改分组"), [this, group] {
        showCodeGroupDialog(group);
    });
    edit->setObjectName(QStringLiteral("codeGroupEdit"));
    edit->setAccessibleDescription(name);
    edit->setParent(inner);
    auto *corner = new QVBoxLayout;
    corner->setContentsMargins(0, EditInset, EditInset, 0);
    corner->addWidget(edit, 0, Qt::AlignRight | Qt::AlignTop);
    corner->addStretch(1);
    // The button shares cell (0, 0) with the tap area and so lies over it; raising it lets its
    // clicks edit the group instead of opening it.
    grid->addLayout(corner, 0, 0, Qt::AlignRight | Qt::AlignTop);
    edit->raise();
    return tileCard(inner, QStringLiteral("codeGroupTile"), name);
}
