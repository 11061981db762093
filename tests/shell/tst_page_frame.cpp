// The page frame: header row, back button (when it shows, its two forms, its
// result), bottom bar width beside the side navigation, and how placeholder
// pages stand in it.

#include "support/UiHelpers.h"

#include "controls/ElidedLabel.h"
#include "service/Session.h"
#include "service/ServiceConfig.h"
#include "shell/PageFrame.h"
#include "support/RoutePage.h"
#include "shell/SideNavigation.h"
#include "shell/WindowTitleBar.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A page whose frame is configured by its route argument: "title", "actions"
// (count of buttons), "bottom" (height of a bottom bar), "hide", "pop",
// "padding" (all sides).
class FramedPage final : public Page
{
public:
    // Turns the route argument into frame options, so a test chooses its frame purely through the
    // map it opens the page with. A key left out keeps the option at its default or at the neutral
    // value the map getter returns.
    explicit FramedPage(const Map &arg)
    {
        PageFrameOptions options;
        auto *body = new QLabel(QStringLiteral("body"));
        body->setObjectName(QStringLiteral("testBody"));
        // The body, the buttons and the bar are created without a parent. They join the widget
        // tree only through the frame, which is why the tests can map them to its content area.
        options.body = body;
        options.title = arg.text(QStringLiteral("title"));
        for (int i = 0; i < arg.integer(QStringLiteral("actions")); ++i)
            options.actions.append(new QPushButton(QStringLiteral("操作%1").arg(i + 1)));
        // A missing or zero height leaves bottomBar unset, so the frame is built without a bar
        // rather than with an empty one.
        if (const int h = int(arg.integer(QStringLiteral("bottom"))); h > 0) {
            auto *bar = new QWidget;
            bar->setObjectName(QStringLiteral("testBottomBar"));
            bar->setFixedHeight(h);
            // A plain child QWidget does not paint its palette background by itself. Without this
            // flag the colour set below would not show in the saved shots.
            bar->setAutoFillBackground(true);
            QPalette pal = bar->palette();
            pal.setColor(QPalette::Window, QColor(0xE8, 0xEA, 0xF6));
            bar->setPalette(pal);
            options.bottomBar = bar;
        }
        options.hideBackButton = arg.flag(QStringLiteral("hide"));
        // The key's presence is tested, not its value, so a page opened without "pop" leaves
        // popResult untouched. backButtonClosesWithPopResult needs that difference for its second
        // half.
        if (arg.contains(QStringLiteral("pop")))
            options.popResult = arg.value(QStringLiteral("pop"));
        if (arg.contains(QStringLiteral("padding"))) {
            const int p = int(arg.integer(QStringLiteral("padding")));
            options.bodyPadding = QMargins(p, p, p, p);
        }
        frame = new PageFrame(this, std::move(options));
        auto *layout = new QVBoxLayout(this);
        // The layout's default margins would shift the frame inside the page, and the window
        // coordinates checked in bottomBarWidth would no longer hold.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(frame);
    }
    PageFrame *frame = nullptr;
};

// Only "/framed" gets the configurable page. Every other name, "/" and "/site/web" included,
// becomes a RoutePage placeholder here, so no real application page takes part in these tests.
Page *buildRoute(const QString &name, const std::optional<Map> &argument)
{
    if (name == QLatin1String("/framed"))
        return new FramedPage(argument.value_or(Map{}));
    return new RoutePage(name, argument);
}

// Accepts null so that polling checks can call it while there is no top page yet. The search is
// recursive and works for FramedPage and RoutePage alike.
PageFrame *frameOf(Page *page)
{
    return page ? page->findChild<PageFrame *>() : nullptr;
}

// Waits for the pushed page to close while the test goes on: a QCoro task starts at once and keeps
// running when the returned object is dropped. Route and argument are taken by value because they
// must survive the suspension. The result is written before the flag, so a test that sees done as
// true can read result.
QCoro::Task<void> pushAndKeep(Navigator *nav, QString route, Map arg, QVariant *result, bool *done)
{
    *result = co_await nav->push(route, arg);
    *done = true;
}

