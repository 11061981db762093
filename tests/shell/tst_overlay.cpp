// The overlay: the loading overlay and the four toasts, what closes them,
// and that nothing under them takes input while they are shown.

#include "controls/Overlay.h"
#include "controls/Page.h"
#include "support/UiHelpers.h"

#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

namespace {

using Kind = OverlayState::Kind;

// A page with one button and one keyboard shortcut, counting what reaches them.
class CounterPage final : public Page
{
public:
    // Offers two ways for input to arrive, the button and Ctrl+S, each with its own counter, so a
    // test can tell which of them got through an overlay.
    CounterPage()
    {
        auto *layout = new QVBoxLayout(this);
        button = new QPushButton(QStringLiteral("提交"), this);
        layout->addWidget(button);
        layout->addStretch();
        connect(button, &QPushButton::clicked, this, [this] { ++clicks; });
        // A QShortcut works for the whole window by default, so it could fire even when the key
        // goes to another widget, such as the overlay.
        auto *shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+S")), this);
        connect(shortcut, &QShortcut::activated, this, [this] { ++shortcuts; });
    }

    QPushButton *button = nullptr;
    int clicks = 0;
    int shortcuts = 0;
};

// Every route gives a CounterPage, which is what the cast in page() relies on.
Page *buildCounterPage(const QString &, const std::optional<Map> &)
{
    return new CounterPage;
}

// Shows the overlay of a kind the way the application's handlers do.
void showKind(Kind kind, const QString &text)
{
    switch (kind) {
    case Kind::Loading:
        showLoadingToast(text);
        break;
    case Kind::Error:
        showErrorToast(text);
        break;
    case Kind::Info:
        showInfoToast(text);
        break;
    case Kind::Success:
        // A success toast closes by itself. 60000 ms is far longer than a test runs, so it stays
        // until the test removes it.
        showSuccessToast(text, 60000);
        break;
    case Kind::Icon:
        showIconToast(text);
        break;
    case Kind::None:
        break;
    }
}

} // namespace

