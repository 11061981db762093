#include "code/library/CodeGroupPage.h"

#include "code/library/CodeApi.h"
#include "code/library/CodeGroupDialog.h"
#include "code/library/CodeLibraryControls.h"
#include "controls/ElidedLabel.h"
#include "controls/ExtentGrid.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"

#include <QFrame>
#include <QGridLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int TileMaxWidth = 300;
constexpr int TileSpacing = 10;
constexpr qreal TileAspect = 3.0;
constexpr int TilePadding = 10;
constexpr int EditInset = 6;
constexpr uint AddIcon = 0xF537;
constexpr uint EditIcon = 0xE3C9;

const QString IdKey = QStringLiteral("id");
const QString NameKey = QStringLiteral("name");

} // namespace

CodeGroupPage::CodeGroupPage(QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("codeGroupPage"));

    m_searchBox = new CodeSearchBox(
        QStringLiteral("关键词搜索代码..."), QString(), [this](const QString &text) { m_searchText = text; },
        [this] { search(); });
    m_searchBox->setObjectName(QStringLiteral("codeGroupSearch"));

    m_create = primaryButton(QStringLiteral("创建"), [this] { showCodeGroupDialog(); });
    m_create->setObjectName(QStringLiteral("codeGroupCreate"));
    m_create->setToolTip(QStringLiteral("创建分组"));
    IconSpec addIcon;
    addIcon.code = AddIcon;
    addIcon.color = Theme::Surface;
    m_create->setIcon(glyphIcon(addIcon));
    m_create->setIconSize(QSize(18, 18));

    m_stack = new QStackedWidget;
    m_stack->setObjectName(QStringLiteral("codeGroupBody"));
    m_empty = new EmptyStateView(QStringLiteral("暂无代码，点击右上角创建分组。"));
    m_empty->setObjectName(QStringLiteral("codeGroupEmpty"));
    m_stack->addWidget(emptyStateHolder(m_empty));

    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 5, 10, 10);
    contentLayout->setSpacing(0);
    m_grid = new ExtentGrid(TileMaxWidth, TileSpacing, TileAspect, content);
    m_grid->setObjectName(QStringLiteral("codeGroupGrid"));
    contentLayout->addWidget(m_grid);
    contentLayout->addStretch(1);
    m_scroll = verticalScrollArea(content, QStringLiteral("codeGroupScroll"));
    m_stack->addWidget(m_scroll);

    PageFrameOptions options;
    options.body = m_stack;
    options.title = QStringLiteral("代码库");
    options.actions = {m_searchBox, m_create};
    m_frame = PageFrame::fill(this, std::move(options));
    rebuild();
}

void CodeGroupPage::opened()
{
    loadUnderOverlay(this, [this] { return loadGroups(); }, [this] { rebuild(); });
}

QCoro::Task<bool> CodeGroupPage::loadGroups()
{
    QPointer<CodeGroupPage> guard(this);
    const Map reply = co_await searchCodeGroups();
    if (!guard || !guard->isShown())
        co_return false;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    guard->m_groups = mapsOf(reply.list(str("group_list")));
    co_return true;
}

QCoro::Task<void> CodeGroupPage::showCodeGroupDialog(std::optional<Map> group)
{
    QPointer<CodeGroupPage> guard(this);
    const std::optional<qint64> editedId =
        group ? std::optional<qint64>(group->integer(str("id"))) : std::nullopt;
    const QVariant result = co_await openCodeGroupDialog(std::move(group));
    if (!guard || !guard->isShown() || !isMapValue(result))
        co_return;
    const Map saved = toMap(result);
    if (saved.isEmpty())
        co_return;
    QList<Map> &groups = guard->m_groups;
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
                for (const auto &[key, value] : saved)
                    g.insert(key, value);
            }
        }
    }
    guard->rebuild();
}

void CodeGroupPage::search()
{
    if (Navigator *nav = Navigator::current()) {
        Map argument;
        argument.insert(QStringLiteral("keyword"), m_searchText);
        nav->push(QStringLiteral("/article/code/list"), argument);
    }
}

QList<QWidget *> CodeGroupPage::tiles() const
{
    return m_stack->currentWidget() == m_scroll ? m_grid->cells() : QList<QWidget *>();
}

QWidget *CodeGroupPage::buildTile(const Map &group)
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
    auto *tap = new TapArea(nameText, [group] {
        if (Navigator *nav = Navigator::current()) {
            Map argument;
            argument.insert(QStringLiteral("group"), QVariant::fromValue(group));
            nav->push(QStringLiteral("/article/code/list"), argument);
        }
    }, QMargins(TilePadding + 18, TilePadding, TilePadding + 18, TilePadding));
    tap->setObjectName(QStringLiteral("codeGroupTileTap"));
    tap->setAccessibleName(name);
    tap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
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
    grid->addLayout(corner, 0, 0, Qt::AlignRight | Qt::AlignTop);
    edit->raise();

    CardOptions cardOptions;
    cardOptions.borderWidth = 0.5;
    auto *card = new BorderedCard(inner, cardOptions);
    card->setObjectName(QStringLiteral("codeGroupTile"));
    card->setAccessibleName(name);
    return card;
}

void CodeGroupPage::rebuild()
{
    if (m_groups.isEmpty()) {
        m_grid->clear();
        m_stack->setCurrentIndex(0);
        return;
    }
    QList<QWidget *> cells;
    cells.reserve(m_groups.size());
    for (const Map &group : std::as_const(m_groups))
        cells.append(buildTile(group));
    m_grid->setCells(cells);
    m_stack->setCurrentWidget(m_scroll);
}