// The rectangle of a widget in window coordinates.
QRect inWindow(QWidget *w)
{
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

} // namespace

// Each test opens a base page with open(), which replaces the stack, and then may push further
// pages with pushAndKeep(). The selected menu index decides whether the side navigation has a sub
// panel, and with it the content width and the form of the back button, so tests that depend on it
// set it before opening a page.
class TestPageFrame final : public QObject
{
    Q_OBJECT

private:
    // Built anew in init() and destroyed in cleanup(), so no window, stack or page is carried from
    // one test or data row to the next.
    std::unique_ptr<Ui::TestApp> m_app;

    // Looks the frame up again on each call, because the top page changes with every push and
    // close. A frame kept in a variable stays with its own page.
    PageFrame *topFrame() const { return frameOf(m_app->topPage()); }

private Q_SLOTS:
    void init()
    {
        // Session state lives outside the app object, so it is cleared before the new app is
        // built. Otherwise a menu index chosen by an earlier test could leak into this one.
        resetSession();
        setServiceConfig(Map{{"site_url", ""}});
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
    }

    // Qt Test calls this after every test function and every data row, also when a check has
    // failed and returned early.
    void cleanup() { m_app.reset(); }

    void headerRowLayout()
    {
        m_app->open(QStringLiteral("/framed"), Map{{"title", "网站管理"}, {"actions", 2}, {"padding", 12}});
        PageFrame *frame = topFrame();
        QVERIFY(frame);
        // Sizes are known only once the layout has run. The plain comparisons that follow do not
        // wait, so this line has to do it for them.
        QTRY_VERIFY(frame->contentArea()->width() > 0);
        QWidget *content = frame->contentArea();
        QCOMPARE(content->x(), SideNavigation::RailWidth); // 开始 has no sub panel

        // 25 under the title bar, a 50-high header (a drag area), a divider, then the body.
        WindowDragArea *header = frame->headerRow();
        QVERIFY(header);
        const QRect headerRect(header->mapTo(content, QPoint(0, 0)), header->size());
        // The header covers rows 25 to 74 and the divider row 75, so the body area starts at 76.
        // With the padding of 12 the body's top is 88, the sum checked further down.
        QCOMPARE(headerRect, QRect(0, 25, content->width(), 50));
        auto *title = frame->findChild<ElidedLabel *>(QStringLiteral("pageTitle"));
        QVERIFY(title && title->isVisible());
        QCOMPARE(title->text(), QStringLiteral("网站管理"));
        QCOMPARE(title->font().pixelSize(), 18);
        QCOMPARE(title->maxLines(), 1);

        // Actions at the right, in order.
        QCOMPARE(frame->actions().size(), 2);
        QWidget *first = frame->actions().at(0);
        QWidget *second = frame->actions().at(1);
        QVERIFY(first->isVisible() && second->isVisible());
        QVERIFY(first->x() < second->x());
        // Maps the right end of the last button, not its left, and allows up to 40 pixels between
        // it and the edge of the content area.
        QVERIFY(second->mapTo(content, QPoint(second->width(), 0)).x() > content->width() - 40);

        // The body below, inset by its padding.
        QWidget *body = frame->body();
        const QRect bodyRect(body->mapTo(content, QPoint(0, 0)), body->size());
        QCOMPARE(bodyRect.left(), 12);
        QCOMPARE(bodyRect.top(), 25 + 50 + 1 + 12);
        // QRect::right() is the last pixel inside the rectangle, hence the extra 1. In a content
        // area 954 wide the body ends at 954 - 1 - 12 = 941. The bottom edge below is counted the
        // same way.
        QCOMPARE(bodyRect.right(), content->width() - 1 - 12);
        QCOMPARE(bodyRect.bottom(), content->height() - 1 - 12);

        // The title bar lies over the top of the content area.
        QCOMPARE(frame->titleBar()->geometry(), QRect(0, 0, content->width(), 25));
    }

