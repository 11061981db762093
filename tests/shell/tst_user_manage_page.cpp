// The user management page against the scripted service: the header, the
// grid of user tiles, the load under the overlay, the edit dialog with the
// decrypted password, updates and adds, and the add form that outlives a
// refused add.

#include "support/ScriptedService.h"
#include "support/TestCrypto.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/PageFrame.h"
#include "shell/UserEditDialog.h"
#include "shell/UserManagePage.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// Set as the session key in init() and used to encrypt the passwords in the replies. The two must
// agree: a password encrypted with another key is shown undecrypted, as the "other key" row of
// tileOpensTheEditDialog() expects.
const QString SessionKey16 = QStringLiteral("k1l2m3n4o5p6q7r8");

// One user record in the shape of the service's list. The password goes in as given, so a test
// that wants an encrypted one calls TestCrypto::encrypt() first.
Map user(qint64 id, const QString &name, const QString &password, const QString &email = {})
{
    return Map{{"id", id}, {"username", name}, {"password", password}, {"email", email}};
}

// Builds a successful admin.search reply. Each record is wrapped in a QVariant because the list is
// a QVariantList; no users gives an empty admin_list, not a missing one.
QString listReply(const QList<Map> &users)
{
    QVariantList list;
    for (const Map &u : users)
        list.append(QVariant::fromValue(u));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"admin_list", list}});
}

// The same envelope as a success but with a caller-chosen code and no data; the message is the
// text the tests then expect in the error toast.
QString failure(int code, const QString &message)
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}

} // namespace

class TestUserManagePage final : public QObject
{
    Q_OBJECT

private:
    // Declared before m_app, so even without cleanup() the application would be destroyed first
    // and the service it talks to last.
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    // Null when the page on top is of another type, so it also tells whether the user management
    // page is still the one showing.
    UserManagePage *page() const { return qobject_cast<UserManagePage *>(m_app->topPage()); }
    // Null when no dialog is open or the top one is of another type, which lets the tests wait on
    // it both for opening and for closing.
    UserEditDialog *editDialog() const { return qobject_cast<UserEditDialog *>(m_app->topDialog()); }

    // Returns without waiting for the list, so callers wait for the request or the overlay before
    // looking at tiles. The QPointer turns null if the page is deleted, where a plain pointer
    // would dangle.
    QPointer<UserManagePage> openPage()
    {
        m_app->open(QStringLiteral("/setting/admin"));
        return page();
    }

