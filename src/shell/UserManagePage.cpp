/*
 * Loads the user list into m_admins and shows it as a grid of tiles. Loading and drawing are
 * separate steps: loadAdmins replaces the list only, and rebuild then makes new tiles from it. A
 * tap or the add button opens the edit dialog, after which the list is fetched and drawn again
 * whatever the dialog returned. Each step that follows a wait first checks that the page still
 * exists, and drawing after a dialog also requires that it is shown.
 */
#include "shell/UserManagePage.h"

#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "service/Decryption.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/AdminApi.h"
#include "shell/PageFrame.h"
#include "shell/UserEditDialog.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int TileMaxWidth = 200;
constexpr int TileHeight = 60;
constexpr int TileSpacing = 0;
// The card's own margin inside its tile.
constexpr int CardMargin = 4;
constexpr int ActionIconSize = 18;

} // namespace

// Tiles in rows: as many columns as fit tiles at most 200 wide, the tiles
// sharing the width, each exactly 60 high.
class UserTileGrid : public QWidget
{
public:
    explicit UserTileGrid(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Tells layouts to ask heightForWidth, since the number of rows depends on the width.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Takes ownership of the new tiles and deletes the old ones at once, so pointers from an
    // earlier tiles() call are no longer valid. New child widgets stay hidden until shown, hence
    // the explicit show().
    void setTiles(const QList<QWidget *> &tiles)
    {
        qDeleteAll(m_tiles);
        m_tiles = tiles;
        for (QWidget *tile : std::as_const(m_tiles)) {
            tile->setParent(this);
            tile->show();
        }
        arrange();
        updateGeometry();
    }

    QList<QWidget *> tiles() const { return m_tiles; }

    static int columnsFor(int width)
    {
        // Rounding up keeps a tile from exceeding the maximum width: 500 / 200 gives 3 columns of
        // about 167, where rounding down would give 2 of 250. The lower bound of 1 covers a width
        // of 0, which would otherwise lead to a division by zero.
        return std::max(1, int(std::ceil(double(width + TileSpacing) / double(TileMaxWidth + TileSpacing))));
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override
    {
        // Returning early also keeps the spacing term from counting minus one gaps when there are
        // no rows.
        if (m_tiles.isEmpty())
            return 0;
        const int columns = columnsFor(width);
        // Integer division rounded up: 7 tiles in 3 columns give (7 + 2) / 3 = 3 rows, so the
        // height is 180.
        const int rows = int((m_tiles.size() + columns - 1) / columns);
        return rows * TileHeight + (rows - 1) * TileSpacing;
    }

    QSize sizeHint() const override { return {TileMaxWidth, heightForWidth(TileMaxWidth)}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        arrange();
    }

private:
    void arrange()
    {
        const int width = this->width();
        // The scroll area gives the grid the height its rows need at this width.
        const int needed = heightForWidth(width);
        // Set only on a change, because a new minimum height can cause another resize and so
        // another call of arrange().
        if (minimumHeight() != needed)
            setMinimumHeight(needed);
        const int columns = columnsFor(width);
        const double tileWidth = double(width - (columns - 1) * TileSpacing) / columns;
        for (int i = 0; i < m_tiles.size(); ++i) {
            const int column = i % columns;
            const int row = i / columns;
            // Both edges are rounded from the exact position instead of adding up a rounded width,
            // so neighbours meet without gaps. At width 500 with 3 columns the tiles span 0 to
            // 167, 167 to 333 and 333 to 500.
            const int left = int(std::round(column * (tileWidth + TileSpacing)));
            const int right = int(std::round(column * (tileWidth + TileSpacing) + tileWidth));
            m_tiles[i]->setGeometry(left, row * (TileHeight + TileSpacing), right - left, TileHeight);
        }
    }

    QList<QWidget *> m_tiles;
};

UserManagePage::UserManagePage(QWidget *parent)
    : Page(parent)
    , m_addForm(std::make_shared<Map>())
{
    setObjectName(QStringLiteral("userManagePage"));
    // An id of 0 makes the edit dialog treat this record as a new user.
    m_addForm->insert(QStringLiteral("id"), qint64(0));
    m_addForm->insert(QStringLiteral("username"), QString());
    m_addForm->insert(QStringLiteral("password"), QString());

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("userGridScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so the grid recomputes its columns when the page
    // is resized and needs no horizontal scroll bar.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("userGridContent"));
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    m_grid = new UserTileGrid(content);
    m_grid->setObjectName(QStringLiteral("userGrid"));
    contentLayout->addWidget(m_grid);
    // Takes up the spare height, so that a few rows stay at the top.
    contentLayout->addStretch(1);
    m_scroll->setWidget(content);
    m_scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);

    IconSpec addIcon;
    addIcon.code = 0xF537;
    addIcon.size = ActionIconSize;
    IconButtonOptions addOptions;
    addOptions.tooltip = QStringLiteral("添加用户");
    QToolButton *add = iconActionButton(addIcon, [this] { addUser(); }, addOptions);

    IconSpec logoutIcon;
    logoutIcon.code = 0xE3B3;
    logoutIcon.size = ActionIconSize;
    IconButtonOptions logoutOptions;
    logoutOptions.tooltip = QStringLiteral("退出登陆");
    QToolButton *logout = iconActionButton(logoutIcon, [this] { confirmLogout(this); }, logoutOptions);

    PageFrameOptions options;
    options.body = m_scroll;
    options.title = QStringLiteral("用户管理");
    options.actions = {add, logout};
    options.hideBackButton = true;
    m_frame = PageFrame::fill(this, std::move(options));
}

void UserManagePage::opened()
{
    loadUnderOverlay(this, [this] { return loadAdmins(); }, [this] { rebuild(); });
}

QCoro::Task<bool> UserManagePage::loadAdmins()
{
    QPointer<UserManagePage> guard(this);
    const Map reply = co_await searchAdmins();
    // On a refusal m_admins keeps the previous list. The toast comes before the guard check, so
    // the message appears even if the page has gone.
    if (ServiceReply::code(reply) != 0) {
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    if (!guard)
        co_return false;
    guard->m_admins = mapsOf(reply.list(str("admin_list")));
    co_return true;
}

QCoro::Task<void> UserManagePage::openUser(int index)
{
    // A tile carries the index it was built with, and the list can be replaced before the tiles
    // are, so the index is checked against the current list.
    if (index < 0 || index >= m_admins.size())
        co_return;
    QPointer<UserManagePage> guard(this);
    // The service hands out passwords encrypted with the session key; one
    // that does not decrypt is shown (and sent back) as it stands.
    Map &record = m_admins[index];
    record.insert(str("password"), decryptText(record.text(str("password")), true));
    // The dialog edits a copy, so typed changes do not reach m_admins; the reload brings in what
    // the service stored. The reference into the list must not be used after this wait, as the
    // list may have been replaced.
    co_await showUserEditDialog(this, std::make_shared<Map>(record));
    if (!guard || !guard->isShown())
        co_return;
    // The result is not needed: after a failed load rebuild draws the list that was kept.
    co_await guard->loadAdmins();
    if (guard && guard->isShown())
        guard->rebuild();
}

QCoro::Task<void> UserManagePage::addUser()
{
    QPointer<UserManagePage> guard(this);
    // The add form itself is passed, not a copy, which is how typed values survive until the next
    // add.
    co_await showUserEditDialog(this, m_addForm);
    if (!guard || !guard->isShown())
        co_return;
    co_await guard->loadAdmins();
    if (guard && guard->isShown())
        guard->rebuild();
}

QList<QWidget *> UserManagePage::tiles() const
{
    return m_grid->tiles();
}

void UserManagePage::rebuild()
{
    QList<QWidget *> tiles;
    for (int i = 0; i < m_admins.size(); ++i) {
        QWidget *name = boldText(m_admins[i].text(QStringLiteral("username")));
        // boldText returns a plain QWidget pointer, so the text is centred only when it really is
        // a label.
        if (auto *label = qobject_cast<QLabel *>(name))
            label->setAlignment(Qt::AlignCenter);
        CardOptions cardOptions;
        cardOptions.borderWidth = 0.5;
        cardOptions.padding = QMargins(8, 0, 8, 0);
        auto *card = new BorderedCard(name, cardOptions);
        // The whole tile is tappable; the name stands in its centre.
        auto *tile = new TapArea(card, [this, i] { openUser(i); },
                                 QMargins(CardMargin, CardMargin, CardMargin, CardMargin));
        tile->setObjectName(QStringLiteral("userTile"));
        tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        tiles.append(tile);
    }
    m_grid->setTiles(tiles);
}