    void noHeaderWithoutTitleOrActions()
    {
        m_app->open(QStringLiteral("/framed"));
        PageFrame *frame = topFrame();
        QVERIFY(frame);
        QTRY_VERIFY(frame->body()->isVisible());
        QVERIFY(!frame->headerRow());
        // Without a header the 25-pixel gap goes too: the body starts at row 0 and runs beneath
        // the title bar that lies over the content area.
        QCOMPARE(frame->body()->mapTo(frame->contentArea(), QPoint(0, 0)), QPoint(0, 0));
        QCOMPARE(frame->body()->height(), frame->contentArea()->height());

        // Rebuilt with a title, the header appears; actions passed again are kept,
        // replaced ones are deleted.
        auto *keep = new QPushButton(QStringLiteral("保留"));
        auto *drop = new QPushButton(QStringLiteral("移除"));
        frame->setTitle(QStringLiteral("标题"));
        frame->setActions({keep, drop});
        QTRY_VERIFY(frame->headerRow() && frame->headerRow()->isVisible());
        // QPointer turns null when the button is destroyed, which makes the deletion observable.
        // The check polls because the button need not be gone by the time setActions() returns.
        QPointer<QPushButton> dropped(drop);
        frame->setActions({keep});
        QTRY_VERIFY(!dropped);
        QVERIFY(keep->isVisible());
        // The kept button must be the same object as before, still visible and now the sole
        // action, although the row was rebuilt around it.
        QCOMPARE(frame->actions(), QList<QWidget *>{keep});
    }

    void longTitleIsElided()
    {
        // At the 18-pixel title font, 200 full-width characters need roughly 3600 pixels, far more
        // than the 1024-pixel window can offer, so eliding is certain.
        const QString longTitle = QString(200, QChar(0x7AD9));
        m_app->open(QStringLiteral("/framed"), Map{{"title", longTitle}, {"actions", 1}});
        auto *title = topFrame()->findChild<ElidedLabel *>(QStringLiteral("pageTitle"));
        QTRY_VERIFY(title->isVisible());
        QVERIFY(title->isElided());
        QCOMPARE(title->displayedLines().size(), 1);
        // The label shortens only what it paints. The accessible name still carries the whole
        // title.
        QCOMPARE(title->accessibleName(), longTitle);
    }

    void bottomBarWidth_data()
    {
        QTest::addColumn<int>("menuIndex");
        QTest::addColumn<int>("expectedWidth");
        // The width is the window's 1024 minus what stands at the left: 70 for the rail alone,
        // leaving 954, or 250 with the sub panel, leaving 774.
        QTest::newRow("开始: no sub panel") << 0 << 1024 - 70;
        QTest::newRow("网站: sub panel") << 1 << 1024 - 250;
        // A negative index counts back from the end of the menu, so -1 selects the last entry,
        // which has a sub panel.
        QTest::newRow("设置 (from the end)") << -1 << 1024 - 250;
    }

    void bottomBarWidth()
    {
        QFETCH(int, menuIndex);
        QFETCH(int, expectedWidth);
        setSelectedMenuIndex(menuIndex);
        m_app->open(QStringLiteral("/framed"), Map{{"title", "t"}, {"bottom", 48}});
        PageFrame *frame = topFrame();
        QWidget *bar = frame->bottomBar();
        QVERIFY(bar);
        QTRY_VERIFY(bar->isVisible() && bar->width() > 0);
        QCOMPARE(frame->sideNavigation()->subPanel() != nullptr, menuIndex != 0);
        // Along the bottom edge of the window, from the left of the content area.
        QCOMPARE(inWindow(bar), QRect(1024 - expectedWidth, 750 - 48, expectedWidth, 48));

        // Follows the window's width.
        m_app->window()->resize(1200, 750);
        // The part at the left keeps its width and the bar takes all the gain. With the sub panel
        // that is 1200 - 250 = 950, without it 1200 - 70 = 1130.
        QTRY_COMPARE(bar->width(), 1200 - (1024 - expectedWidth) );
    }

