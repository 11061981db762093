#pragma once

#include "service/Map.h"
#include "shell/WindowTitleBar.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

#include <qcoro/qcorotask.h>

class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

// The entries of the side navigation, in order: "开始", "网站", "文库" (when the
// service configuration holds "open_article" true), "商品" (when it holds
// "open_product" true) and "设置", which never shows on the rail. Each entry is
// a map: "name", "title", "icon" (named code point, 0 for none), "page", "arg"
// (optional map), "sub" (list of {"name", "page", "arg" optional}).
QList<Map> menuTree();

// The entry selected by an index into the menu: a negative index counts from
// the end (-1 is the last entry); nothing when the index is out of range.
std::optional<Map> menuEntryAt(const QList<Map> &menu, int index);
// The sub entries of an entry (empty list when it has none).
QVariantList subEntries(const Map &entry);
// True when the entry selected by selectedMenuIndex() has sub entries (a sub
// panel stands beside the rail).
bool selectionHasSubPanel(const QList<Map> &menu);

// Where the logo of the service configuration is loaded from: a full http(s)
// address as it is, a path after the service's base address; an empty URL
// for a missing or empty "logo" (the built-in logo shows).
QUrl logoUrl(const QString &logo);

// The route of the user management page and how the operator reaches it: the
// "设置" entry (index -1) with its first sub entry selected.
inline constexpr const char *UserManagementRoute = "/setting/admin";

// Asks "退出登录" and logs out when confirmed.
QCoro::Task<void> confirmLogout(QWidget *context);

// The side navigation of every page: the dark rail (logo, top-level entries,
// user button, version) and, when the selected entry has sub entries, the
// light sub panel. The whole of it moves the window when dragged.
//
// It follows the session: the user button changes with currentAdmin, the
// menu, logo and version with the service configuration, the selection when
// the navigation is shown again.
class SideNavigation : public WindowDragArea
{
    Q_OBJECT
public:
    explicit SideNavigation(QList<Map> menu, QWidget *parent = nullptr);
    ~SideNavigation() override;

    static constexpr int RailWidth = 70;
    static constexpr int SubPanelWidth = 180;
    static constexpr int LogoRadius = 19;
    static constexpr uint SubRowIcon = 0xF53F;
    static constexpr uint NoAdminIcon = 0xF07A8;
    static constexpr uint LogoutIcon = 0xE3B3;

    const QList<Map> &menu() const { return m_menu; }
    // A rebuilt navigation brings its menu: replaces the copy when it differs.
    void setMenu(const QList<Map> &menu);

    // The menu index of each rail destination, in rail order.
    QList<int> railMenuIndexes() const;
    QList<QAbstractButton *> railButtons() const;
    // The rail position shown as selected, -1 for none.
    int railSelection() const;
    // The sub panel (nullptr when the selected entry has no sub entries).
    QWidget *subPanel() const { return m_subPanel; }
    QString subPanelTitle() const;
    QList<QAbstractButton *> subRows() const;
    // The highlighted sub row's index, -1 for none.
    int highlightedSubRow() const;

    QAbstractButton *logoButton() const { return m_logo; }
    QToolButton *userButton() const { return m_userButton; }
    // What the user button does, as its tooltip and accessible name: "退出登录"
    // for a signed-in user, "设置管理员" while a session without an
    // administrator is open, "登录" while no session is open (it opens the
    // login page).
    static QString userButtonText();
    uint userButtonIcon() const { return m_userIcon; }
    QWidget *versionBlock() const { return m_version; }
    // The context menu of the user button ("用户管理"); also the button's
    // child for assistive technology.
    QMenu *userMenu() const { return m_userMenu; }

    // What the taps do (the rail's position i, the sub panel's row i).
    void tapDestination(int railPosition);
    void tapSubEntry(int row);
    // The version block and the user button's "用户管理": opens the user
    // management page as the entry "设置" (index -1, sub entry 0). Does nothing
    // while no session is open.
    void openUserManagement();
    // Re-reads the selection, the session and the service configuration.
    void refresh();

Q_SIGNALS:
    // The menu copy was replaced (after a change of the service configuration).
    void menuChanged();

protected:
    bool event(QEvent *event) override;

private:
    void buildRail();
    void updateRailSelection();
    void buildSubPanel();
    void updateUserButton();
    void updateVersion();
    void updateLogo();
    void onUserButton();
    void showUserMenu(const QPoint &pos);

    QList<Map> m_menu;
    QWidget *m_rail = nullptr;
    QVBoxLayout *m_destinationsLayout = nullptr;
    QList<QAbstractButton *> m_destinations;
    QList<int> m_destinationIndexes;
    QAbstractButton *m_logo = nullptr;
    QWidget *m_userHolder = nullptr;
    QToolButton *m_userButton = nullptr;
    uint m_userIcon = 0;
    QWidget *m_version = nullptr;
    QWidget *m_subPanel = nullptr;
    QList<QAbstractButton *> m_subRows;
    QMenu *m_userMenu = nullptr;
    QWidget *m_content = nullptr;
    int m_shownMenuIndex = 0;
    int m_shownSubIndex = 0;
};
