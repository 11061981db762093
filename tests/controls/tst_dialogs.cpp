// The alerts (confirmation, permanent deletion), the item picker and the
// hand-over of addresses to the browser, driven through their real controls.

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/Page.h"
#include "controls/TreeView.h"
#include "service/AppSettings.h"
#include "service/LocalServiceClient.h"
#include "service/ServiceConfig.h"
#include "service/ServiceReply.h"
#include "shell/Navigator.h"
#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <memory>

namespace {

// The usual confirm action: overlay, service call, error toast and stay open
// on failure, dismiss and close on success.
QCoro::Task<void> deleteRecord(QPointer<Alert> alert, std::shared_ptr<int> closedBySuccess)
{
    // The overlay goes up before the request is sent. While it is shown the alert takes no further
    // press, so one deletion cannot be started twice.
    showLoadingToast();
    Map request;
    request.insert(QStringLiteral("method"), QStringLiteral("record.delete"));
    request.insert(QStringLiteral("id"), qint64(7));
    const Map reply = co_await callService(request);
    // The alert can be destroyed while the reply is on its way. The QPointer is then null, and the
    // action ends without counting or touching the dialog.
    if (!alert)
        co_return;
    // A failed reply ends the action before the counter and close() are reached, so the alert
    // stays open and the user can confirm again.
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    // This is a second suspension, in which the alert can go away as well. The check made after
    // the service call no longer holds, so it is repeated below.
    co_await dismissLoadingToast();
    if (!alert)
        co_return;
    // The coroutine holds its own share of the counter, so the increment is valid even if the
    // function that started it has already returned.
    ++*closedBySuccess;
    alert->close();
}

// Reads the colour from the rendered button, so it tests what is painted and not what a palette
// claims. The position counts image pixels: at a device pixel ratio of 2, x = 6 lies 3 logical
// pixels in from the left edge.
QColor fillOf(QWidget *button)
{
    const QImage image = button->grab().toImage();
    return image.pixelColor(6, image.height() / 2);
}

// Builds one record for the picker. The id is stored as a 64-bit number, while tree keys and
// picked results are compared as text: item(5, "乙") is expected under the key "5".
Map item(qint64 id, const QString &name)
{
    return Map{{"id", id}, {"name", name}};
}

// Wraps each Map in a QVariant, the form in which showItemPicker and the test data columns take a
// list. Order and duplicates are kept, which the duplicate id test depends on.
QVariantList itemList(const QList<Map> &maps)
{
    QVariantList list;
    for (const Map &m : maps)
        list.append(QVariant::fromValue(m));
    return list;
}

// Collects the top-level keys only and does not descend into children. That covers the picker,
// whose nodes are checked separately to have none. The order is kept, so comparing the lists also
// tests the order of the rows.
QStringList keysOf(const TreeModel &model)
{
    QStringList keys;
    for (const TreeNode &node : model.nodes)
        keys.append(node.key);
    return keys;
}

} // namespace

