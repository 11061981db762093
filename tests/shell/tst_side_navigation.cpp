// The side navigation: the menu from the service configuration, rail and sub
// panel taps with the session, the selection globals, the user button in its
// states, logout, the way to user management, the logo and the version.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/PageFrame.h"
#include "shell/SideNavigation.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QBuffer>
#include "support/RoutePage.h"

#include <QMenu>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

namespace {

// Each route becomes a RoutePage that reports the name and argument it was built with, so the
// tests can check where a tap led without the real pages.
Page *buildRoute(const QString &name, const std::optional<Map> &argument)
{
    return RoutePage::build(name, argument);
}

// Keeps the order of the buttons, so comparing the result with a list checks order and number as
// well as the names.
QStringList names(const QList<QAbstractButton *> &buttons)
{
    QStringList out;
    for (QAbstractButton *b : buttons)
        out.append(b->accessibleName());
    return out;
}

Map entryArg(const Map &entry)
{
    return entry.map(QStringLiteral("arg"));
}

// Text for failure messages; it keeps "no argument" distinct from an empty map.
QString describe(const std::optional<Map> &map)
{
    return map ? Json::stringify(*map) : QStringLiteral("(none)");
}

} // namespace

// Tests start signed out and without any menu flag, as init() leaves it. Those that need a session
// call signIn(), and the one that needs a service creates its own.
class TestSideNavigation final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Ui::TestApp> m_app;
    // Filled by the opener that init() installs in place of a real browser.
    QList<QUrl> m_opened;

    RoutePage *top() const { return qobject_cast<RoutePage *>(m_app->topPage()); }
    // Searches the page that is on top now, since the navigation sits in a PageFrame below its
    // page. After a change of route the old page's navigation is no longer the right one, so tests
    // ask again instead of keeping the pointer. The result is null while there is no frame, hence
    // the QTRY_VERIFY(nav()) after opening a route.
    SideNavigation *nav() const
    {
        Page *page = m_app->topPage();
        auto *frame = page ? page->findChild<PageFrame *>() : nullptr;
        return frame ? frame->sideNavigation() : nullptr;
    }
    // Being signed in takes both parts: with a key but no administrator, the user button still
    // offers to set the first administrator.
    void signIn(qint64 id = 3, const QString &name = QStringLiteral("alice"))
    {
        setSessionKey(QStringLiteral("k1l2m3n4o5p6q7r8"));
        setCurrentAdmin(Map{{"id", id}, {"username", name}});
    }