    void backButtonShowsOnPushedPagesOnly()
    {
        setSelectedMenuIndex(1);
        // Opened as the navigation does it: the stack is replaced, no back button.
        m_app->open(QStringLiteral("/framed"), Map{{"title", "全部网站"}});
        QTRY_VERIFY(topFrame());
        QVERIFY(!topFrame()->backButton());

        // A page opened on top shows it, unless it hides it.
        QVariant result;
        bool done = false;
        pushAndKeep(m_app->navigator(), QStringLiteral("/framed"), Map{{"title", "上层"}}, &result, &done);
        QTRY_VERIFY(topFrame() && topFrame()->backButton());
        QVERIFY(topFrame()->backButton()->isVisible());

        pushAndKeep(m_app->navigator(), QStringLiteral("/framed"), Map{{"title", "隐藏"}, {"hide", true}}, &result,
                    &done);
        // Waits for the title because the page underneath also has a frame. A test for a non-null
        // frame would pass before the new page is on top.
        QTRY_COMPARE(topFrame()->title(), QStringLiteral("隐藏"));
        QVERIFY(!topFrame()->backButton());
        // Searches the widget tree by object name as well, so a button that was merely hidden or
        // forgotten by the accessor would be found.
        QVERIFY(!topFrame()->findChild<QWidget *>(QStringLiteral("pageBackButton")));
    }

    void backButtonForms_data()
    {
        QTest::addColumn<int>("menuIndex");
        QTest::addColumn<bool>("dark");
        // The dark form of 47 pixels goes with the rail alone, the plain form of 60 with a sub
        // panel. An index past the end of the menu, such as 7, counts as having no sub panel.
        QTest::newRow("开始: dark 47") << 0 << true;
        QTest::newRow("网站: plain 60") << 1 << false;
        QTest::newRow("设置 from the end: plain 60") << -1 << false;
        QTest::newRow("index beyond the menu: dark 47") << 7 << true;
    }

    void backButtonForms()
    {
        QFETCH(int, menuIndex);
        QFETCH(bool, dark);
        setSelectedMenuIndex(menuIndex);
        // A base page is needed first, since a page that is alone on the stack has no back button
        // to measure.
        m_app->open(QStringLiteral("/framed"));
        QVariant result;
        bool done = false;
        pushAndKeep(m_app->navigator(), QStringLiteral("/framed"), Map{{"title", "详情"}}, &result, &done);
        QTRY_VERIFY(topFrame() && topFrame()->backButton());
        QWidget *back = topFrame()->backButton();
        QTRY_VERIFY(back->isVisible());
        QCOMPARE(topFrame()->isDarkBackButton(), dark);
        QCOMPARE(back->size(), dark ? QSize(47, 47) : QSize(60, 60));
        QCOMPARE(back->accessibleName(), QStringLiteral("返回"));
        // Centred in the 60-wide space at the left of the header row.
        const QPoint centre = back->geometry().center();
        // The header's middle is 25 + 50 / 2 = 50. One pixel of tolerance is needed because
        // QRect::center() rounds down: a 60-high button starting at row 20 reports 49.
        QVERIFY(qAbs(centre.y() - (25 + 25)) <= 1);
        auto *title = topFrame()->findChild<ElidedLabel *>(QStringLiteral("pageTitle"));
        QTRY_COMPARE(title->mapTo(topFrame()->contentArea(), QPoint(0, 0)).x(), 10 + 60);
        QVERIFY(back->geometry().right() < 10 + 60);
        QVERIFY(Ui::isReachable(back));
    }

