/*
 * Turns a list of records from one request into a grid of tiles, and offers static helpers that
 * assemble the parts of a tile. Opening the page hands over two steps: loadGroups replaces
 * m_groups, then rebuild has the derived class make a widget for each record and passes them to
 * showTiles. showTiles alone decides whether the stack shows the empty state or the scroll area.
 * loadGroups does not touch the tiles, so code that calls it directly must call rebuild to show
 * the new records.
 */
#include "controls/GroupTilePage.h"

#include "controls/ExtentGrid.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "controls/list/ListPageBody.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr uint AddIcon = 0xF537;
constexpr uint MoreIcon = 0xE5D4;
constexpr int MoreIconSize = 20;

} // namespace

// m_empty is read from m_shape because shape has already been moved from; this relies on m_shape
// being declared before m_empty.
GroupTilePage::GroupTilePage(Shape shape, QWidget *parent)
    : Page(parent), m_shape(std::move(shape)), m_empty(m_shape.empty)
{
    const QString &prefix = m_shape.namePrefix;
    m_body = new QStackedWidget;
    m_body->setObjectName(prefix + QStringLiteral("Body"));
    // Must be added before the scroll area: showTiles selects the empty state by index 0.
    if (m_empty)
        m_body->addWidget(emptyStateHolder(m_empty));

    auto *content = new QWidget;
    content->setObjectName(prefix + QStringLiteral("GridContent"));
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(m_shape.margins);
    contentLayout->setSpacing(0);
    m_grid = new ExtentGrid(m_shape.tileMaxWidth, m_shape.spacing, m_shape.aspect, content);
    m_grid->setObjectName(prefix + QStringLiteral("Grid"));
    // With a height of 0 the grid keeps the aspect given to its constructor.
    if (m_shape.tileHeight > 0)
        m_grid->setFixedCellHeight(m_shape.tileHeight);
    contentLayout->addWidget(m_grid);
    contentLayout->addStretch(1);
    m_scroll = verticalScrollArea(content, prefix + QStringLiteral("Scroll"));
    m_body->addWidget(m_scroll);
    // Selects the first visible page before any load: the empty state if there is one, else the
    // grid without tiles.
    showTiles({});
}

QWidget *GroupTilePage::body() const
{
    return m_body;
}

void GroupTilePage::opened()
{
    loadUnderOverlay(this, [this] { return loadGroups(); }, [this] { rebuild(); });
}

QCoro::Task<bool> GroupTilePage::loadGroups()
{
    // The page can be destroyed while the request runs, so after the wait its members are reached
    // through the guard.
    QPointer<GroupTilePage> guard(this);
    const Map reply = co_await requestGroups();
    if (!guard || !guard->isShown())
        co_return false;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    guard->m_groups = mapsOf(reply.list(guard->m_shape.listKey));
    co_return true;
}

QList<QWidget *> GroupTilePage::tiles() const
{
    // Goes by the visible page, not by m_groups, which may already hold records that rebuild has
    // not turned into tiles.
    return m_body->currentWidget() == m_scroll ? m_grid->cells() : QList<QWidget *>();
}

void GroupTilePage::rebuild()
{
    QList<QWidget *> tiles;
    tiles.reserve(m_groups.size());
    // Passes a reference into m_groups, so what buildTile notes stays in the record. The reference
    // ends when loadGroups assigns a new list.
    for (Map &group : m_groups)
        tiles.append(buildTile(group));
    showTiles(tiles);
}

void GroupTilePage::showTiles(const QList<QWidget *> &tiles)
{
    m_grid->setCells(tiles);
    // Without an empty state, a page with no records shows the empty grid.
    if (tiles.isEmpty() && m_empty)
        m_body->setCurrentIndex(0);
    else
        m_body->setCurrentWidget(m_scroll);
}

TileTexts GroupTilePage::tileTexts(const QString &name, const QString &detail, const TileTextOptions &options)
{
    TileTexts texts;
    texts.widget = new QWidget;
    auto *column = new QVBoxLayout(texts.widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(options.spacing);
    // The stretch above balances the one added at the end, which centres the texts; without it
    // they sit at the top.
    if (options.centred)
        column->addStretch(1);
    texts.name = boldText(name);
    texts.name->setAccessibleName(name);
    column->addWidget(texts.name);
    // With an empty detail, texts.detail stays null, so callers must check it before use.
    if (!detail.isEmpty()) {
        TextOptions lines;
        lines.maxLines = options.detailLines;
        texts.detail = smallText(detail, lines);
        texts.detail->setAccessibleName(detail);
        column->addWidget(texts.detail);
    }
    column->addStretch(1);
    return texts;
}

TapArea *GroupTilePage::tileTapArea(QWidget *content, std::function<void()> onTap, const QMargins &padding,
                                    const QString &objectName, const QString &name, const QString &description)
{
    auto *tap = new TapArea(content, std::move(onTap), padding);
    tap->setObjectName(objectName);
    tap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    tap->setAccessibleName(name);
    if (!description.isEmpty())
        tap->setAccessibleDescription(description);
    return tap;
}

QToolButton *GroupTilePage::moreMenuButton(const QString &objectName, const QString &menuName,
                                           const QList<TileMenuEntry> &entries, QMenu **menu)
{
    IconSpec moreIcon;
    moreIcon.code = MoreIcon;
    moreIcon.size = MoreIconSize;
    moreIcon.color = Theme::Grey;
    IconButtonOptions moreOptions;
    moreOptions.tooltip = QStringLiteral("更多");
    QToolButton *more = iconActionButton(moreIcon, {}, moreOptions);
    more->setObjectName(objectName);
    // The button owns the menu, so a tile that is destroyed takes its menu and actions along.
    auto *entriesMenu = new QMenu(more);
    entriesMenu->setObjectName(menuName);
    for (const TileMenuEntry &entry : entries) {
        QAction *action = entriesMenu->addAction(entry.text);
        // The connection stores its own copy of entry.run, so entries need not outlive this call.
        QObject::connect(action, &QAction::triggered, more, entry.run);
    }
    QObject::connect(more, &QToolButton::clicked, entriesMenu, [more, entriesMenu] {
        // The point (0, height) is the button's lower left corner, so the menu opens directly
        // below it. popup returns at once instead of waiting for a choice.
        entriesMenu->popup(more->mapToGlobal(QPoint(0, more->height())));
    });
    if (menu)
        *menu = entriesMenu;
    return more;
}

QPushButton *GroupTilePage::createGroupButton(const QString &objectName, std::function<void()> onPressed)
{
    QPushButton *create = primaryButton(QStringLiteral("创建"), std::move(onPressed));
    create->setObjectName(objectName);
    create->setToolTip(QStringLiteral("创建分组"));
    IconSpec addIcon;
    addIcon.code = AddIcon;
    addIcon.color = Theme::Surface;
    create->setIcon(glyphIcon(addIcon));
    create->setIconSize(QSize(18, 18));
    return create;
}

QWidget *GroupTilePage::tileCard(QWidget *inner, const QString &objectName, const QString &name)
{
    CardOptions cardOptions;
    cardOptions.borderWidth = 0.5;
    auto *card = new BorderedCard(inner, cardOptions);
    card->setObjectName(objectName);
    card->setAccessibleName(name);
    return card;
}
