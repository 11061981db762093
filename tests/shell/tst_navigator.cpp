// Navigation of the window: the page stack, the dialog layer above it and
// the overlay above both.

#include "controls/Overlay.h"
#include "controls/Page.h"
#include "shell/Navigator.h"
#include "support/UiHelpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace {

// A page with a field (its state) that counts how often it was covered.
class FieldPage final : public Page
{
public:
    // The route goes into the title, the placeholder and the button label, so a test can look up a
    // widget of one particular page by its text, for example "名称 /a".
    explicit FieldPage(const QString &route)
        : route(route)
    {
        auto *layout = new QVBoxLayout(this);
        auto *title = new QLabel(QStringLiteral("页面 ") + route, this);
        field = new QLineEdit(this);
        field->setPlaceholderText(QStringLiteral("名称 ") + route);
        button = new QPushButton(QStringLiteral("按钮 ") + route, this);
        connect(button, &QPushButton::clicked, this, [this] { ++clicks; });
        layout->addWidget(title);
        layout->addWidget(field);
        layout->addWidget(button);
        layout->addStretch();
    }

    // These three hooks only count their calls. The tests read the counts to see that a page was
    // told of a change exactly once, or not at all.
    void opened() override { ++openedCount; }
    void covered() override { ++coveredCount; }
    void uncovered() override { ++uncoveredCount; }

    QString route;
    QLineEdit *field = nullptr;
    QPushButton *button = nullptr;
    int clicks = 0;
    int openedCount = 0;
    int coveredCount = 0;
    int uncoveredCount = 0;
};

// Leaves the argument on the page, where a test reads it back through routeArgument() to see that
// push handed it on.
Page *buildFieldPage(const QString &route, const std::optional<Map> &argument)
{
    auto *page = new FieldPage(route);
    page->setRouteArgument(argument);
    return page;
}

// A dialog of a chosen size with a button that closes it with "好".
class SizedDialog final : public Page
{
public:
    // The hint is the size the dialog asks for, which the geometry tests vary. The label lets a
    // test tell stacked dialogs apart by their button text.
    explicit SizedDialog(QSize hint = QSize(360, 200), const QString &label = QStringLiteral("确定"))
        : m_hint(hint)
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("删除这个网站？"), this));
        layout->addStretch();
        button = new QPushButton(label, this);
        layout->addWidget(button, 0, Qt::AlignRight);
        // The value given to close() is what the coroutine waiting in openDialog receives.
        connect(button, &QPushButton::clicked, this, [this] { close(QStringLiteral("好")); });
    }

    QSize sizeHint() const override { return m_hint; }
    // Below every hint used in these tests, the smallest being 200 by 100, so a test's hint
    // decides the size and not this minimum.
    QSize minimumSizeHint() const override { return QSize(100, 80); }

    QPushButton *button = nullptr;

private:
    QSize m_hint;
};

// Runs a push or dialog and keeps what it completed with.
struct Waiter
{
    // Set as the last step of push() and dialog(), so a test that sees it true can rely on the
    // other fields being final.
    bool done = false;
    QVariant result;
    // Becomes null when the page is deleted, so a test can still ask about a page after it is
    // gone.
    QPointer<Page> page;
    // Starts true so that a test expecting false passes only if the resumed coroutine really wrote
    // it.
    bool shownWhenResumed = true;

    QCoro::Task<void> push(Navigator *nav, const QString &route, std::optional<Map> argument = std::nullopt)
    {
        // The task is held for a moment instead of being awaited at once: push() has already put
        // the page on the stack when it returns, so topPage() is the new page here. After the
        // await that page is closed and could not be found this way.
        QCoro::Task<QVariant> task = nav->push(route, std::move(argument));
        page = nav->topPage();
        result = co_await task;
        // Read at the moment of resuming, to show that a page has left the stack before its caller
        // runs on. A page already deleted counts as not shown.
        shownWhenResumed = page && page->isShown();
        done = true;
    }

    QCoro::Task<void> dialog(Navigator *nav, Page *dialogPage)
    {
        // The dialog is known beforehand, so it is recorded before the await suspends this
        // coroutine.
        page = dialogPage;
        result = co_await nav->openDialog(dialogPage);
        shownWhenResumed = page && page->isShown();
        done = true;
    }
};

} // namespace

// Each test drives a fresh application whose stack holds only "/a". A Waiter starts a push or
// dialog that runs up to its first suspension, the test then acts on the navigator, and
// QTRY_VERIFY runs the event loop until the waiter resumes. Stack changes are checked directly
// because they happen inside the call; results are polled because they arrive through the event
// loop.
class NavigatorTest final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Ui::TestApp> m_app;
    Navigator *nav() const { return m_app->navigator(); }