    void titleMakesRoomForTheBackButtonAtOnce()
    {
        m_app->open(QStringLiteral("/framed"));
        QVariant result;
        bool done = false;
        pushAndKeep(m_app->navigator(), QStringLiteral("/framed"), Map{{"title", "新增文章"}, {"hide", true}}, &result,
                    &done);
        // The page count is part of the condition because the base page already has a frame, but
        // no title label to look up next.
        QTRY_VERIFY(topFrame() && m_app->navigator()->pages().size() == 2);
        auto *title = topFrame()->findChild<ElidedLabel *>(QStringLiteral("pageTitle"));
        QTRY_COMPARE(title->mapTo(topFrame()->contentArea(), QPoint(0, 0)).x(), 20);
        // No event-loop turn between the button's showing and the title's move.
        topFrame()->setHideBackButton(false);
        QVERIFY(topFrame()->backButton());
        // A plain comparison on purpose: a polling one would run the event loop and let a late
        // layout pass hide the delay this test is about. The title moves from 20 to 70 within the
        // setter call.
        QCOMPARE(title->mapTo(topFrame()->contentArea(), QPoint(0, 0)).x(), 10 + 60);
        QVERIFY(topFrame()->backButton()->geometry().right() < title->mapTo(topFrame()->contentArea(), QPoint(0, 0)).x());
        topFrame()->setHideBackButton(true);
        QCOMPARE(title->mapTo(topFrame()->contentArea(), QPoint(0, 0)).x(), 20);
    }

    void backButtonClosesWithPopResult()
    {
        m_app->open(QStringLiteral("/framed"), Map{{"title", "底层"}});
        Page *bottom = m_app->topPage();
        QVariant result;
        bool done = false;
        // An arbitrary map that must come back unchanged through the button's click, the navigator
        // and the awaiting coroutine.
        const Map pop{{"id", 5}};
        pushAndKeep(m_app->navigator(), QStringLiteral("/framed"),
                    Map{{"title", "上层"}, {"pop", QVariant::fromValue(pop)}}, &result, &done);
        QTRY_VERIFY(topFrame()->backButton());
        QVERIFY(Ui::click(topFrame()->backButton()));
        QTRY_VERIFY(done);
        QCOMPARE(toMap(result), pop);
        QCOMPARE(m_app->topPage(), bottom);
        QVERIFY(!frameOf(bottom)->backButton());

        // Without a pop result the page closes with none.
        done = false;
        // The flag is cleared before this push. Left true from the first round, it would let the
        // wait below succeed before the page has closed.
        pushAndKeep(m_app->navigator(), QStringLiteral("/framed"), Map{{"title", "上层"}}, &result, &done);
        QTRY_VERIFY(topFrame()->backButton());
        QVERIFY(Ui::click(topFrame()->backButton()));
        QTRY_VERIFY(done);
        // The variable still held the map from the first round, so an invalid value proves that
        // the second close did write to it.
        QVERIFY(!result.isValid());
    }

    void backButtonFollowsTheStack()
    {
        // The page below loses the back button's reason when the stack is cut
        // under it; a covered page keeps its own.
        m_app->open(QStringLiteral("/framed"), Map{{"title", "一"}});
        QVariant result;
        bool done = false;
        pushAndKeep(m_app->navigator(), QStringLiteral("/framed"), Map{{"title", "二"}}, &result, &done);
        QTRY_VERIFY(topFrame()->backButton());
        Page *second = m_app->topPage();
        pushAndKeep(m_app->navigator(), QStringLiteral("/framed"), Map{{"title", "三"}}, &result, &done);
        QTRY_VERIFY(m_app->topPage() != second);
        Page *first = m_app->navigator()->pages().first();
        // Closes the lowest page while two others cover it, so the stack goes from 一, 二, 三 to 二,
        // 三. The second page becomes the base and drops its button without ever coming to the top,
        // while the third keeps its own.
        m_app->navigator()->close(first);
        QTRY_COMPARE(m_app->navigator()->pages().first(), second);
        QVERIFY(!frameOf(second)->backButton());
        QVERIFY(topFrame()->backButton());
    }

