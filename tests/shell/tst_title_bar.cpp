// The window title bar: its buttons and their icons against the window's
// state, the close button's exit request, and moving the window by dragging
// the drag areas (the pointer-distance fallback: the offscreen platform has
// no system move).

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "service/AppSettings.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/PageFrame.h"
#include "support/RoutePage.h"
#include "shell/SideNavigation.h"
#include "shell/Startup.h"
#include "shell/WindowTitleBar.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Page factory given to TestApp in init(), so whatever route name a test opens, the page on top is
// a RoutePage carrying that name and argument.
Page *buildRoute(const QString &name, const std::optional<Map> &argument)
{
    return new RoutePage(name, argument);
}

// Delivers one mouse event straight to target, synchronously and without the window system. The
// caller gives the global point and the local one is worked out from where the widget is now, so
// the pair stays consistent after the window has moved. button is the one that changed and buttons
// are those held after the event, hence NoButton with LeftButton for a move during a drag.
void sendMouse(QWidget *target, QEvent::Type type, const QPoint &global, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    const QPointF local = target->mapFromGlobal(QPointF(global));
    QMouseEvent event(type, local, local, QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

class TestTitleBar final : public QObject
{
    Q_OBJECT

private:
    // Built anew by init() for each test and destroyed by cleanup().
    std::unique_ptr<Ui::TestApp> m_app;

    // Looks the frame up on each call, because opening another page changes the answer. Null while
    // no page is open or the page holds no frame.
    PageFrame *frame() const
    {
        Page *page = m_app->topPage();
        return page ? page->findChild<PageFrame *>() : nullptr;
    }
    // Null under the same conditions as frame(). A pointer kept from here belongs to the page that
    // was on top at the time, so ask again after open().
    WindowTitleBar *bar() const { return frame() ? frame()->titleBar() : nullptr; }

private Q_SLOTS:
    // Runs before each test. The session and configuration are set before the application is built
    // on them, and the final wait lets the tests below use bar() without a null check.
    void init()
    {
        resetSession();
        setServiceConfig(Map{{"site_url", ""}});
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
        m_app->open(QStringLiteral("/site/host"));
        QTRY_VERIFY(bar() && bar()->isVisible());
    }

    // Qt Test also runs this after a failed test, so a window left maximized, minimized or hidden
    // does not reach the next one.
    void cleanup() { m_app.reset(); }

    void layoutAndNames()
    {
        WindowTitleBar *b = bar();
        QCOMPARE(b->height(), 25);
        QCOMPARE(b->width(), frame()->contentArea()->width());
        QCOMPARE(WindowTitleBar::iconOf(b->minimizeButton()), 0xE516u);
        QCOMPARE(WindowTitleBar::iconOf(b->maximizeButton()), 0xE158u);
        QCOMPARE(WindowTitleBar::iconOf(b->closeButton()), 0xE16Au);
        QCOMPARE(b->minimizeButton()->toolTip(), QStringLiteral("最小化"));
        QCOMPARE(b->maximizeButton()->toolTip(), QStringLiteral("最大化"));
        QCOMPARE(b->closeButton()->toolTip(), QStringLiteral("关闭"));
        QCOMPARE(b->closeButton()->accessibleName(), QStringLiteral("关闭"));
        // Buttons in order at the right edge; the drag area takes the rest.
        const int right = b->closeButton()->mapTo(b, QPoint(b->closeButton()->width(), 0)).x();
        // The close button may end at most 8 pixels short of the edge: in a bar 800 wide, its
        // right side has to be at x = 792 or beyond.
        QVERIFY(b->width() - right <= 8);
        // Positions are mapped to the bar first, since x() alone is relative to each button's own
        // parent.
        QVERIFY(b->minimizeButton()->mapTo(b, QPoint()).x() < b->maximizeButton()->mapTo(b, QPoint()).x());
        QVERIFY(b->maximizeButton()->mapTo(b, QPoint()).x() < b->closeButton()->mapTo(b, QPoint()).x());
        QCOMPARE(b->dragArea()->x(), 0);
        // The three buttons and their margins get less than 150 pixels together: a bar 800 wide
        // needs a drag area of at least 651.
        QVERIFY(b->dragArea()->width() > b->width() - 150);
        for (QAbstractButton *button : {b->minimizeButton(), b->maximizeButton(), b->closeButton()})
            QVERIFY(Ui::isReachable(button));
    }

    void middleButtonFollowsTheWindow()
    {
        MainWindow *w = m_app->window();
        WindowTitleBar *b = bar();
        QVERIFY(Ui::click(b->maximizeButton()));
        QTRY_VERIFY(w->isMaximized());
        // No retry here or on the next two lines: the bar has to have caught up by the time the
        // window reports itself maximized.
        QVERIFY(b->isMaximizedFlag());
        QCOMPARE(WindowTitleBar::iconOf(b->maximizeButton()), 0xE190u);
        QCOMPARE(b->maximizeButton()->toolTip(), QStringLiteral("还原"));

        QVERIFY(Ui::click(b->maximizeButton()));
        QTRY_VERIFY(!w->isMaximized());
        QCOMPARE(WindowTitleBar::iconOf(b->maximizeButton()), 0xE158u);
        QCOMPARE(b->maximizeButton()->accessibleName(), QStringLiteral("最大化"));

        // Changed by other means while the bar lives: it follows.
        w->showMaximized();
        // The button was not involved this time, so the wait is on the icon itself, which can
        // change only if the bar notices the window's new state.
        QTRY_COMPARE(WindowTitleBar::iconOf(b->maximizeButton()), 0xE190u);
        w->showNormal();
        QTRY_COMPARE(WindowTitleBar::iconOf(b->maximizeButton()), 0xE158u);
    }

    // A bar created while the window is already maximized sees no state change to react to, so it
    // has to pick up the current state when it is built.
    void windowMaximizedBeforeTheBarWasCreated()
    {
        MainWindow *w = m_app->window();
        w->showMaximized();
        QTRY_VERIFY(w->isMaximized());

        // A title bar created afterwards shows restore from the start...
        auto *page = new RoutePage(QStringLiteral("/site/cdn"), std::nullopt);
        QCOMPARE(WindowTitleBar::iconOf(page->frame()->titleBar()->maximizeButton()), 0xE190u);
        // This page was never handed to the application, so the test deletes it.
        delete page;

        // ...as does a page opened now, and its middle button restores the window.
        m_app->open(QStringLiteral("/site/web_group"));
        QTRY_VERIFY(bar() && bar()->isVisible());
        QCOMPARE(WindowTitleBar::iconOf(bar()->maximizeButton()), 0xE190u);
        QVERIFY(Ui::click(bar()->maximizeButton()));
        QTRY_VERIFY(!w->isMaximized());
        QCOMPARE(WindowTitleBar::iconOf(bar()->maximizeButton()), 0xE158u);
    }

    void minimize()
    {
        QVERIFY(Ui::click(bar()->minimizeButton()));
        QTRY_VERIFY(m_app->window()->isMinimized());
    }

    // Follows the close button through to the window disappearing: click, exitRequested, the
    // api.exit call, the loading overlay, then the reply that lets the window go.
    void closeRunsTheExitRequest()
    {
        ScriptedService service;
        AppSettings::setServiceBaseUrl(service.baseUrl());
        setServiceConfig(Map{{"site_url", ""}, {"agent", 1}});
        // Holding the reply before the click freezes the exit halfway. Without it the window could
        // vanish before the overlay and the still visible window are checked.
        service.hold(QStringLiteral("api.exit"));
        MainWindow *w = m_app->window();
        connectExitRequest(w);
        QSignalSpy requested(w, &MainWindow::exitRequested);

        QVERIFY(Ui::click(bar()->closeButton()));
        // Compared once, without waiting: the signal must have been emitted by the time the click
        // returns.
        QCOMPARE(requested.count(), 1);
        QVERIFY(service.waitForRequest(QStringLiteral("api.exit")));
        QVERIFY(Ui::waitForOverlay(OverlayState::Kind::Loading, QStringLiteral("正在关闭软件")));
        QVERIFY(w->isVisible());

        service.release(QStringLiteral("api.exit"));
        QTRY_VERIFY(!w->isVisible());
        QCOMPARE(service.count(QStringLiteral("api.exit")), 1);
    }

    // The strings pick the branch in the test below, where anything other than "header" or
    // "titleBar" is taken as the side navigation.
    void dragMovesTheWindowByThePointerDistance_data()
    {
        QTest::addColumn<QString>("area");
        QTest::newRow("header row") << QStringLiteral("header");
        QTest::newRow("title bar") << QStringLiteral("titleBar");
        QTest::newRow("side navigation") << QStringLiteral("side");
    }

    void dragMovesTheWindowByThePointerDistance()
    {
        QFETCH(QString, area);
        MainWindow *w = m_app->window();
        w->move(100, 80);
        // The move may take effect later, and the expected positions below are all worked out from
        // (100, 80), so the drag must not start earlier.
        QTRY_COMPARE(w->pos(), QPoint(100, 80));

        QWidget *target = nullptr;
        QPoint local;
        if (area == QLatin1String("header")) {
            target = frame()->headerRow();
            local = QPoint(target->width() / 2, target->height() / 2); // over the title text
            // sendEvent() does no hit testing, so the test finds the child under the point itself,
            // as a real press would. childAt() gives null over bare background, and the row stays
            // the target then.
            target = target->childAt(local) ? target->childAt(local) : target;
            local = QPoint(target->width() / 2, target->height() / 2);
        } else if (area == QLatin1String("titleBar")) {
            target = bar()->dragArea();
            local = QPoint(40, 12);
        } else {
            target = frame()->sideNavigation();
            local = QPoint(35, target->height() / 2 + 60); // between the entries and the user button
            // The point is remapped into the child's coordinates, as it was measured in the
            // navigation.
            if (QWidget *hit = target->childAt(local))
                target = hit, local = hit->mapFrom(frame()->sideNavigation(), local);
        }
        QVERIFY(target);
        // A press on a button would be a click and not a drag, so this guards the choice of points
        // above.
        QVERIFY(!qobject_cast<QAbstractButton *>(target));

        // Taken once, before the window moves. The target travels with the window, so mapping the
        // same local point later would give a different global one.
        const QPoint start = target->mapToGlobal(local);
        sendMouse(target, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        sendMouse(target, QEvent::MouseMove, start + QPoint(37, -12), Qt::NoButton, Qt::LeftButton);
        QTRY_COMPARE(w->pos(), QPoint(137, 68));
        // Each step counts from the start of the drag, not from the last step.
        sendMouse(target, QEvent::MouseMove, start + QPoint(50, 20), Qt::NoButton, Qt::LeftButton);
        // (100, 80) + (50, 20). Adding that whole distance to the window's last position, (137,
        // 68), would give (187, 88) instead.
        QTRY_COMPARE(w->pos(), QPoint(150, 100));
        sendMouse(target, QEvent::MouseButtonRelease, start + QPoint(50, 20), Qt::LeftButton, Qt::NoButton);

        // After the release a move does nothing.
        sendMouse(target, QEvent::MouseMove, start + QPoint(90, 90), Qt::NoButton, Qt::NoButton);
        // A retrying check would pass at once here, so a fixed wait gives an unwanted move time to
        // show. It would put the window at (190, 170).
        QTest::qWait(20);
        QCOMPARE(w->pos(), QPoint(150, 100));
    }

    void dragWindowRoundsThePointer()
    {
        QWidget w;
        w.move(10, 10);
        // The arguments are the window, its position at the press, the pointer at the press and
        // the pointer now. The values show that each point is rounded before subtracting: rounding
        // the difference (3.2, -3.2) would give (3, -3) and put the window at (13, 7).
        dragWindow(&w, QPoint(10, 10), QPointF(5.4, 5.6), QPointF(8.6, 2.4));
        // (9, 2) - (5, 6) = (4, -4)
        QCOMPARE(w.pos(), QPoint(14, 6));
    }
};

QTEST_MAIN(TestTitleBar)
#include "tst_title_bar.moc"