private Q_SLOTS:
    void init()
    {
        resetSession();
        setServiceConfig(Map{{"site_url", ""}});
        m_opened.clear();
        // Returning true reports the page as opened, which the logo test needs for its "已在浏览器打开"
        // message.
        setBrowserOpener([this](const QUrl &url) {
            m_opened.append(url);
            return true;
        });
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
    }

    // The opener captures this test object, so it is taken out again once the app that could call
    // it is gone.
    void cleanup()
    {
        m_app.reset();
        setBrowserOpener(nullptr);
    }

    // A missing flag counts as false. "商品" has no fixed place: it is third without "文库" and fourth
    // with it, so an index into the menu is meaningful only together with the configuration.
    void menuFollowsTheFlags_data()
    {
        QTest::addColumn<Map>("config");
        QTest::addColumn<QStringList>("rail");
        QTest::newRow("no flags") << Map{} << QStringList{"开始", "网站"};
        QTest::newRow("article missing, product true") << Map{{"open_product", true}}
                                                       << QStringList{"开始", "网站", "商品"};
        QTest::newRow("article false, product true") << Map{{"open_article", false}, {"open_product", true}}
                                                     << QStringList{"开始", "网站", "商品"};
        QTest::newRow("both") << Map{{"open_article", true}, {"open_product", true}}
                              << QStringList{"开始", "网站", "文库", "商品"};
        QTest::newRow("article only") << Map{{"open_article", true}} << QStringList{"开始", "网站", "文库"};
    }

    void menuFollowsTheFlags()
    {
        QFETCH(Map, config);
        QFETCH(QStringList, rail);
        setServiceConfig(config);
        const QList<Map> menu = menuTree();
        QStringList menuNames;
        for (const Map &e : menu)
            menuNames.append(e.text(QStringLiteral("name")));
        // The menu has one entry more than the rail, "设置" at the end. With both flags on that is
        // five menu entries and four rail buttons.
        QCOMPARE(menuNames, rail + QStringList{"设置"});

        m_app->open(QStringLiteral("/"));
        QTRY_VERIFY(nav());
        QCOMPARE(names(nav()->railButtons()), rail);
        QCOMPARE(nav()->railMenuIndexes().size(), rail.size());
        // Because the entry left out of the rail is the last one, nothing shifts: button i stands
        // for menu entry i.
        for (int i = 0; i < rail.size(); ++i)
            QCOMPARE(nav()->railMenuIndexes().at(i), i);
    }

    // Both flags are on, so the fixed positions 0 to 4 used below stand for 开始, 网站, 文库, 商品 and 设置.
    void menuEntries()
    {
        setServiceConfig(Map{{"open_article", true}, {"open_product", true}});
        const QList<Map> menu = menuTree();
        QCOMPARE(menu.size(), 5);
        const Map sites{{"gid", 0}, {"title", "全部网站"}, {"hide_back_button", true}};

        QCOMPARE(menu[0].text("title"), QStringLiteral("开始建站"));
        QCOMPARE(menu[0].integer("icon"), 0xF4C7);
        QCOMPARE(menu[0].text("page"), QStringLiteral("/"));
        QVERIFY(!menu[0].contains("arg"));
        QVERIFY(subEntries(menu[0]).isEmpty());

        QCOMPARE(menu[1].text("title"), QStringLiteral("网站管理"));
        QCOMPARE(menu[1].integer("icon"), 0xF02B3);
        QVERIFY(entryArg(menu[1]).sameOrder(sites));
        const QVariantList siteSubs = subEntries(menu[1]);
        QStringList pages;
        // Joins name and route into one string, so that a single list comparison covers both and
        // their order.
        for (const QVariant &s : siteSubs)
            pages.append(toMap(s).text("name") + "=" + toMap(s).text("page"));
        QCOMPARE(pages, (QStringList{"全部网站=/site/web", "网站分组=/site/web_group", "服务器=/site/host",
                                     "Cloudflare=/site/cdn", "广告代码=/code/web"}));
        // The first sub entry carries the same map as its parent, so the rail button and the first
        // row pass the same argument. 商品 below differs in this.
        QVERIFY(entryArg(toMap(siteSubs[0])).sameOrder(sites));
        QVERIFY(!toMap(siteSubs[1]).contains("arg"));

        QCOMPARE(menu[2].integer("icon"), 0xF580);
        QCOMPARE(subEntries(menu[2]).size(), 7);
        QCOMPARE(toMap(subEntries(menu[2]).last()).text("page"), QStringLiteral("/article/publish"));

        // 商品: the entry's map has "gid", its first sub entry's map does not.
        QCOMPARE(menu[3].integer("icon"), 0xF01E0);
        QVERIFY(entryArg(menu[3]).sameOrder(Map{{"gid", 0}, {"title", "全部商品"}, {"hide_back_button", true}}));
        QVERIFY(entryArg(toMap(subEntries(menu[3])[0])).sameOrder(Map{{"title", "全部商品"}, {"hide_back_button", true}}));

        QCOMPARE(menu[4].text("name"), QStringLiteral("设置"));
        QCOMPARE(menu[4].text("page"), QStringLiteral("/setting/admin"));
        QCOMPARE(toMap(subEntries(menu[4])[0]).text("name"), QStringLiteral("用户管理"));
    }

    void railIgnoresTapsWithoutSessionSubPanelDoesNot()
    {
        // Selected before the page opens, because the sub panel shows the entries below the
        // selected menu entry. Entry 0 has none and would give no panel.
        setSelectedMenuIndex(1);
        m_app->open(QStringLiteral("/site/web"), Map{{"gid", 0}});
        QTRY_VERIFY(nav() && nav()->subPanel());
        Page *before = m_app->topPage();

        QVERIFY(Ui::click(nav()->railButtons().at(0)));
        // Compares the page object and not only the route, so that reopening the same route would
        // be noticed too.
        QCOMPARE(m_app->topPage(), before);
        QCOMPARE(selectedMenuIndex(), 1);

        // The sub panel reacts without a session.
        QCOMPARE(nav()->subPanelTitle(), QStringLiteral("网站管理"));
        QCOMPARE(names(nav()->subRows()), (QStringList{"全部网站", "网站分组", "服务器", "Cloudflare", "广告代码"}));
        QVERIFY(Ui::click(nav()->subRows().at(2)));
        QTRY_COMPARE(top()->routeName(), QStringLiteral("/site/host"));
        // "服务器" has no "arg", and the page must then get no argument at all rather than an empty
        // map.
        QVERIFY(!top()->routeArgument());
        QCOMPARE(selectedSubMenuIndex(), 2);
        QCOMPARE(selectedMenuIndex(), 1);
        // A tap in the navigation replaces the page; the stack doesn't grow with each tap.
        QCOMPARE(m_app->navigator()->pages().size(), 1);
        QTRY_VERIFY(nav());
        QCOMPARE(nav()->highlightedSubRow(), 2);
        QCOMPARE(nav()->railSelection(), 1);

        // With a session the rail navigates: the entry's page and map, sub entry 0.
        signIn();
        QVERIFY(Ui::click(nav()->railButtons().at(0)));
        QTRY_COMPARE(top()->routeName(), QStringLiteral("/"));
        QVERIFY2(!top()->routeArgument(), qPrintable(describe(top()->routeArgument())));
        QCOMPARE(selectedMenuIndex(), 0);
        QCOMPARE(selectedSubMenuIndex(), 0);
        QTRY_VERIFY(nav());
        // 开始 has no sub entries, so the panel disappears and the width shrinks to the rail alone.
        QVERIFY(!nav()->subPanel());
        QCOMPARE(nav()->width(), SideNavigation::RailWidth);
        QCOMPARE(nav()->railSelection(), 0);
    }

    void productEntryOnTheRail()
    {
        // "open_article" stays missing, which puts 商品 at index 2 both on the rail and in the menu.
        setServiceConfig(Map{{"open_product", true}});
        signIn();
        // A leftover from another entry. The tap on the rail has to put it back to 0, or a wrong
        // row would be highlighted.
        setSelectedSubMenuIndex(3);
        m_app->open(QStringLiteral("/"));
        QTRY_VERIFY(nav());
        QCOMPARE(nav()->railButtons().at(2)->accessibleName(), QStringLiteral("商品"));
        QVERIFY(Ui::click(nav()->railButtons().at(2)));
        QTRY_COMPARE(top()->routeName(), QStringLiteral("/product"));
        QVERIFY(top()->routeArgument()->sameOrder(Map{{"gid", 0}, {"title", "全部商品"}, {"hide_back_button", true}}));
        QCOMPARE(selectedMenuIndex(), 2);
        QCOMPARE(selectedSubMenuIndex(), 0);
        QTRY_VERIFY(nav() && nav()->subPanel());
        QCOMPARE(nav()->railSelection(), 2);
        QCOMPARE(nav()->highlightedSubRow(), 0);
        QCOMPARE(nav()->width(), SideNavigation::RailWidth + SideNavigation::SubPanelWidth);

        QVERIFY(Ui::click(nav()->subRows().at(0)));
        // Waits for the argument, since the page opened from the rail already has one: until the
        // tap takes effect, its map still contains "gid". The missing key is the sign that the sub
        // entry's page is on top.
        QTRY_VERIFY(top()->routeArgument() && !top()->routeArgument()->contains("gid"));
        QVERIFY(top()->routeArgument()->sameOrder(Map{{"title", "全部商品"}, {"hide_back_button", true}}));
    }

    // A negative index counts back from the end of the menu. Without flags the menu is 开始, 网站, 设置,
    // so -1 gives 设置. The rail has no button for it, which is why its selection is -1 while the
    // sub panel still shows the entry's rows.
    void negativeIndexSelectsFromTheEnd()
    {
        setSelectedMenuIndex(-1);
        m_app->open(QStringLiteral("/setting/admin"));
        QTRY_VERIFY(nav() && nav()->subPanel());
        QCOMPARE(nav()->railSelection(), -1);
        QCOMPARE(nav()->subPanelTitle(), QStringLiteral("设置"));
        QCOMPARE(names(nav()->subRows()), QStringList{"用户管理"});
        QCOMPARE(nav()->highlightedSubRow(), 0);
        QVERIFY(!names(nav()->railButtons()).contains(QStringLiteral("设置")));

        // An index beyond the menu selects nothing.
        setSelectedMenuIndex(9);
        m_app->open(QStringLiteral("/"));
        QTRY_VERIFY(nav());
        QCOMPARE(nav()->railSelection(), -1);
        QVERIFY(!nav()->subPanel());
    }

    void userManagementFromVersionAndUserMenu_data()
    {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("version block") << false;
        QTest::newRow("user button menu") << true;
    }

    // Both ways must have the same effect, including on the selection: the indexes 1 and 2 set
    // here have to become -1 and 0.
    void userManagementFromVersionAndUserMenu()
    {
        QFETCH(bool, fromMenu);
        setSelectedMenuIndex(1);
        setSelectedSubMenuIndex(2);
        m_app->open(QStringLiteral("/site/host"));
        QTRY_VERIFY(nav());

        // Returns whether the gesture could be carried out, not whether it led anywhere. It
        // therefore succeeds without a session too, and the checks after each call decide what it
        // did.
        auto reach = [&] {
            if (!fromMenu)
                return Ui::click(nav()->versionBlock());
            QToolButton *user = nav()->userButton();
            // Emitting the signal stands in for a right click, so the test doesn't depend on how
            // the platform delivers context menu events.
            Q_EMIT user->customContextMenuRequested(user->rect().center());
            QMenu *menu = nav()->userMenu();
            if (!menu || menu->actions().size() != 1 || menu->actions().first()->text() != QStringLiteral("用户管理"))
                return false;
            menu->actions().first()->trigger();
            // trigger() runs the action without closing the popup, and an open popup would take
            // the input meant for the window.
            menu->close();
            return true;
        };

        // Nothing without a session.
        QVERIFY(reach());
        QCOMPARE(top()->routeName(), QStringLiteral("/site/host"));
        QCOMPARE(selectedMenuIndex(), 1);

        signIn();
        QVERIFY(reach());
        QTRY_COMPARE(top()->routeName(), QStringLiteral("/setting/admin"));
        QVERIFY(!top()->routeArgument());
        QCOMPARE(selectedMenuIndex(), -1);
        QCOMPARE(selectedSubMenuIndex(), 0);
        QCOMPARE(m_app->navigator()->pages().size(), 1);
        QTRY_VERIFY(nav());
        QCOMPARE(nav()->railSelection(), -1);
        QCOMPARE(nav()->subPanelTitle(), QStringLiteral("设置"));
        QCOMPARE(nav()->highlightedSubRow(), 0);
    }

    // Unlike the menu flags, a missing "show_version" counts as true; it takes an explicit false
    // to hide the block.
    void versionBlock_data()
    {
        QTest::addColumn<Map>("config");
        QTest::addColumn<bool>("shown");
        QTest::newRow("missing") << Map{} << true;
        QTest::newRow("true") << Map{{"show_version", true}} << true;
        QTest::newRow("false") << Map{{"show_version", false}} << false;
    }

    void versionBlock()
    {
        QFETCH(Map, config);
        QFETCH(bool, shown);
        setServiceConfig(config);
        m_app->open(QStringLiteral("/"));
        QTRY_VERIFY(nav());
        QCOMPARE(nav()->versionBlock()->isVisible(), shown);
        if (shown) {
            QVERIFY(Ui::findByText(QStringLiteral("版本号"), nav()));
            // The version is spelled out here and in the accessible name below, so a new version
            // number means changing both lines.
            QVERIFY(Ui::findByText(QStringLiteral("v25.04.09"), nav()));
            QCOMPARE(nav()->versionBlock()->accessibleName(), QStringLiteral("版本号 v25.04.09"));
        }
    }

    // Keeps one navigation pointer throughout, which is allowed because no route changes. The
    // comparison of nav() with it further down proves that the events updated the existing
    // navigation instead of building another.
    void followsSessionEvents()
    {
        m_app->open(QStringLiteral("/"));
        QTRY_VERIFY(nav());
        SideNavigation *side = nav();
        QCOMPARE(side->userButtonIcon(), SideNavigation::NoAdminIcon);
        QCOMPARE(names(side->railButtons()), (QStringList{"开始", "网站"}));
        QVERIFY(side->versionBlock()->isVisible());

        // The same navigation follows: user button, menu and version.
        signIn();
        // Compared without waiting: the button has to be up to date by the time the session call
        // returns. The same holds for the rail after setServiceConfig().
        QCOMPARE(side->userButtonIcon(), SideNavigation::LogoutIcon);
        QCOMPARE(side->userButton()->toolTip(), QStringLiteral("退出登录"));
        setServiceConfig(Map{{"open_article", true}, {"show_version", false}});
        QCOMPARE(names(side->railButtons()), (QStringList{"开始", "网站", "文库"}));
        QVERIFY(!side->versionBlock()->isVisible());
        QTRY_VERIFY(Ui::findByText(QStringLiteral("文库"), side));
        QCOMPARE(nav(), side);

        resetSession();
        QCOMPARE(side->userButtonIcon(), SideNavigation::NoAdminIcon);
    }

    // The session key alone decides between the two cases, as neither has an administrator.
    void userButtonWithoutAdministrator_data()
    {
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QString>("name");
        QTest::newRow("no session key: the login page") << false << QStringLiteral("登录");
        QTest::newRow("session key: first administrator") << true << QStringLiteral("设置管理员");
    }

    void userButtonWithoutAdministrator()
    {
        QFETCH(bool, withKey);
        QFETCH(QString, name);
        if (withKey)
            setSessionKey(QStringLiteral("k1l2m3n4o5p6q7r8"));
        m_app->open(QStringLiteral("/"));
        QTRY_VERIFY(nav());
        QCOMPARE(nav()->userButtonIcon(), SideNavigation::NoAdminIcon);
        QCOMPARE(nav()->userButton()->accessibleName(), name);
        QCOMPARE(nav()->userButton()->toolTip(), name);
        QVERIFY(Ui::click(nav()->userButton()));
        if (!withKey) {
            QTRY_COMPARE(top()->routeName(), QStringLiteral("/login"));
            // The login page is put on top of the page below it, unlike the taps on the rail,
            // which replace the page. The alert in the other case leaves the stack at one page.
            QCOMPARE(m_app->navigator()->pages().size(), 2);
            QVERIFY(!currentAlert());
            return;
        }
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->title(), QStringLiteral("设置管理员"));
        QCOMPARE(m_app->navigator()->pages().size(), 1);
    }

    // The user button names what it does as the session changes.
    void userButtonFollowsTheSession()
    {
        m_app->open(QStringLiteral("/"));
        QTRY_VERIFY(nav());
        QToolButton *user = nav()->userButton();
        QCOMPARE(user->accessibleName(), QStringLiteral("登录"));
        setSessionKey(QStringLiteral("k1l2m3n4o5p6q7r8"));
        QCOMPARE(nav()->userButton()->accessibleName(), QStringLiteral("设置管理员"));
        setCurrentAdmin(Map{{"id", 3}, {"username", "alice"}});
        QCOMPARE(nav()->userButton()->accessibleName(), QStringLiteral("退出登录"));
        resetSession();
        QCOMPARE(nav()->userButton()->accessibleName(), QStringLiteral("登录"));
    }

    // Assistive technology: the window is a window (a frame on the accessibility
    // bus) named by its title; the user button carries its menu ("用户管理")
    // as its child and can show it.
    void accessibleWindowAndUserMenu()
    {
        // The menu's action does nothing without a session, so the last step needs one.
        signIn();
        m_app->open(QStringLiteral("/site/host"));
        QTRY_VERIFY(nav());
        QAccessibleInterface *window = QAccessible::queryAccessibleInterface(m_app->window());
        QVERIFY(window);
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Tarnwick"));

        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(nav()->userButton());
        QVERIFY(button);
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("退出登录"));
        QCOMPARE(button->role(), QAccessible::ButtonMenu);
        // Reachable from the window down.
        QAccessibleInterface *up = button;
        // Climbs the parent chain until it meets the window. A broken chain ends in null and fails
        // the check after the loop; a screen reader walking down from the window would not find
        // such a button.
        while (up && up->object() != m_app->window())
            up = up->parent();
        QVERIFY(up);
        QCOMPARE(button->childCount(), 1);
        QAccessibleInterface *menu = button->child(0);
        QVERIFY(menu);
        QCOMPARE(menu->role(), QAccessible::PopupMenu);
        QCOMPARE(menu->childCount(), 1);
        // The item is fetched while the menu is still hidden and used after it is shown, so it
        // must be the same item in both states.
        QAccessibleInterface *item = menu->child(0);
        QCOMPARE(item->text(QAccessible::Name), QStringLiteral("用户管理"));
        QCOMPARE(item->role(), QAccessible::MenuItem);

        QAccessibleActionInterface *actions = button->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
        actions->doAction(QAccessibleActionInterface::showMenuAction());
        QTRY_VERIFY(nav()->userMenu()->isVisible());
        QAccessibleActionInterface *itemActions = item->actionInterface();
        QVERIFY(itemActions);
        // Activates the item through the accessibility interface alone, without mouse or keyboard.
        itemActions->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(top()->routeName(), QStringLiteral("/setting/admin"));
    }

    void confirmLogoutAsksAndLogsOut()
    {
        signIn(3, QStringLiteral("alice"));
        // Stored so that its removal can be seen at the end. The two indexes serve the same
        // purpose: 1 and 3 are both different from the 0 expected after logout.
        appPreferences().setText(QStringLiteral("access_token"), QStringLiteral("tok-9"));
        setSelectedMenuIndex(1);
        setSelectedSubMenuIndex(3);
        m_app->open(QStringLiteral("/site/cdn"));
        QTRY_VERIFY(nav());
        QCOMPARE(nav()->userButtonIcon(), SideNavigation::LogoutIcon);

        // Cancel keeps everything.
        QVERIFY(Ui::click(nav()->userButton()));
        QTRY_VERIFY(currentAlert());
        Alert *alert = currentAlert();
        QCOMPARE(alert->title(), QStringLiteral("退出登录"));
        QCOMPARE(alert->description(), QStringLiteral("是否退出当前账号 alice ?"));
        QCOMPARE(alert->buttonLabels(), (QStringList{"取消", "退出"}));
        QVERIFY(answerAlert(alert, AlertAnswer::Cancel));
        QTRY_VERIFY(!currentAlert());
        QCOMPARE(sessionKey(), QStringLiteral("k1l2m3n4o5p6q7r8"));
        QCOMPARE(top()->routeName(), QStringLiteral("/site/cdn"));

        // Confirm closes the alert, ends the session and shows "/" again.
        QVERIFY(Ui::click(nav()->userButton()));
        QTRY_VERIFY(currentAlert());
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QTRY_COMPARE(top()->routeName(), QStringLiteral("/"));
        QVERIFY(!currentAlert());
        QVERIFY(sessionKey().isEmpty());
        QCOMPARE(currentAdmin().integer("id"), 0);
        QVERIFY(!appPreferences().text(QStringLiteral("access_token")));
        QCOMPARE(selectedMenuIndex(), 0);
        QCOMPARE(selectedSubMenuIndex(), 0);
        // Logout replaces the page, so no page of the ended session stays below "/".
        QCOMPARE(m_app->navigator()->pages().size(), 1);
        QTRY_VERIFY(nav());
        QCOMPARE(nav()->userButtonIcon(), SideNavigation::NoAdminIcon);
    }

    // A blank logo gives an empty URL, a complete http or https address is kept, and anything else
    // is taken as a path below the service's base URL.
    void logoUrls_data()
    {
        QTest::addColumn<QString>("logo");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing") << QString() << QString();
        QTest::newRow("blank") << QStringLiteral("  ") << QString();
        QTest::newRow("path") << QStringLiteral("/static/logo.png") << QStringLiteral("http://127.0.0.1:4567/static/logo.png");
        QTest::newRow("path without slash") << QStringLiteral("static/logo.png")
                                            << QStringLiteral("http://127.0.0.1:4567/static/logo.png");
        QTest::newRow("path cannot change the host") << QStringLiteral("@other.example/l.png")
                                                     << QStringLiteral("http://127.0.0.1:4567/@other.example/l.png");
        QTest::newRow("https") << QStringLiteral("https://cdn.example/l.png") << QStringLiteral("https://cdn.example/l.png");
        // The scheme is recognised in any case, and QUrl writes it in lower case, hence "http" in
        // the expected text.
        QTest::newRow("http") << QStringLiteral("HTTP://cdn.example/l.png") << QStringLiteral("http://cdn.example/l.png");
    }

    void logoUrls()
    {
        QFETCH(QString, logo);
        QFETCH(QString, expected);
        AppSettings::setServiceBaseUrl(QStringLiteral("http://127.0.0.1:4567"));
        QCOMPARE(logoUrl(logo).toString(), expected);
        // Checks the parsed host as well as the text, because the host is what decides where the
        // request goes.
        if (expected.startsWith(QLatin1String("http://127.0.0.1:4567/")))
            QCOMPARE(logoUrl(logo).host(), QStringLiteral("127.0.0.1"));
    }

    void logoPictureAndTap()
    {
        // The picture is fetched over HTTP, so this test needs a service of its own, and its base
        // URL must be set before the configuration names the logo.
        ScriptedService service;
        AppSettings::setServiceBaseUrl(service.baseUrl());
        service.replyPath(QStringLiteral("/static/logo.png"), ScriptedReply::raw(Ui::pngBytes(Qt::red, QSize(40, 40)), "image/png"));

        // Built in while "logo" is missing: the indigo circle.
        m_app->open(QStringLiteral("/"));
        QTRY_VERIFY(nav());
        QAbstractButton *logo = nav()->logoButton();
        QCOMPARE(logo->size(), QSize(38, 38));
        QTRY_VERIFY(logo->isVisible());
        QImage shot = logo->grab().toImage();
        // In the 38 by 38 button, (8, 19) lies on the middle row, 11 pixels left of the centre.
        // That is inside a circle of radius 19 and clear of the middle itself.
        QCOMPARE(QColor(shot.pixel(8, 19)), QColor(0x3F, 0x51, 0xB5));

        // No "site_url": a tap opens nothing.
        QVERIFY(Ui::click(logo));
        // Gives a delayed opening the chance to show up before the list is checked for being
        // empty.
        QTest::qWait(20);
        QVERIFY(m_opened.isEmpty());

        // A path of the service is loaded from it; "site_url" opens in the browser.
        setServiceConfig(Map{{"logo", "/static/logo.png"}, {"site_url", "https://tarnwick.example/"}});
        // The same button has to change its picture in place. It is grabbed anew on each try,
        // because the picture arrives some time after the configuration.
        QTRY_COMPARE(QColor(logo->grab().toImage().pixel(8, 19)), QColor(Qt::red));
        QVERIFY(Ui::click(logo));
        QTRY_COMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("https://tarnwick.example/"))});
        QVERIFY(Ui::waitForOverlay(OverlayState::Kind::Info, QStringLiteral("已在浏览器打开")));
    }
};

QTEST_MAIN(TestSideNavigation)
#include "tst_side_navigation.moc"