    void placeholderPagesStandInAFrame()
    {
        setSelectedMenuIndex(1);
        m_app->open(QStringLiteral("/site/web"), Map{{"gid", 0}, {"title", "全部网站"}});
        auto *page = qobject_cast<RoutePage *>(m_app->topPage());
        QVERIFY(page && page->frame());
        // The placeholder titles its frame with the route name and not with the "title" in its
        // argument, which appears only in the argument label.
        QCOMPARE(page->frame()->title(), QStringLiteral("/site/web"));
        QTRY_VERIFY(page->frame()->body()->isVisible());
        auto *name = page->findChild<QLabel *>(QStringLiteral("placeholderRouteName"));
        auto *argument = page->findChild<QLabel *>(QStringLiteral("placeholderArgument"));
        QVERIFY(name && argument);
        QVERIFY(page->frame()->body()->isAncestorOf(name));
        // The argument is shown as compact JSON with its keys in the order given, so a change in
        // spacing or key order breaks this comparison.
        QCOMPARE(argument->accessibleName(), QStringLiteral(R"({"gid":0,"title":"全部网站"})"));
        QVERIFY(page->frame()->sideNavigation()->subPanel());
    }

    void shots()
    {
        // The home route in its frame (no sub panel), and a 网站 page with the
        // sub panel and the back button.
        setSessionKey(QStringLiteral("k"));
        setCurrentAdmin(Map{{"id", 1}, {"username", "admin"}});
        setSelectedMenuIndex(0);
        m_app->open(QStringLiteral("/"));
        QTRY_VERIFY(topFrame() && topFrame()->body()->isVisible());
        QVERIFY(!topFrame()->sideNavigation()->subPanel());
        Ui::saveShot(m_app->window(), QStringLiteral("frame-home"));

        setSelectedMenuIndex(1);
        setSelectedSubMenuIndex(1);
        m_app->open(QStringLiteral("/site/web_group"));
        QVariant result;
        bool done = false;
        pushAndKeep(m_app->navigator(), QStringLiteral("/framed"),
                    Map{{"title", "网站分组详情"}, {"actions", 2}, {"bottom", 56}}, &result, &done);
        QTRY_VERIFY(topFrame()->backButton() && topFrame()->backButton()->isVisible());
        QVERIFY(topFrame()->sideNavigation()->subPanel());
        auto *title = topFrame()->findChild<ElidedLabel *>(QStringLiteral("pageTitle"));
        // Waits until the title has moved beside the back button, so the picture is not taken in
        // the middle of a layout change.
        QTRY_COMPARE(title->mapTo(topFrame()->contentArea(), QPoint(0, 0)).x(), 10 + 60);
        Ui::saveShot(m_app->window(), QStringLiteral("frame-sites"));

        // The dark back button beside the rail alone.
        setSelectedMenuIndex(0);
        m_app->open(QStringLiteral("/"));
        pushAndKeep(m_app->navigator(), QStringLiteral("/framed"), Map{{"title", "安装"}, {"bottom", 56}}, &result,
                    &done);
        QTRY_VERIFY(topFrame()->isDarkBackButton() && topFrame()->backButton()->isVisible());
        // The label has to be looked up again: the earlier one belonged to a page of the stack
        // that open() has just replaced.
        title = topFrame()->findChild<ElidedLabel *>(QStringLiteral("pageTitle"));
        QTRY_COMPARE(title->mapTo(topFrame()->contentArea(), QPoint(0, 0)).x(), 10 + 60);
        Ui::saveShot(m_app->window(), QStringLiteral("frame-home-pushed"));
    }
};

QTEST_MAIN(TestPageFrame)
#include "tst_page_frame.moc"