// Qt Test calls init and cleanup around each test function, and around each row of a data-driven
// one, so no row sees the window, dialogs or opened addresses of the row before it.
class DialogsTest final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Ui::TestApp> m_app;
    QList<QUrl> m_opened;

    // The result can be null when no such widget is found, so callers check it before use.
    QWidget *dialogFrame() const { return Ui::findByName(QStringLiteral("dialogFrame")); }

    // A click on the darkened area beside the dialog must leave it open.
    void clickOutside()
    {
        QWidget *frame = dialogFrame();
        // A failing QVERIFY leaves only this helper. The failure is recorded, but the calling test
        // goes on with its next statement.
        QVERIFY(frame);
        // Two opposite corners are tried, 5 pixels in. The confirm alert keeps at least 40 pixels
        // from the sides and 24 from top and bottom, so both points miss it.
        QTest::mouseClick(frame, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(frame, Qt::LeftButton, {}, QPoint(frame->width() - 5, frame->height() - 5));
    }

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<Ui::TestApp>(Ui::blankPage);
        m_app->open(QStringLiteral("/home"));
        m_opened.clear();
        // Stands in for the real browser: it records the address and reports success, so a test
        // can compare exactly what was handed over.
        setBrowserOpener([this](const QUrl &url) {
            m_opened.append(url);
            return true;
        });
    }

    void cleanup()
    {
        // The opener set in init captures this test object, so it is withdrawn after each test and
        // cannot be called once the object is gone.
        setBrowserOpener(nullptr);
        m_app.reset();
    }

    void confirmAlertLooksAsDesigned()
    {
        auto *content = new QLabel(QStringLiteral("附加内容"));
        ConfirmDialogOptions options;
        options.desc = QStringLiteral("删除后不可恢复");
        options.content = content;
        auto done = std::make_shared<Ui::Outcome<bool>>();
        // The dialog call is a task that ends only when the dialog closes. It is tracked, not
        // awaited, so the test can go on to inspect the open alert, and done->done tells later
        // whether it has ended.
        Ui::track(showConfirmDialog(m_app->window(), [](Alert *) {}, QStringLiteral("删除网站"), options), done);

        Alert *alert = currentAlert();
        QVERIFY(alert);
        QCOMPARE(alert->style(), AlertStyle::Plain);
        QVERIFY(!alert->closeButton());
        QCOMPARE(alert->buttonLabels(), QStringList({"取消", "确定"}));

        auto *title = qobject_cast<QLabel *>(Ui::findByText(QStringLiteral("删除网站"), alert));
        auto *desc = qobject_cast<QLabel *>(Ui::findByText(QStringLiteral("删除后不可恢复"), alert));
        QVERIFY(title && desc);
        QCOMPARE(title->accessibleName(), QStringLiteral("删除网站"));
        QCOMPARE(desc->accessibleName(), QStringLiteral("删除后不可恢复"));
        QCOMPARE(title->font().weight(), QFont::Medium);
        QCOMPARE(title->palette().color(QPalette::WindowText), QColor(Qt::black));
        QCOMPARE(desc->font().pixelSize(), 14);
        QCOMPARE(desc->font().weight(), QFont::Normal);
        // Alignment is a set of flags. Testing the single bit lets a vertical alignment be set
        // beside it.
        QVERIFY(title->alignment() & Qt::AlignLeft);
        QVERIFY(desc->alignment() & Qt::AlignLeft);

        // Description, 15 pixels, content, at least 10 pixels, buttons.
        const int descBottom = desc->mapTo(alert, QPoint(0, desc->height())).y();
        const int contentTop = content->mapTo(alert, QPoint(0, 0)).y();
        const int contentBottom = content->mapTo(alert, QPoint(0, content->height())).y();
        // Mapping (0, height) gives the first row below the description, so the difference is
        // exactly the free space: a description ending at 70 and content starting at 85 give 15.
        QCOMPARE(contentTop - descBottom, 15);

        const QList<QPushButton *> buttons = alert->buttons();
        QCOMPARE(buttons.size(), 2);
        QPushButton *cancel = buttons.first();
        QPushButton *confirm = buttons.last();
        QCOMPARE(cancel->accessibleName(), QStringLiteral("取消"));
        QCOMPARE(confirm->accessibleName(), QStringLiteral("确定"));
        QCOMPARE(fillOf(cancel), QColor(0x9E, 0x9E, 0x9E));
        QCOMPARE(fillOf(confirm), QColor(0x53, 0x6D, 0xFE));
        for (QPushButton *b : buttons) {
            QVERIFY(b->width() >= 88 && b->height() >= 36);
            QCOMPARE(b->font().pixelSize(), 14);
        }
        // One row, cancel left of confirm, right-aligned with 10 pixels around it.
        const QRect c = QRect(cancel->mapTo(alert, QPoint(0, 0)), cancel->size());
        // Both rectangles are in the alert's coordinates, so they can be compared with each other
        // and with the alert's own size.
        const QRect k = QRect(confirm->mapTo(alert, QPoint(0, 0)), confirm->size());
        QCOMPARE(c.top(), k.top());
        QVERIFY(c.right() < k.left());
        // QRect::right() is the last column inside the rectangle, hence the extra 1: in an alert
        // 300 wide with the button ending at column 289, 300 - 1 - 289 = 10 pixels stay free. The
        // same goes for bottom().
        QCOMPARE(alert->width() - 1 - k.right(), 10);
        QCOMPARE(alert->height() - 1 - k.bottom(), 10);
        QVERIFY(c.top() - contentBottom >= 10);

        // The dialog layer: centred, 40/24 from the edges at least, window darkened.
        QWidget *frame = dialogFrame();
        QVERIFY(frame);
        const QRect g = alert->geometry();
        QVERIFY(g.left() >= 40 && g.top() >= 24);
        QVERIFY(frame->width() - 1 - g.right() >= 40 && frame->height() - 1 - g.bottom() >= 24);
        // An odd remainder cannot be split evenly: 501 free pixels become 250 and 251, so a
        // difference of one still counts as centred.
        QVERIFY(qAbs(g.left() - (frame->width() - 1 - g.right())) <= 1);
        // The whole window is grabbed because the darkening shows only in the composed picture.
        // The sampled point, 10 pixels into the frame, lies outside the alert by the margins
        // checked above.
        const QImage shot = m_app->window()->grab().toImage();
        const QColor behind = shot.pixelColor(frame->mapTo(m_app->window(), QPoint(10, 10)));
        QVERIFY2(behind.red() < 40 && behind.green() < 40 && behind.blue() < 40,
                 qPrintable(behind.name()));
        Ui::saveShot(m_app->window(), QStringLiteral("dialogs-confirm"));

        clickOutside();
        // Gives the event loop time to carry out a close that the clicks might have started.
        // Checked at once, the alert could still look open only because the close was pending.
        QTest::qWait(20);
        QCOMPARE(currentAlert(), alert);
        QVERIFY(!done->done);
        QVERIFY(answerAlert(alert, AlertAnswer::Cancel));
        QTRY_VERIFY(done->done);
    }

    // The last column tells whether the answer ends the dialog. It stays open in two cases: a
    // plain alert has no close button to press, and an onCancel callback takes the place of the
    // default closing.
    void confirmAlertClosesByItsOwnControls_data()
    {
        QTest::addColumn<bool>("closable");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("withOnCancel");
        QTest::addColumn<bool>("closes");

        QTest::newRow("cancel closes") << false << int(AlertAnswer::Cancel) << false << true;
        QTest::newRow("plain has no close button") << false << int(AlertAnswer::Close) << false << false;
        QTest::newRow("close button closes") << true << int(AlertAnswer::Close) << false << true;
        QTest::newRow("onCancel runs instead") << false << int(AlertAnswer::Cancel) << true << false;
    }

    void confirmAlertClosesByItsOwnControls()
    {
        QFETCH(bool, closable);
        QFETCH(int, answer);
        QFETCH(bool, withOnCancel);
        QFETCH(bool, closes);

        int confirms = 0;
        QList<Alert *> cancelledWith;
        ConfirmDialogOptions options;
        options.closeButton = closable;
        options.cancelLabel = QStringLiteral("算了");
        options.confirmLabel = QStringLiteral("好的");
        if (withOnCancel)
            options.onCancel = [&](Alert *a) { cancelledWith.append(a); };
        auto done = std::make_shared<Ui::Outcome<bool>>();
        Ui::track(showConfirmDialog(m_app->window(), [&](Alert *) { ++confirms; }, QStringLiteral("确认"), options), done);

        // Closing can delete the alert while the test still refers to it. The QPointer turns null
        // then, where a plain pointer would dangle.
        QPointer<Alert> alert = currentAlert();
        QVERIFY(alert);
        QCOMPARE(alert->style(), closable ? AlertStyle::Closable : AlertStyle::Plain);
        QCOMPARE(alert->buttonLabels(), QStringList({"算了", "好的"}));
        clickOutside();
        // Tells whether the control could be pressed at all, not whether the dialog closed. Only
        // Close on a plain alert gives false; Cancel gives true even in the row where onCancel
        // keeps the alert open.
        QCOMPARE(answerAlert(alert, AlertAnswer(answer)), closable || answer != int(AlertAnswer::Close));
        if (closes) {
            QTRY_VERIFY(done->done);
            QVERIFY(!currentAlert());
        } else {
            QTest::qWait(20);
            QVERIFY(!done->done);
            QCOMPARE(currentAlert(), alert.data());
        }
        // Comparing the whole list checks that onCancel ran exactly once and was given this very
        // alert.
        QCOMPARE(cancelledWith, withOnCancel ? QList<Alert *>{alert.data()} : QList<Alert *>{});
        QCOMPARE(confirms, 0);
        // Rows that leave the alert open close it here, because its callbacks refer to local
        // variables of this function and must not outlive them.
        if (alert) {
            alert->close();
            QTRY_VERIFY(done->done);
        }
    }

    void confirmFailureKeepsTheAlertOpenUntilSuccess()
    {
        ScriptedService service;
        AppSettings::setServiceBaseUrl(service.baseUrl());
        setServiceConfig(Map{{"open_article", true}});
        // Only the first call is answered with the failure, so the second confirmation can succeed
        // without further scripting.
        service.replyOnce("record.delete", QStringLiteral("{\"code\":1,\"msg\":\"失败\"}"));
        // Holding the reply back keeps the loading state in place until release(), long enough to
        // check that it blocks the alert.
        service.hold("record.delete");

        auto closed = std::make_shared<int>(0);
        int confirms = 0;
        auto done = std::make_shared<Ui::Outcome<bool>>();
        Ui::track(showConfirmDialog(
                  m_app->window(),
                  [&, closed](Alert *a) {
                      // Counts the presses that got through. The test tries to confirm four times,
                      // but two tries meet an overlay, so the count ends at 2.
                      ++confirms;
                      // The returned task is not awaited. A QCoro task starts at once and runs on
                      // by itself when its handle is dropped, so this callback returns while the
                      // service call is still under way.
                      deleteRecord(a, closed);
                  },
                  QStringLiteral("删除记录")),
              done);
        QPointer<Alert> alert = currentAlert();
        QVERIFY(alert);

        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        // Once the request has arrived, the action has passed showLoadingToast() and is waiting
        // for its reply, so the checks that follow meet a settled state.
        QVERIFY(service.waitForRequest("record.delete"));
        QVERIFY(Ui::waitForOverlay(OverlayState::Kind::Loading));
        QVERIFY(!answerAlert(alert, AlertAnswer::Confirm)); // the overlay blocks it
        service.release("record.delete");
        QVERIFY(Ui::waitForOverlay(OverlayState::Kind::Error, QStringLiteral("失败")));
        QVERIFY(alert && alert->isShown());
        QCOMPARE(currentAlert(), alert.data());
        QVERIFY(!answerAlert(alert, AlertAnswer::Confirm)); // behind the error toast
        QVERIFY(!done->done);

        // The error toast has to be tapped away first; until then the alert behind it cannot be
        // answered.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QTRY_VERIFY(done->done);
        QVERIFY(!currentAlert());
        // The action ran twice, but only the successful run reached the counter, so one close
        // stands against two confirms and two requests.
        QCOMPARE(*closed, 1);
        QCOMPARE(confirms, 2);
        QCOMPARE(service.count("record.delete"), 2);
        QCOMPARE(service.last("record.delete").field("id"), QStringLiteral("7"));
        QVERIFY(Ui::waitForOverlayGone());
    }

    void confirmWorkOutlivingItsAlertIsHarmless()
    {
        ScriptedService service;
        AppSettings::setServiceBaseUrl(service.baseUrl());
        setServiceConfig(Map{{"open_article", true}});
        // The reply is held so that the alert can be removed in the middle of the service call, at
        // the action's first suspension.
        service.hold("record.delete");

        auto closed = std::make_shared<int>(0);
        auto done = std::make_shared<Ui::Outcome<bool>>();
        Ui::track(showConfirmDialog(m_app->window(), [closed](Alert *a) { deleteRecord(a, closed); },
                                QStringLiteral("删除记录")),
              done);
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QVERIFY(service.waitForRequest("record.delete"));

        // The window replaces everything while the call runs: the alert goes away.
        m_app->open(QStringLiteral("/elsewhere"));
        // Nobody answered the alert, yet its task must end: replacing the page closes the dialog
        // and completes the waiting call.
        QTRY_VERIFY(done->done);
        // The alert must really be destroyed before the reply is released. If its deletion were
        // still pending, the QPointer would not be null and the action would take its normal path.
        Ui::flushDeletes();
        service.release("record.delete");
        QVERIFY(service.waitForIdle());
        // The reply still has to travel back and resume the action. Without this pause the counter
        // could be 0 merely because nothing had run yet.
        QTest::qWait(50);
        QCOMPARE(*closed, 0);
        QVERIFY(!currentAlert());
    }

    // The phrase is compared as typed: a space before or after it is not trimmed away, and neither
    // half of it is enough. The last row shows that typing it confirms nothing by itself when the
    // dialog is left by its close button.
    void permanentDeleteWantsTheExactPhrase_data()
    {
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<bool>("closeWithX");
        QTest::addColumn<bool>("passes");

        QTest::newRow("exact phrase") << QStringLiteral("确认删除") << false << true;
        QTest::newRow("trailing space") << QStringLiteral("确认删除 ") << false << false;
        QTest::newRow("leading space") << QStringLiteral(" 确认删除") << false << false;
        QTest::newRow("empty") << QString() << false << false;
        QTest::newRow("part: 删除") << QStringLiteral("删除") << false << false;
        QTest::newRow("part: 确认") << QStringLiteral("确认") << false << false;
        QTest::newRow("exact phrase, then the ×") << QStringLiteral("确认删除") << true << false;
    }

    void permanentDeleteWantsTheExactPhrase()
    {
        QFETCH(QString, phrase);
        QFETCH(bool, closeWithX);
        QFETCH(bool, passes);

        int confirmed = 0;
        bool alertGoneWhenConfirmed = false;
        auto done = std::make_shared<Ui::Outcome<bool>>();
        Ui::track(showPermanentDeleteDialog(
                  m_app->window(),
                  [&] {
                      ++confirmed;
                      // Looks at the dialog list at the moment of the callback, since afterwards
                      // it would be empty in any case. The alert must already be gone when the
                      // deletion starts. In rows that never confirm, the flag keeps its false.
                      alertGoneWhenConfirmed = m_app->navigator()->dialogs().isEmpty();
                  },
                  QStringLiteral("网站 a.com")),
              done);

        QPointer<Alert> alert = currentAlert();
        QVERIFY(alert);
        QCOMPARE(alert->style(), AlertStyle::Closable);
        QVERIFY(alert->title().isEmpty());
        QCOMPARE(alert->buttonLabels(), QStringList({"删除"}));
        QCOMPARE(fillOf(alert->buttons().first()), QColor(0xFF, 0x52, 0x52));
        auto *sentence = qobject_cast<QLabel *>(
            Ui::findByText(QStringLiteral("该操作将永久删除 网站 a.com，且无法撤销。是否继续该操作？"), alert));
        QVERIFY(sentence);
        QCOMPARE(sentence->font().pixelSize(), 15);
        QVERIFY(sentence->wordWrap());
        const QString hint = QStringLiteral("如果继续操作，请输入确认删除");
        QWidget *field = Ui::findByHint(hint, alert);
        QVERIFY(field);
        QVERIFY(field->accessibleName().contains(hint) || field->accessibleDescription().contains(hint));
        // The tag is a C string; comparing it with a QByteArray compares the text and not the
        // pointers. One row is enough for the picture.
        if (QTest::currentDataTag() == QByteArray("exact phrase"))
            Ui::saveShot(m_app->window(), QStringLiteral("dialogs-permanent-delete"));

        if (closeWithX) {
            QVERIFY(Ui::typeText(field, phrase));
            QVERIFY(answerAlert(alert, AlertAnswer::Close));
        } else {
            // True means that the phrase was typed and the button pressed, not that it was
            // accepted: this holds for the wrong phrases too.
            QVERIFY(answerPermanentDelete(alert, phrase));
        }

        // Both endings close the alert without a toast; they differ only in whether the callback
        // ran.
        if (passes || closeWithX) {
            QTRY_VERIFY(done->done);
            QVERIFY(!currentAlert());
            QCOMPARE(confirmed, passes ? 1 : 0);
            QCOMPARE(alertGoneWhenConfirmed, passes);
            QVERIFY(!isOverlayShown());
            return;
        }
        // A wrong phrase brings a hint and leaves the alert open. The toast covers the alert, so
        // it has to be tapped away before the close button works again.
        QVERIFY(Ui::waitForOverlay(OverlayState::Kind::Info, QStringLiteral("请输入确认删除")));
        QTest::qWait(20);
        QCOMPARE(currentAlert(), alert.data());
        QVERIFY(!done->done);
        QVERIFY(!answerAlert(alert, AlertAnswer::Close)); // behind the toast
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        clickOutside();
        QCOMPARE(currentAlert(), alert.data());
        QVERIFY(answerAlert(alert, AlertAnswer::Close));
        QTRY_VERIFY(done->done);
        QCOMPARE(confirmed, 0);
    }

    void openInBrowserHandsOverOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("ok");

        QTest::newRow("https") << "https://a.b/x" << QString() << true;
        QTest::newRow("http, own message") << "http://a.b/?must=true&old=1" << "已打开官网" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://A.B/" << QString() << true;
        QTest::newRow("file") << "file:///etc/passwd" << QString() << false;
        QTest::newRow("file with a host") << "file://server/etc/passwd" << QString() << false;
        QTest::newRow("ftp") << "ftp://a.b/x" << QString() << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << QString() << false;
        QTest::newRow("bare path") << "/tmp/x" << QString() << false;
        QTest::newRow("empty") << "" << QString() << false;
        QTest::newRow("no host") << "https://" << QString() << false;
        QTest::newRow("mail") << "mailto:a@b.c" << QString() << false;
    }

    void openInBrowserHandsOverOnlyWebAddresses()
    {
        QFETCH(QString, url);
        QFETCH(QString, message);
        QFETCH(bool, ok);

        auto out = std::make_shared<Ui::Outcome<bool>>();
        // A null message, not merely an empty one, selects the call without that argument, which
        // then shows the default text.
        Ui::track(message.isNull() ? openInBrowser(url) : openInBrowser(url, message), out);
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value, ok);
        if (ok) {
            // Exactly one address, with its query kept. QUrl lower-cases scheme and host when
            // parsing, so the upper-case row compares equal as well.
            QCOMPARE(m_opened, QList<QUrl>{QUrl(url)});
            QVERIFY(Ui::waitForOverlay(OverlayState::Kind::Info,
                                       message.isNull() ? QStringLiteral("已在浏览器打开") : message));
        } else {
            QVERIFY(m_opened.isEmpty());
            QVERIFY(Ui::waitForOverlay(OverlayState::Kind::Error, QStringLiteral("链接无效")));
        }
    }

    void pickerBuildsOneLeafPerItem_data()
    {
        QTest::addColumn<QVariantList>("items");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("selected"); // "" = nothing marked
        QTest::addColumn<bool>("showsEmptyView");

        const QVariantList mixed = itemList({item(0, "全部"), item(3, "甲"), item(5, "乙")});
        QTest::newRow("id 0 left out, value marked")
            << mixed << QVariant(qint64(5)) << QStringList{"3", "5"} << QStringList{"甲", "乙"} << "5" << false;
        QTest::newRow("value given as text")
            << mixed << QVariant("3") << QStringList{"3", "5"} << QStringList{"甲", "乙"} << "3" << false;
        QTest::newRow("value matching nothing")
            << mixed << QVariant(qint64(9)) << QStringList{"3", "5"} << QStringList{"甲", "乙"} << "" << false;
        QTest::newRow("no value") << mixed << QVariant() << QStringList{"3", "5"} << QStringList{"甲", "乙"} << ""
                                  << false;
        // The empty view depends on the list passed in, not on the leaves left over: two items
        // with id 0 give a tree without rows, while an empty list gives the empty view.
        QTest::newRow("all ids 0: empty tree") << itemList({item(0, "a"), item(0, "b")}) << QVariant()
                                               << QStringList{} << QStringList{} << "" << false;
        QTest::newRow("empty list: empty view")
            << QVariantList{} << QVariant() << QStringList{} << QStringList{} << "" << true;
        // Numbers decoded from JSON can arrive as doubles. The id 8.0 must become the key "8" and
        // still match the integer value 8.
        QVariantList decoded{QVariant::fromValue(Map{{"id", 8.0}, {"name", "丙"}})};
        QTest::newRow("id decoded as a double") << decoded << QVariant(qint64(8)) << QStringList{"8"}
                                                << QStringList{"丙"} << "8" << false;
    }

    void pickerBuildsOneLeafPerItem()
    {
        QFETCH(QVariantList, items);
        QFETCH(QVariant, value);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, labels);
        QFETCH(QString, selected);
        QFETCH(bool, showsEmptyView);

        auto *empty = new QLabel(QStringLiteral("暂无账号"));
        auto out = std::make_shared<Ui::Outcome<std::optional<Map>>>();
        // An invalid QVariant in the data stands for no value at all, so it is passed as an empty
        // optional.
        Ui::track(showItemPicker(m_app->window(), QStringLiteral("选择账号"), empty, items,
                             value.isValid() ? std::optional<QVariant>(value) : std::nullopt),
              out);
        auto *dialog = qobject_cast<ItemPickerDialog *>(m_app->topDialog());
        QVERIFY(dialog);
        QVERIFY(Ui::findByText(QStringLiteral("选择账号"), dialog));
        QWidget *body = Ui::findByName(QStringLiteral("itemPickerBody"), dialog);
        QVERIFY(body);
        // The body has the same size whether it holds the tree or the empty view.
        QCOMPARE(body->size(), QSize(320, 260));

        if (showsEmptyView) {
            QVERIFY(!dialog->treeView());
            QCOMPARE(dialog->emptyView(), empty);
            QVERIFY(empty->isVisible() && body->isAncestorOf(empty));
        } else {
            QVERIFY(!empty->isVisible());
            TreeView *tree = dialog->treeView();
            QVERIFY(tree && tree->isVisible());
            QCOMPARE(keysOf(tree->model()), keys);
            QStringList shown;
            for (const TreeNode &node : tree->model().nodes) {
                shown.append(node.label);
                QCOMPARE(node.icon, 0xE516u);
                QVERIFY(!node.hasChildren());
                QVERIFY(tree->rowOf(node.key));
            }
            QCOMPARE(shown, labels);
            // The model can hold a selected key that matches no node. Only a key found among the
            // nodes counts as marked: with the keys 3 and 5, the value 9 gives an empty string
            // here.
            const QString marked = keys.contains(tree->model().selectedKey) ? tree->model().selectedKey : QString();
            QCOMPARE(marked, selected);
        }
        if (QTest::currentDataTag() == QByteArray("id 0 left out, value marked")) {
            QCoreApplication::processEvents(); // let the tree's scroll area settle
            Ui::saveShot(m_app->window(), QStringLiteral("dialogs-picker"));
        }

        clickOutside();
        QCOMPARE(m_app->topDialog(), dialog);
        QVERIFY(Ui::click(dialog->closeButton()));
        QTRY_VERIFY(out->done);
        // Leaving by the close button yields no item, which is how a caller tells it from a
        // choice.
        QVERIFY(!out->value.has_value());
        QVERIFY(!m_app->topDialog());
    }

    void pickerClosesWithTheFirstItemOfTheTappedId_data()
    {
        QTest::addColumn<QVariantList>("items");
        QTest::addColumn<QString>("tap");
        QTest::addColumn<QString>("name");

        QTest::newRow("plain") << itemList({item(3, "甲"), item(5, "乙")}) << "5" << "乙";
        // Both items with id 4 share the key "4", so the tapped key cannot tell them apart; the
        // first in list order is returned.
        QTest::newRow("duplicate ids: the first")
            << itemList({item(0, "零"), item(4, "第一"), item(4, "第二")}) << "4" << "第一";
    }

    void pickerClosesWithTheFirstItemOfTheTappedId()
    {
        QFETCH(QVariantList, items);
        QFETCH(QString, tap);
        QFETCH(QString, name);

        auto out = std::make_shared<Ui::Outcome<std::optional<Map>>>();
        Ui::track(showItemPicker(m_app->window(), QStringLiteral("选择"), new QLabel, items), out);
        auto *dialog = qobject_cast<ItemPickerDialog *>(m_app->topDialog());
        QVERIFY(dialog && dialog->treeView());
        // A tap on a row is the whole choice: the dialog closes at once, with no confirming
        // button.
        QVERIFY(Ui::click(dialog->treeView()->rowOf(tap)));
        QTRY_VERIFY(out->done);
        QVERIFY(out->value.has_value());
        // The result is the item's whole Map, so the name comes back with the id. text() reads the
        // numeric id as text for the comparison with the tapped key.
        QCOMPARE(out->value->text("id"), tap);
        QCOMPARE(out->value->text("name"), name);
        QVERIFY(!m_app->topDialog());
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header; without it the class has no meta-object code to link against.
QTEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