    // Reads the accessible names in tile order, so a name too long for its tile can still be
    // compared whole.
    static QStringList tileNames(UserManagePage *p)
    {
        QStringList names;
        for (QWidget *tile : p->tiles())
            names.append(tile->accessibleName());
        return names;
    }

private Q_SLOTS:
    // The order matters: the service must exist before its address can be stored, and the session
    // is reset before the key and current admin are set, so that both survive. The application
    // comes last and finds everything in place.
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        setServiceConfig(Map{{"site_url", "https://tarnwick.example/"}});
        setSessionKey(SessionKey16);
        setCurrentAdmin(user(1, "ops", {}));
        m_app = std::make_unique<Ui::TestApp>();
    }

    // The application goes before the service, so no page is left to call a service that has gone.
    // Flushing the pending deletions last keeps objects of this test from living on into the next.
    void cleanup()
    {
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    void loadsTheUsersUnderTheOverlay()
    {
        m_service->reply("admin.search",
                         listReply({user(1, "ops", TestCrypto::encrypt("", SessionKey16), "ops@example.test"),
                                    user(2, "编辑小王", TestCrypto::encrypt("", SessionKey16)),
                                    user(3, "a-very-long-user-name-that-will-not-fit-a-tile", "")}));
        // Must come before the page opens, because opening sends the request. The held reply keeps
        // the loading overlay up long enough to be checked.
        m_service->hold("admin.search");
        const QPointer<UserManagePage> p = openPage();
        QVERIFY(p);
        QVERIFY(m_service->waitForRequest("admin.search"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QString());
        m_service->release("admin.search");
        QVERIFY(Ui::waitForOverlayGone());
        // The search carries nothing but the method name: no filter and no paging.
        QCOMPARE(m_service->last("admin.search").names(), (QStringList{"method"}));

        QCOMPARE(tileNames(p), (QStringList{"ops", "编辑小王", "a-very-long-user-name-that-will-not-fit-a-tile"}));
        // Starts below zero so that a first tile at x = 0 passes the strictly increasing check in
        // the loop.
        int lastLeft = -1;
        for (QWidget *tile : p->tiles()) {
            QVERIFY(tile->isVisible());
            QCOMPARE(tile->height(), 60);
            // QVERIFY2 prints the real width on failure. Together with the next check it allows
            // 101 to 200 pixels, which the long third name must not stretch.
            QVERIFY2(tile->width() <= 200, qPrintable(QString::number(tile->width())));
            QVERIFY(tile->width() > 100);
            QVERIFY(tile->findChild<BorderedCard *>());
            QCOMPARE(tile->findChild<BorderedCard *>()->borderWidth(), 0.5);
            QVERIFY(tile->x() > lastLeft); // one row at this width
            QVERIFY(Ui::isReachable(tile));
            lastLeft = tile->x();
        }

        // The header: title, no back button, the two actions.
        QCOMPARE(p->frame()->title(), QStringLiteral("用户管理"));
        QVERIFY(!p->frame()->backButton());
        auto *add = qobject_cast<QToolButton *>(Ui::findByToolTip(QStringLiteral("添加用户"), p));
        auto *logout = qobject_cast<QToolButton *>(Ui::findByToolTip(QStringLiteral("退出登陆"), p));
        QVERIFY(add && logout);
        QCOMPARE(add->iconSize(), QSize(19, 19));
        QCOMPARE(logout->iconSize(), QSize(19, 19));
        Ui::saveShot(m_app->window(), QStringLiteral("user-manage-page"));
    }

    // Twelve tiles are too many for one row at the test window's width, so the grid has to wrap
    // while keeping its tiles equal.
    void manyUsersWrapIntoRows()
    {
        QList<Map> users;
        for (int i = 1; i <= 12; ++i)
            users.append(user(i, QStringLiteral("user%1").arg(i), ""));
        m_service->reply("admin.search", listReply(users));
        const QPointer<UserManagePage> p = openPage();
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(p->tiles().size(), 12);
        const QList<QWidget *> tiles = p->tiles();
        // Rows of equal tiles, in list order.
        QVERIFY(tiles.last()->y() > tiles.first()->y());
        // With the check above, this proves a real grid: the first two tiles share a row and the
        // last one sits lower, so it is neither a single row nor a single column.
        QCOMPARE(tiles[1]->y(), tiles[0]->y());
        for (QWidget *tile : tiles) {
            QCOMPARE(tile->height(), 60);
            QVERIFY(tile->width() <= 200);
            // One pixel of slack allows for widths that do not divide evenly: 500 pixels over
            // three columns gives tiles of 166 and 167.
            QVERIFY(qAbs(tile->width() - tiles.first()->width()) <= 1);
            QVERIFY(Ui::isReachable(tile));
        }
    }

    void emptyListShowsAnEmptyGrid()
    {
        m_service->reply("admin.search", listReply({}));
        const QPointer<UserManagePage> p = openPage();
        // The grid is empty before the load as well as after it, so the test first makes sure that
        // the request went out. Otherwise the checks below could pass before anything was loaded.
        QVERIFY(m_service->waitForRequest("admin.search"));
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(p->tiles().isEmpty());
        QVERIFY(p->admins().isEmpty());
    }

    // A finished load takes its overlay down. When it fails, the error toast has taken the
    // overlay's place and must not be removed along with it.
    void failedLoadKeepsItsToast()
    {
        m_service->reply("admin.search", failure(-2, QStringLiteral("请先登录")));
        const QPointer<UserManagePage> p = openPage();
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("请先登录")));
        // Gives a late hide time to happen; checking straight away could miss it.
        QTest::qWait(100);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QVERIFY(p->tiles().isEmpty());
    }

    // The rows cover both outcomes of decrypting: a password that decrypts is shown in clear, and
    // one that does not is shown just as it was sent. The "other key" row encrypts the same text
    // twice, so it relies on encrypt() giving equal output for equal input.
    void tileOpensTheEditDialog_data()
    {
        QTest::addColumn<QString>("sent");     // the password as the service sends it
        QTest::addColumn<QString>("shown");    // what the field shows
        QTest::newRow("empty, encrypted") << TestCrypto::encrypt("", SessionKey16) << QString();
        QTest::newRow("encrypted") << TestCrypto::encrypt("S3cret!", SessionKey16) << QStringLiteral("S3cret!");
        QTest::newRow("not decryptable") << QStringLiteral("not-base64!") << QStringLiteral("not-base64!");
        QTest::newRow("other key") << TestCrypto::encrypt("x", QStringLiteral("zzzzzzzzzzzzzzzz"))
                                   << TestCrypto::encrypt("x", QStringLiteral("zzzzzzzzzzzzzzzz"));
    }

    // Opens the dialog from the second tile, checks the fields against the record, then cancels
    // and checks that nothing was sent and that the reload put the service's own password text
    // back in the record.
    void tileOpensTheEditDialog()
    {
        QFETCH(QString, sent);
        QFETCH(QString, shown);
        m_service->reply("admin.search", listReply({user(1, "ops", ""), user(7, "editor", sent, "ed@x.test")}));
        const QPointer<UserManagePage> p = openPage();
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(p->tiles().size(), 2);
        // The tile at index 1 belongs to the user with id 7, so a mix-up of position and id would
        // show.
        QVERIFY(Ui::click(p->tiles().at(1)));
        QTRY_VERIFY(editDialog());
        UserEditDialog *d = editDialog();
        QCOMPARE(d->title(), QStringLiteral("编辑用户"));
        QVERIFY(Ui::findByText(QStringLiteral("编辑用户"), d));
        QVERIFY(Ui::findByText(QStringLiteral("用户名"), d));
        QVERIFY(Ui::findByText(QStringLiteral("密码"), d));
        // Finding the field by its hint and comparing it with the dialog's own one ties each hint
        // to the right field; swapped hints would fail here.
        QCOMPARE(Ui::findByHint(QStringLiteral("输入用户名"), d), d->usernameField()->lineEdit());
        QCOMPARE(Ui::findByHint(QStringLiteral("输入密码"), d), d->passwordField()->lineEdit());
        QCOMPARE(d->usernameField()->text(), QStringLiteral("editor"));
        QCOMPARE(d->passwordField()->text(), shown);
        QCOMPARE(d->passwordField()->lineEdit()->echoMode(), QLineEdit::Password);
        // The page's record holds the decrypted password until the list is loaded again.
        QCOMPARE(p->admins().at(1).text("password"), shown);
        if (shown.isEmpty())
            Ui::saveShot(m_app->window(), QStringLiteral("user-edit-dialog"));

        // "取消" closes it; the list is loaded again at once.
        QVERIFY(Ui::click(d->cancelButton()));
        // The first admin.search was the page's own load, so the second is the reload caused by
        // closing the dialog.
        QVERIFY(m_service->waitForRequest("admin.search", 2));
        QTRY_VERIFY(!editDialog());
        // Retried because the request being seen does not mean that its reply has been applied. In
        // the rows where sent and shown differ, this proves that the decrypted text was replaced.
        QTRY_COMPARE(p->admins().at(1).text("password"), sent);
        QCOMPARE(m_service->count("admin.update"), 0);
    }

    // Both rows send the same edit. Only the reply differs, and with it whether an error toast is
    // expected.
    void editSendsTheRecord_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("toast"); // "" = none
        QTest::newRow("accepted") << Json::stringify(Map{{"code", 0}, {"msg", ""}}) << QString();
        QTest::newRow("refused") << failure(-1, QStringLiteral("用户名已存在")) << QStringLiteral("用户名已存在");
    }

    // Changes only the user name and checks that the rest of the record goes along unchanged, then
    // that the dialog closes and the list reloads whether or not the service accepted.
    void editSendsTheRecord()
    {
        QFETCH(QString, reply);
        QFETCH(QString, toast);
        m_service->reply("admin.search",
                         listReply({user(1, "ops", TestCrypto::encrypt("old-pw", SessionKey16), "ops@example.test")}));
        // Scripts one admin.update reply, while the admin.search reply above has to serve both the
        // first load and the reload.
        m_service->replyOnce("admin.update", reply);
        const QPointer<UserManagePage> p = openPage();
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(p->tiles().size(), 1);
        QVERIFY(Ui::click(p->tiles().first()));
        QTRY_VERIFY(editDialog());
        UserEditDialog *d = editDialog();
        // The text replaces "ops" and is not added to it, as the exact user name expected below
        // shows.
        QVERIFY(Ui::typeText(d->usernameField(), QStringLiteral("运维")));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(m_service->waitForRequest("admin.update"));
        const RecordedRequest sent = m_service->last("admin.update");
        // Comparing string lists also checks the order, so the fields must be sent in just this
        // sequence.
        QCOMPARE(sent.names(), (QStringList{"method", "admin_id", "username", "password", "email"}));
        QCOMPARE(sent.field("admin_id"), QStringLiteral("1"));
        QCOMPARE(sent.field("username"), QStringLiteral("运维"));
        // The untouched password is sent back as the decrypted text from the field, not in the
        // encrypted form in which it arrived.
        QCOMPARE(sent.field("password"), QStringLiteral("old-pw"));
        QCOMPARE(sent.field("email"), QStringLiteral("ops@example.test"));
        // Closed either way, and the list comes again from the service.
        QTRY_VERIFY(!editDialog());
        QVERIFY(m_service->waitForRequest("admin.search", 2));
        if (!toast.isEmpty())
            QVERIFY(Ui::waitForOverlay(Kind::Error, toast));
        else
            QVERIFY(Ui::overlay().kind != Kind::Error);
    }

    void emptyPasswordIsNotSent()
    {
        // The service hands out the empty text encrypted: a new password must be typed.
        m_service->reply("admin.search", listReply({user(1, "ops", TestCrypto::encrypt("", SessionKey16))}));
        const QPointer<UserManagePage> p = openPage();
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(p->tiles().size(), 1);
        QVERIFY(Ui::click(p->tiles().first()));
        QTRY_VERIFY(editDialog());
        QVERIFY(Ui::click(editDialog()->submitButton()));
        // The refusal is the dialog's own Info message, not an Error from the service: no update
        // request is made and the dialog stays open for the password to be typed.
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请输入密码")));
        // Leaves time for a wrongly sent request to arrive before the count is taken.
        QTest::qWait(100);
        QCOMPARE(m_service->count("admin.update"), 0);
        QVERIFY(editDialog());
    }

    // Adds a user twice in one page's lifetime. The first try is refused and closes the dialog,
    // the second starts from the kept text and is accepted.
    void refusedAddReopensWithWhatWasTyped()
    {
        m_service->reply("admin.search", listReply({user(1, "ops", "")}));
        m_service->replyOnce("admin.add", failure(-1, QStringLiteral("用户名已存在")));
        const QPointer<UserManagePage> p = openPage();
        QVERIFY(Ui::waitForOverlayGone());
        // Used again for the second try, so the button has to outlive the reload in between.
        auto *add = Ui::findByToolTip(QStringLiteral("添加用户"), p);
        QVERIFY(Ui::click(add));
        QTRY_VERIFY(editDialog());
        UserEditDialog *d = editDialog();
        QCOMPARE(d->title(), QStringLiteral("添加用户"));
        QCOMPARE(d->usernameField()->text(), QString());
        QCOMPARE(d->passwordField()->text(), QString());
        QVERIFY(Ui::typeText(d->usernameField(), QStringLiteral("ops")));
        QVERIFY(Ui::typeText(d->passwordField(), QStringLiteral("pw-1")));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("用户名已存在")));
        QTRY_VERIFY(!editDialog());
        QVERIFY(m_service->waitForRequest("admin.search", 2));
        const RecordedRequest sent = m_service->last("admin.add");
        // Unlike an update, an add carries no admin_id, and the email goes along even though it is
        // empty.
        QCOMPARE(sent.names(), (QStringList{"method", "username", "password", "email"}));
        QCOMPARE(sent.field("username"), QStringLiteral("ops"));
        QCOMPARE(sent.field("password"), QStringLiteral("pw-1"));
        QCOMPARE(sent.field("email"), QString());
        // The dialog has closed by now, so what was typed has to be held by the page. That is
        // where the next dialog gets its starting text.
        QCOMPARE(p->addForm().text("username"), QStringLiteral("ops"));

        // Dismisses the error toast first, so that the overlay is gone before the button
        // underneath is clicked.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(add));
        QTRY_VERIFY(editDialog());
        QCOMPARE(editDialog()->title(), QStringLiteral("添加用户"));
        QCOMPARE(editDialog()->usernameField()->text(), QStringLiteral("ops"));
        QCOMPARE(editDialog()->passwordField()->text(), QStringLiteral("pw-1"));

        // Accepted this time: the new user shows after the reload.
        m_service->reply("admin.search", listReply({user(1, "ops", ""), user(2, "ops2", "")}));
        // Both replies are scripted before the submit, since the reload follows the add directly
        // and would otherwise bring back the old list.
        m_service->replyOnce("admin.add", Json::stringify(Map{{"code", 0}, {"msg", ""}}));
        // Only the name is typed again; the password kept from the refused try goes out with it.
        QVERIFY(Ui::typeText(editDialog()->usernameField(), QStringLiteral("ops2")));
        QVERIFY(Ui::click(editDialog()->submitButton()));
        QTRY_VERIFY(!editDialog());
        QTRY_COMPARE(tileNames(p), (QStringList{"ops", "ops2"}));
        QCOMPARE(m_service->count("admin.add"), 2);
    }

    void closeButtonClosesWithoutSending()
    {
        m_service->reply("admin.search", listReply({}));
        const QPointer<UserManagePage> p = openPage();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(Ui::findByToolTip(QStringLiteral("添加用户"), p)));
        QTRY_VERIFY(editDialog());
        QVERIFY(Ui::click(editDialog()->closeButton()));
        QTRY_VERIFY(!editDialog());
        // Even a dialog closed with nothing sent triggers a reload, just as cancelling an edit
        // does.
        QVERIFY(m_service->waitForRequest("admin.search", 2));
        QCOMPARE(m_service->count("admin.add"), 0);
    }

    // Covers the refusal of the question: after Cancel the same page is still on top and the
    // session key is untouched, so the click on its own logs nobody out.
    void logoutAsksFirst()
    {
        m_service->reply("admin.search", listReply({user(1, "ops", "")}));
        const QPointer<UserManagePage> p = openPage();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(Ui::findByToolTip(QStringLiteral("退出登陆"), p)));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->title(), QStringLiteral("退出登录"));
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Cancel));
        QTRY_VERIFY(!currentAlert());
        // Compares with the original page object, so a new user management page opened in its
        // place would fail too.
        QCOMPARE(page(), p.data());
        QCOMPARE(sessionKey(), SessionKey16);
    }
};

QTEST_MAIN(TestUserManagePage)
#include "tst_user_manage_page.moc"