private Q_SLOTS:
    // Qt Test calls this before each test and cleanup() after each one, so no pages or dialogs
    // carry over.
    void init()
    {
        m_app = std::make_unique<Ui::TestApp>(buildFieldPage);
        m_app->open(QStringLiteral("/a"));
    }

    void cleanup() { m_app.reset(); }

    void pushAwaitsTheResultThePageClosesWith()
    {
        Waiter w;
        auto task = w.push(nav(), QStringLiteral("/b"), Map{{QStringLiteral("host_id"), qint64(7)}});
        auto *b = static_cast<FieldPage *>(nav()->topPage());
        QCOMPARE(b->route, QStringLiteral("/b"));
        QCOMPARE(b->routeArgument()->integer(QStringLiteral("host_id")), 7);
        // Checked right after the push, with no event loop in between: opening is part of the call
        // itself.
        QCOMPARE(b->openedCount, 1);
        QVERIFY(b->isShown());

        b->close(QStringLiteral("已保存"));
        // The page leaves the stack inside close(), although its waiter has not resumed yet.
        QVERIFY(!b->isShown());
        QVERIFY(!w.done); // resumes from the event loop, never inside close()
        QTRY_VERIFY(w.done);
        QVERIFY(!w.shownWhenResumed);
        QCOMPARE(w.result.toString(), QStringLiteral("已保存"));
        QCOMPARE(nav()->pages().size(), 1);
    }

    void popClosesWithoutValueButNeverTheLastPage()
    {
        Waiter w;
        auto task = w.push(nav(), QStringLiteral("/b"));
        QVERIFY(nav()->canPop());
        nav()->pop();
        QTRY_VERIFY(w.done);
        // An invalid QVariant is how a caller tells a page that was merely left from one that
        // returned a value.
        QVERIFY(!w.result.isValid());

        Page *a = nav()->topPage();
        QVERIFY(!nav()->canPop());
        // With only "/a" left, both pop() and the page's own close() must have no effect, even
        // when close() carries a value.
        nav()->pop();
        a->close(QStringLiteral("x"));
        QCOMPARE(nav()->topPage(), a);
        QVERIFY(a->isShown());
        QVERIFY(a->isVisible());
    }

    void coveredPagesKeepTheirState()
    {
        auto *a = static_cast<FieldPage *>(nav()->topPage());
        // Typing replaces what the field holds and counts as the operator's edit.
        QSignalSpy edited(a->field, &QLineEdit::textEdited);
        QVERIFY(Ui::typeText(Ui::findByHint(QStringLiteral("名称 /a")), QStringLiteral("旧名称")));
        QVERIFY(Ui::typeText(a->field, QStringLiteral("我的网站")));
        // Each typeText counts as one edit, however many characters it enters. The last edit holds
        // only the new name, which shows that the earlier text was replaced and not extended.
        QCOMPARE(edited.count(), 2);
        QCOMPARE(edited.last().first().toString(), QStringLiteral("我的网站"));

        Waiter w;
        auto task = w.push(nav(), QStringLiteral("/b"));
        QCOMPARE(a->coveredCount, 1);
        // isShown() means the page is still on the stack, isVisible() that its widget can be seen.
        // A covered page keeps the first and loses the second.
        QVERIFY(a->isShown());
        QVERIFY(!a->isVisible());
        // Only the top page is found and clicked.
        QVERIFY(!Ui::findByHint(QStringLiteral("名称 /a")));
        QVERIFY(Ui::findByHint(QStringLiteral("名称 /b")));

        nav()->topPage()->close();
        QTRY_VERIFY(w.done);
        QVERIFY(a->isVisible());
        QCOMPARE(a->uncoveredCount, 1);
        QCOMPARE(a->field->text(), QStringLiteral("我的网站"));
        QVERIFY(Ui::click(a->button));
        QCOMPARE(a->clicks, 1);
    }

    void closingACoveredPageClosesItAlone()
    {
        Waiter wb, wc;
        auto tb = wb.push(nav(), QStringLiteral("/b"));
        auto tc = wc.push(nav(), QStringLiteral("/c"));
        Page *c = nav()->topPage();
        // "/b" lies under "/c" here. Closing it must release only its own waiter and leave the top
        // page as it was, so two pages remain: "/a" and "/c".
        nav()->close(wb.page, QStringLiteral("b 的结果"));
        QTRY_VERIFY(wb.done);
        QCOMPARE(wb.result.toString(), QStringLiteral("b 的结果"));
        QVERIFY(!wc.done);
        QCOMPARE(nav()->topPage(), c);
        QVERIFY(c->isVisible());
        QCOMPARE(nav()->pages().size(), 2);
    }

    void replaceAllRemovesEveryPageAndDialog()
    {
        Waiter wb, wd;
        auto tb = wb.push(nav(), QStringLiteral("/b"));
        auto td = wd.dialog(nav(), new SizedDialog);
        // Taken before the replacement as QPointers, because these objects are going to be deleted
        // and the test checks for that at the end.
        QPointer<Page> a = nav()->pages().first();
        QPointer<Page> b = wb.page;
        QPointer<Page> dialog = wd.page;

        auto replaced = nav()->replaceAll(QStringLiteral("/c"), Map{{QStringLiteral("hide_back_button"), true}});
        // The task is ready as soon as the call returns, so the whole swap is done synchronously
        // and the checks below need no waiting.
        QVERIFY(replaced.isReady());
        QVERIFY(!a->isShown());
        QVERIFY(!b->isShown());
        QVERIFY(!dialog->isShown());
        QCOMPARE(nav()->pages().size(), 1);
        QCOMPARE(static_cast<FieldPage *>(nav()->topPage())->route, QStringLiteral("/c"));
        QVERIFY(nav()->dialogs().isEmpty());
        QVERIFY(!m_app->root()->dialogArea()->isVisible());

        // The stack is already changed, but the two waiters resume only from the event loop. Both
        // get an invalid result, as after a pop.
        QTRY_VERIFY(wb.done && wd.done);
        QVERIFY(!wb.result.isValid());
        QVERIFY(!wd.result.isValid());
        QVERIFY(!wb.shownWhenResumed);
        QVERIFY(!wd.shownWhenResumed);
        // The removed pages outlive replaceAll, as the isShown() checks above read them. Only
        // after pending deletions have run must the pointers be null.
        Ui::flushDeletes();
        QVERIFY(!a && !b && !dialog);
        QVERIFY(Ui::click(Ui::findByText(QStringLiteral("按钮 /c"))));
    }

    void replaceTopSwapsTheTopPage()
    {
        Waiter wb;
        auto tb = wb.push(nav(), QStringLiteral("/b"));
        auto *a = static_cast<FieldPage *>(nav()->pages().first());
        nav()->replaceTop(QStringLiteral("/c"));
        QTRY_VERIFY(wb.done);
        QVERIFY(!wb.result.isValid());
        QCOMPARE(nav()->pages().size(), 2);
        QCOMPARE(nav()->pages().first(), a);
        QCOMPARE(static_cast<FieldPage *>(nav()->topPage())->route, QStringLiteral("/c"));
        // "/a" was covered once by "/b" and must not surface between the removal of "/b" and the
        // arrival of "/c". An uncovered count of 1 would mean it did.
        QCOMPARE(a->coveredCount, 1);
        QCOMPARE(a->uncoveredCount, 0);
        QVERIFY(!a->isVisible());
    }

    void dialogStandsAboveThePages()
    {
        auto *a = static_cast<FieldPage *>(nav()->topPage());
        Waiter w;
        auto task = w.dialog(nav(), new SizedDialog);
        auto *dialog = static_cast<SizedDialog *>(nav()->topDialog());
        QVERIFY(dialog && dialog->isVisible());

        // The page under it takes no click, no typing.
        QVERIFY(!Ui::isReachable(a->button));
        QVERIFY(!Ui::click(a->button));
        // Ui::click refuses an unreachable button by itself, so the event is also sent straight to
        // the widget, which skips that check. The count must still be 0.
        QTest::mouseClick(a->button, Qt::LeftButton);
        QCOMPARE(a->clicks, 0);
        QVERIFY(!Ui::typeText(a->field, QStringLiteral("不行")));

        // A click outside the dialog does not close it.
        QWidget *frame = dialog->parentWidget();
        QTest::mouseClick(frame, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(frame, Qt::LeftButton, {}, QPoint(frame->width() - 5, frame->height() - 5));
        // Waiters resume from the event loop, so an unwanted close would show up only after some
        // events have run.
        QTest::qWait(20);
        QVERIFY(dialog->isShown());
        QVERIFY(!w.done);

        QVERIFY(Ui::click(dialog->button));
        QTRY_VERIFY(w.done);
        QCOMPARE(w.result.toString(), QStringLiteral("好"));
        QVERIFY(nav()->dialogs().isEmpty());
        QVERIFY(Ui::click(a->button));
        QCOMPARE(a->clicks, 1);
    }

    void dialogGeometry_data()
    {
        QTest::addColumn<QSize>("hint");
        QTest::addColumn<QRect>("expected");
        // Centred at its own size, or kept 40 px from the sides and 24 px from top and bottom.
        QTest::newRow("small") << QSize(360, 200) << QRect((1024 - 360) / 2, (750 - 200) / 2, 360, 200);
        // Both directions are limited: 1024 - 80 = 944 wide and 750 - 48 = 702 high.
        QTest::newRow("too large") << QSize(2000, 2000) << QRect(40, 24, 1024 - 80, 750 - 48);
        // Each direction is limited on its own. The width of 1000 exceeds 944 and is cut, while
        // the height of 300 fits and stays centred at y = 225.
        QTest::newRow("too wide") << QSize(1000, 300) << QRect(40, (750 - 300) / 2, 1024 - 80, 300);
    }

    void dialogGeometry()
    {
        QFETCH(QSize, hint);
        QFETCH(QRect, expected);
        Waiter w;
        auto task = w.dialog(nav(), new SizedDialog(hint));
        // Read straight after opening, so the slide-in must have no duration; otherwise the dialog
        // would still be above the window.
        QCOMPARE(nav()->topDialog()->geometry(), expected);
    }

    void dialogSlidesInFromTheTop()
    {
        // The duration is a static setting shared by all tests, so it is put back to 0 at the end.
        Navigator::setDialogAnimationDuration(400);
        Waiter w;
        auto task = w.dialog(nav(), new SizedDialog);
        Page *dialog = nav()->topDialog();
        // At the start even the lower edge is above the parent's top, so no part of the dialog is
        // visible. It then has to come to rest at y = 275.
        QVERIFY(dialog->geometry().bottom() < 0);
        QTRY_COMPARE(dialog->geometry().top(), (750 - 200) / 2);
        Navigator::setDialogAnimationDuration(0);
    }

    void dialogsStack()
    {
        Waiter w1, w2;
        auto t1 = w1.dialog(nav(), new SizedDialog(QSize(500, 300), QStringLiteral("下层")));
        auto t2 = w2.dialog(nav(), new SizedDialog(QSize(300, 150), QStringLiteral("上层")));
        QCOMPARE(nav()->dialogs().size(), 2);
        // The lower dialog is still open but blocked by the upper one, so its button must refuse
        // the click until the upper one has closed.
        QVERIFY(!Ui::click(Ui::findByText(QStringLiteral("下层"))));
        QVERIFY(Ui::clickText(QStringLiteral("上层")));
        QTRY_VERIFY(w2.done);
        QVERIFY(!w1.done);
        QVERIFY(Ui::clickText(QStringLiteral("下层")));
        QTRY_VERIFY(w1.done);
    }

    void overlayCoversDialogs()
    {
        Waiter w;
        auto task = w.dialog(nav(), new SizedDialog);
        auto *dialog = static_cast<SizedDialog *>(nav()->topDialog());
        showLoadingToast(QStringLiteral("正在删除"));
        QVERIFY(!Ui::isReachable(dialog->button));
        // Sent directly to the button, past the reachability check, to show that the overlay holds
        // back the event itself.
        QTest::mouseClick(dialog->button, Qt::LeftButton);
        QTest::qWait(20);
        QVERIFY(!w.done);
        // A dialog opened while the overlay shows stays under it too.
        Waiter w2;
        auto task2 = w2.dialog(nav(), new SizedDialog(QSize(200, 100), QStringLiteral("另一个")));
        QVERIFY(!Ui::click(Ui::findByText(QStringLiteral("另一个"))));

        dismissLoadingToast();
        QVERIFY(Ui::waitForOverlayGone());
        // The order matters: the second dialog lies above the first, whose button can be reached
        // only after the second has closed.
        QVERIFY(Ui::clickText(QStringLiteral("另一个")));
        QTRY_VERIFY(w2.done);
        QVERIFY(Ui::click(dialog->button));
        QTRY_VERIFY(w.done);
    }

    void pageDeletedFromOutsideReleasesItsWaiter()
    {
        Waiter w;
        auto task = w.push(nav(), QStringLiteral("/b"));
        Page *a = nav()->pages().first();
        // Deleting the page bypasses close(). The coroutine waiting in push() must still be
        // released, with an invalid result, or it would stay suspended for good. The page below
        // has to come back as well.
        delete w.page.data();
        QTRY_VERIFY(w.done);
        QVERIFY(!w.result.isValid());
        QCOMPARE(nav()->topPage(), a);
        QVERIFY(a->isVisible());
    }

    void shot()
    {
        // Pictures are made only on request, so an ordinary run reports this test as skipped.
        if (qEnvironmentVariableIsEmpty("TARNWICK_SHOTS"))
            QSKIP("set TARNWICK_SHOTS to save pictures");
        Waiter w;
        auto task = w.dialog(nav(), new SizedDialog(QSize(400, 180)));
        QVERIFY(!Ui::saveShot(m_app->window(), QStringLiteral("dialog-over-page")).isEmpty());
        // The dialog has to be gone before the second picture, which shows the page alone.
        nav()->topDialog()->close();
        QTRY_VERIFY(w.done);
        QVERIFY(!Ui::saveShot(m_app->window(), QStringLiteral("page")).isEmpty());
    }
};

QTEST_MAIN(NavigatorTest)
#include "tst_navigator.moc"