// The tests call the free toast functions and read the outcome through Ui::overlay(), or through
// the host for its geometry. There is one overlay at a time, so a new call replaces what is shown.
// The functions that return a task complete it when their fade ends or is overtaken, which the
// tests follow with isReady().
class OverlayTest final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Ui::TestApp> m_app;
    CounterPage *page() const { return static_cast<CounterPage *>(m_app->topPage()); }

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<Ui::TestApp>(buildCounterPage);
        m_app->open(QStringLiteral("/"));
        // A failed check here makes Qt Test skip the test function, so no test goes on with a null
        // page.
        QVERIFY(page());
    }

    void cleanup()
    {
        // The fade duration is static and some tests raise it to 150. Resetting it here also
        // covers a test that stopped halfway.
        OverlayHost::setFadeDuration(0);
        m_app.reset();
    }

    void errorToastReplacesLoadingAndClosesOnTap()
    {
        showLoadingToast(QStringLiteral("正在保存"));
        // No dismiss in between: showing the error is enough to end the loading state, and kind,
        // text and icon must all be the new ones.
        showErrorToast(QStringLiteral("保存失败"));
        const OverlayState s = Ui::overlay();
        QCOMPARE(s.kind, Kind::Error);
        QCOMPARE(s.text, QStringLiteral("保存失败"));
        QCOMPARE(s.icon, Icon::ErrorOutline);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(Ui::overlay().kind, Kind::None);
    }

    void tapCloses_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("closeOnTap"); // for the icon toast
        QTest::addColumn<bool>("closes");
        // closeOnTap is passed on only in the icon rows; for the other kinds the reaction to a tap
        // is fixed. Loading must survive taps, since the work it stands for is still running.
        QTest::newRow("error") << int(Kind::Error) << false << true;
        QTest::newRow("info") << int(Kind::Info) << false << true;
        QTest::newRow("success") << int(Kind::Success) << false << true;
        QTest::newRow("loading") << int(Kind::Loading) << false << false;
        QTest::newRow("icon, default") << int(Kind::Icon) << false << false;
        QTest::newRow("icon, closeOnTap") << int(Kind::Icon) << true << true;
    }

    void tapCloses()
    {
        QFETCH(int, kind);
        QFETCH(bool, closeOnTap);
        QFETCH(bool, closes);
        // showKind has no parameter for closeOnTap, so the icon toast is shown directly.
        if (Kind(kind) == Kind::Icon)
            showIconToast(QStringLiteral("服务已停用"), Icon::Warning, closeOnTap);
        else
            showKind(Kind(kind), QStringLiteral("消息"));
        QCOMPARE(int(Ui::overlay().kind), kind);

        // Taps on the mask and on the panel itself.
        Ui::tapOverlay();
        QTest::mouseClick(m_app->overlayHost(), Qt::LeftButton, {}, m_app->overlayHost()->panelRect().center());
        if (closes) {
            QVERIFY(Ui::waitForOverlayGone());
        } else {
            // That nothing happens cannot be waited for, so a wrong close gets 50 ms to appear
            // before the state is compared.
            QTest::qWait(50);
            QCOMPARE(int(Ui::overlay().kind), kind);
            QVERIFY(isOverlayShown());
        }
    }

    void successToastClosesItself()
    {
        showSuccessToast(QStringLiteral("保存成功"), 150);
        QCOMPARE(Ui::overlay().kind, Kind::Success);
        QCOMPARE(Ui::overlay().icon, Icon::Done);
        // The limit of 2000 ms leaves ample room beyond the toast's own 150 ms, so a slow machine
        // does not fail the test.
        QVERIFY(Ui::waitForOverlayGone(2000));
    }

    void replacedSuccessToastLeavesTheLaterOverlay()
    {
        showSuccessToast(QStringLiteral("保存成功"), 150);
        showLoadingToast(QStringLiteral("正在加载"));
        // Well past the success toast's duration: its timer must have been cancelled.
        QTest::qWait(400);
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QStringLiteral("正在加载"));

        // The same when the later overlay is another success toast with a longer run.
        showSuccessToast(QStringLiteral("第一次"), 150);
        showSuccessToast(QStringLiteral("第二次"), 60000);
        QTest::qWait(400);
        QCOMPARE(Ui::overlay().text, QStringLiteral("第二次"));
    }

    void shownFromTheMomentOfTheCallUntilFadedOut()
    {
        // With a real fade the states in between can be observed: shown but not complete, and
        // fading out but still blocking.
        OverlayHost::setFadeDuration(150);
        QVERIFY(!isOverlayShown());
        showInfoToast(QStringLiteral("请输入名称"));
        // True right after the call, although the fade-in has only begun, so there is no gap in
        // which input could reach the page.
        QVERIFY(isOverlayShown());
        QCOMPARE(Ui::overlay().kind, Kind::Info);

        QCoro::Task<void> appeared = showLoadingToast(QStringLiteral("正在保存"));
        // Waits for the full appearance, so the dismiss that follows fades out a complete overlay
        // and not one still coming in.
        QTRY_VERIFY(appeared.isReady());
        QCoro::Task<void> gone = dismissLoadingToast();
        // The dismiss completes only when the fade-out has ended. Until then the overlay still
        // counts as shown.
        QVERIFY(!gone.isReady());
        QVERIFY(isOverlayShown());
        QVERIFY(Ui::overlay().fadingOut);
        // Nothing under a fading overlay takes a click either.
        QVERIFY(!Ui::click(page()->button));
        QTRY_VERIFY(gone.isReady());
        QVERIFY(!isOverlayShown());
        QCOMPARE(Ui::overlay().kind, Kind::None);
    }

    void loadingCompletesAfterFadeIn()
    {
        OverlayHost::setFadeDuration(150);
        QCoro::Task<void> appeared = showLoadingToast(QStringLiteral("正在启动"));
        // Pending during the fade-in, so a caller that awaits it goes on only once the overlay is
        // fully visible.
        QVERIFY(!appeared.isReady());
        QTRY_VERIFY(appeared.isReady());
        QCOMPARE(Ui::overlay().kind, Kind::Loading);

        // An overlay replaced while fading in still releases its waiter.
        QCoro::Task<void> replaced = showLoadingToast(QStringLiteral("第一次"));
        showErrorToast(QStringLiteral("失败"));
        QTRY_VERIFY(replaced.isReady());
        QCOMPARE(Ui::overlay().kind, Kind::Error);

        // A dismiss overtaken by a new overlay releases its waiter; the new one stays.
        QCoro::Task<void> gone = dismissLoadingToast();
        showInfoToast(QStringLiteral("提示"));
        QTRY_VERIFY(gone.isReady());
        QCOMPARE(Ui::overlay().kind, Kind::Info);
        // The new overlay must also clear the fade-out begun by the dismiss, or it would vanish
        // with the old one.
        QVERIFY(!Ui::overlay().fadingOut);
    }

    void nothingUnderTheOverlayTakesInput_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("loading") << int(Kind::Loading);
        QTest::newRow("error") << int(Kind::Error);
        QTest::newRow("info") << int(Kind::Info);
        QTest::newRow("success") << int(Kind::Success);
        QTest::newRow("icon") << int(Kind::Icon);
    }

    void nothingUnderTheOverlayTakesInput()
    {
        QFETCH(int, kind);
        CounterPage *p = page();
        // The button holds the focus and takes one click before the overlay appears. This proves
        // that it works and sets the starting count to 1.
        p->button->setFocus();
        QVERIFY(Ui::click(p->button));
        QCOMPARE(p->clicks, 1);

        showKind(Kind(kind), QStringLiteral("请稍候"));
        // Tab does not walk out of the overlay.
        QWidget *focused = QApplication::focusWidget();
        // The overlay takes the keyboard focus away from the button as soon as it is shown.
        QCOMPARE(focused, static_cast<QWidget *>(m_app->overlayHost()));
        QTest::keyClick(focused, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), focused);
        QVERIFY(!Ui::isReachable(p->button));
        QVERIFY(!Ui::click(p->button));
        // Events sent straight to the button are held back as well.
        QTest::mouseClick(p->button, Qt::LeftButton);
        // Tries to pull the focus back under the overlay, then sends keys to the button
        // regardless.
        p->button->setFocus();
        QTest::keyClick(p->button, Qt::Key_Space);
        QTest::keyClick(p->button, Qt::Key_S, Qt::ControlModifier);
        // The shortcut belongs to the whole window, so pressing it on the overlay host must not
        // trigger it either.
        QTest::keyClick(m_app->overlayHost(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(p->clicks, 1);
        QCOMPARE(p->shortcuts, 0);
        QCOMPARE(int(Ui::overlay().kind), kind);

        // Despite its name this ends an overlay of any kind, as all five rows pass through here.
        dismissLoadingToast();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(p->button));
        QCOMPARE(p->clicks, 2);
        p->button->setFocus();
        // Sends the same keys as before, now with effect. This shows that it was the overlay that
        // stopped them and not the way the test sends them.
        QTest::keyClick(p->button, Qt::Key_Space);
        QCOMPARE(p->clicks, 3);
        QTest::keyClick(p->button, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(p->shortcuts, 1);
    }

    void dismissWithNothingShown()
    {
        QCoro::Task<void> gone = dismissLoadingToast();
        // With nothing to fade out the task is complete on return, so a caller may dismiss without
        // first asking whether an overlay is shown.
        QVERIFY(gone.isReady());
        QVERIFY(!isOverlayShown());
        QVERIFY(Ui::click(page()->button));
        QCOMPARE(page()->clicks, 1);
    }

    void panelLayout_data()
    {
        QTest::addColumn<QString>("text");
        // Counts the lines separated by line breaks, not those made by wrapping, so the long text
        // counts as 1 although it may wrap.
        QTest::addColumn<int>("lines");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("short") << QStringLiteral("正在启动") << 1;
        QTest::newRow("long") << QString(QStringLiteral("服务返回了一段很长的错误说明，")).repeated(8) << 1;
        QTest::newRow("three lines") << QStringLiteral("导入完成\n网站已存在\n面板超时") << 3;
    }

    void panelLayout()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        showErrorToast(QStringLiteral("正在启动"));
        // The height of a one-line panel with the same kind of toast, measured as the base for the
        // comparison with the three-line text.
        const int oneLine = m_app->overlayHost()->panelRect().height();
        showErrorToast(text);
        OverlayHost *host = m_app->overlayHost();
        const QRect panel = host->panelRect();
        QVERIFY(host->rect().contains(panel));
        // The tolerance of 1 px allows for the integer rounding of the centre when the sizes
        // differ in parity.
        QVERIFY(qAbs(panel.center().x() - host->rect().center().x()) <= 1);
        QVERIFY(qAbs(panel.center().y() - host->rect().center().y()) <= 1);
        if (text.isEmpty()) {
            // The icon alone.
            QVERIFY(panel.height() < 100);
            QVERIFY(panel.width() < 100);
        } else {
            QVERIFY(panel.height() > 80);
            // Long texts wrap within about 60 % of the window's width.
            QVERIFY(panel.width() <= int(host->width() * 0.6) + 1);
        }
        // Each line break of the text starts a line of its own.
        if (lines > 1)
            QVERIFY(panel.height() >= oneLine + (lines - 1) * 12);
        // The panel carries its text for assistive tools and for finders.
        QCOMPARE(host->panel()->accessibleName(), text);
        if (!text.isEmpty())
            QCOMPARE(Ui::findByText(text), host->panel());
    }

    void showsFromAnywhereWithoutAWindow()
    {
        m_app.reset();
        // With the application gone there is no host to draw on. The toast functions must then do
        // nothing, and the loading task must be ready at once so that a caller awaiting it is not
        // left hanging.
        QVERIFY(!OverlayHost::current());
        showErrorToast(QStringLiteral("无窗口"));
        QCoro::Task<void> appeared = showLoadingToast();
        QVERIFY(appeared.isReady());
        QVERIFY(!isOverlayShown());
        m_app = std::make_unique<Ui::TestApp>(buildCounterPage);
        m_app->open(QStringLiteral("/"));
    }

    void shots()
    {
        if (qEnvironmentVariableIsEmpty("TARNWICK_SHOTS"))
            QSKIP("set TARNWICK_SHOTS to save pictures");
        showLoadingToast(QStringLiteral("正在启动"));
        QVERIFY(!Ui::saveShot(m_app->window(), QStringLiteral("overlay-loading")).isEmpty());
        showErrorToast(QStringLiteral("网络连接失败01: 无法连接到服务 (admin.auth)"));
        QVERIFY(!Ui::saveShot(m_app->window(), QStringLiteral("overlay-error")).isEmpty());
        // The icon alone, with a long duration so that the toast does not close before the picture
        // is taken.
        showSuccessToast(QString(), 60000);
        QVERIFY(!Ui::saveShot(m_app->window(), QStringLiteral("overlay-success-empty")).isEmpty());
        showIconToast(QStringLiteral("账号已被停用，请联系客服。"));
        QVERIFY(!Ui::saveShot(m_app->window(), QStringLiteral("overlay-icon")).isEmpty());
    }
};

QTEST_MAIN(OverlayTest)
#include "tst_overlay.moc"
