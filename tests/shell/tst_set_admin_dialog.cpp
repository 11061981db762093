// The first-administrator alert against the scripted service: its fields and
// their checks, cancel and close, a refused "admin.add", and a saved one that
// drops the setup session and opens the home route again.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/SetAdminDialog.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// The home route without its start-up authentication.
class StubHome final : public Page
{
};

// Only "/" is replaced by the stub; other names reach generateRoute with their argument unchanged.
// The StubHome type also lets the last test recognise the home route when it is opened again.
Page *buildRoute(const QString &name, const std::optional<Map> &argument)
{
    if (name == QLatin1String("/"))
        return new StubHome;
    return generateRoute(name, argument);
}

} // namespace

class TestSetAdminDialog final : public QObject
{
    Q_OBJECT

private:
    // Declared before m_app, so that even without cleanup() members are destroyed in reverse
    // order: the app first, then the service it talks to.
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    // Looks at the top dialog on each call and gives null when there is none or when it has
    // another type. Comparing the result with a kept pointer therefore shows that the very same
    // alert is still on top.
    SetAdminDialog *dialog() const { return qobject_cast<SetAdminDialog *>(m_app->topDialog()); }

    // Opens home and then the alert over it. A false result from showSetAdminDialog() becomes a
    // null pointer, which callers catch with QVERIFY. The QPointer also turns null when the alert
    // is deleted, so a test can wait for its end without touching a dead object.
    QPointer<SetAdminDialog> open()
    {
        m_app->open(QStringLiteral("/"));
        // waitFor() runs a nested event loop until the task finishes. The task finishes while the
        // alert is still open: its result tells whether the alert was shown, not how it was
        // answered.
        const bool result = QCoro::waitFor(showSetAdminDialog(m_app->topPage()));
        if (!result)
            return nullptr;
        return dialog();
    }

    // Types the values in field order and stops with false at the first field that can't be typed
    // into. An empty string means "leave this field alone", not "clear it", so the data rows with
    // empty columns rely on a freshly opened alert.
    static bool fill(SetAdminDialog *d, const QString &username, const QString &password, const QString &repeat,
                     const QString &email)
    {
        const QList<std::pair<AppTextField *, QString>> fields{
            {d->usernameField(), username}, {d->passwordField(), password},
            {d->repeatField(), repeat}, {d->emailField(), email}};
        for (const auto &[field, text] : fields) {
            if (!text.isEmpty() && !Ui::typeText(field, text))
                return false;
        }
        return true;
    }

private Q_SLOTS:
    // The service has to exist before its base URL can be set, and both come before the app is
    // built. The session key is set after resetSession(), which would otherwise remove it again.
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        setServiceConfig(Map{{"site_url", "https://tarnwick.example/"}});
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
        // The setup session of a service without an administrator.
        appPreferences().setText("access_token", "setup-token");
        setSessionKey(QStringLiteral("k1l2m3n4o5p6q7r8"));
    }

    // The app is taken down while the service still exists, and pending deletions are run last, so
    // that objects of one test don't reach into the next.
    void cleanup()
    {
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    void showsTheAlert()
    {
        const QPointer<SetAdminDialog> d = open();
        QVERIFY(d);
        QCOMPARE(currentAlert(), d.data());
        QCOMPARE(d->style(), AlertStyle::Closable);
        QVERIFY(d->closeButton());
        QCOMPARE(d->title(), QStringLiteral("设置管理员"));
        QCOMPARE(d->buttonLabels(), (QStringList{"取消", "保存"}));
        const QList<std::pair<AppTextField *, QString>> fields{
            {d->usernameField(), "用户名"},
            {d->passwordField(), "密码"},
            {d->repeatField(), "再输入一次密码"},
            {d->emailField(), "邮箱账号,作为找回密码的依据"}};
        // Starting at -1 lets the first field sit at y = 0. The strict comparison below also fails
        // for two fields on one row, and mapTo() brings all positions into the alert's
        // coordinates, whatever widget is the field's parent.
        int lastTop = -1;
        for (const auto &[field, hint] : fields) {
            QCOMPARE(Ui::findByHint(hint, d), field->lineEdit());
            // Top to bottom in this order.
            const int top = field->mapTo(d, QPoint()).y();
            QVERIFY(top > lastTop);
            lastTop = top;
        }
        QCOMPARE(d->passwordField()->lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(d->repeatField()->lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(d->usernameField()->lineEdit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(d->emailField()->lineEdit()->echoMode(), QLineEdit::Normal);
        Ui::saveShot(m_app->window(), QStringLiteral("set-admin-dialog"));
    }

    // The rows pin the order of the checks: user name, password, repeat, equality, email present,
    // email form. Only the first failing one speaks: "no password" leaves the repeat and the email
    // empty too, yet expects just the password message.
    void checks_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("message");
        QTest::newRow("all empty") << "" << "" << "" << "" << "请输入用户名";
        QTest::newRow("no password") << "ops" << "" << "" << "" << "请输入密码";
        QTest::newRow("no repeat") << "ops" << "pw-1" << "" << "a@b.c" << "请再输入一次密码";
        QTest::newRow("different") << "ops" << "pw-1" << "pw-2" << "a@b.c" << "两次输入的密码不一致";
        QTest::newRow("no email") << "ops" << "pw-1" << "pw-1" << "" << "请输入邮箱";
        QTest::newRow("email without @") << "ops" << "pw-1" << "pw-1" << "ops.example.test" << "请输入正确的邮箱账号";
        // The password is empty: its message shows, the repeat is not compared.
        QTest::newRow("only repeat") << "ops" << "" << "pw-1" << "a@b.c" << "请输入密码";
    }

    void checks()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, repeat);
        QFETCH(QString, email);
        QFETCH(QString, message);
        const QPointer<SetAdminDialog> d = open();
        QVERIFY(d);
        QVERIFY(fill(d, username, password, repeat, email));
        QVERIFY(answerAlert(d, AlertAnswer::Confirm));
        QVERIFY(Ui::waitForOverlay(Kind::Info, message));
        // Gives a request sent by mistake time to arrive. Without the wait a count of 0 could
        // merely mean that it was still on its way.
        QTest::qWait(100);
        QCOMPARE(m_service->count("admin.add"), 0);
        // The alert keeps every value.
        QCOMPARE(dialog(), d.data());
        QCOMPARE(d->usernameField()->text(), username);
        QCOMPARE(d->repeatField()->text(), repeat);
        QCOMPARE(d->emailField()->text(), email);
    }

    // The first attempt passes the local checks with "first-pw" twice and is refused by the
    // service, so the alert stays open for a second attempt. If the repeat were compared with a
    // password remembered from the first attempt, "first-pw" would match itself and a second
    // request would go out. It has to be compared with the field's present text instead.
    void repeatComparesWithThePasswordOfThisValidation()
    {
        const QPointer<SetAdminDialog> d = open();
        QVERIFY(fill(d, "ops", "first-pw", "first-pw", "ops@example.test"));
        m_service->hold("admin.add");
        m_service->replyOnce("admin.add", Json::stringify(Map{{"code", -1}, {"msg", "用户名已存在"}}));
        QVERIFY(answerAlert(d, AlertAnswer::Confirm));
        QVERIFY(m_service->waitForRequest("admin.add"));
        m_service->release("admin.add");
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("用户名已存在")));
        // The error has to be gone before the next Confirm, so that the following wait sees the
        // overlay of the second attempt and not what the first one left behind.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        // The password changes; the repeat still holds the old one.
        QVERIFY(Ui::typeText(d->passwordField(), QStringLiteral("second-pw")));
        QVERIFY(answerAlert(d, AlertAnswer::Confirm));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("两次输入的密码不一致")));
        QTest::qWait(100);
        // The 1 is the refused first attempt; the second ended at the local check.
        QCOMPARE(m_service->count("admin.add"), 1);
    }

    void cancelAndCloseEndTheAlert_data()
    {
        QTest::addColumn<bool>("byCancel");
        QTest::newRow("取消") << true;
        QTest::newRow("close button") << false;
    }

    // Calls showAlert() itself instead of using open(), because the answer is delivered by the
    // task that showAlert() returns. Cancel yields false, while the close button yields an invalid
    // QVariant, so a caller can tell the two apart.
    void cancelAndCloseEndTheAlert()
    {
        QFETCH(bool, byCancel);
        m_app->open(QStringLiteral("/"));
        auto *alert = new SetAdminDialog;
        // A start value that fits neither outcome: it is valid and isn't false, so a result that
        // was never assigned fails both branches.
        QVariant result = QStringLiteral("pending");
        bool done = false;
        // A coroutine lambda reads its captures through the closure object. The closure and the
        // captured locals must therefore outlive the suspended co_await; with a temporary lambda
        // the code after it would use a destroyed closure.
        auto wait = [&]() -> QCoro::Task<void> {
            result = co_await showAlert(alert);
            done = true;
        };
        // A QCoro task starts at once and runs up to its first suspension. Dropping the returned
        // task doesn't cancel it; "done" tells when it has finished.
        wait();
        QTRY_COMPARE(dialog(), alert);
        QVERIFY(answerAlert(alert, byCancel ? AlertAnswer::Cancel : AlertAnswer::Close));
        QTRY_VERIFY(done);
        if (byCancel)
            QCOMPARE(result, QVariant(false));
        else
            QVERIFY(!result.isValid());
        QCOMPARE(m_service->count("admin.add"), 0);
        QCOMPARE(appPreferences().text("access_token"), std::optional<QString>(QStringLiteral("setup-token")));
    }

    void refusedAddKeepsTheAlert()
    {
        const QPointer<SetAdminDialog> d = open();
        QVERIFY(fill(d, "运维", "Passw0rd!", "Passw0rd!", "ops@example.test"));
        // With the reply held back, the loading overlay can be examined before the error takes its
        // place.
        m_service->hold("admin.add");
        m_service->replyOnce("admin.add", Json::stringify(Map{{"code", -2}, {"msg", "请先登录"}}));
        QVERIFY(answerAlert(d, AlertAnswer::Confirm));
        QVERIFY(m_service->waitForRequest("admin.add"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QStringLiteral("设置管理员"));
        m_service->release("admin.add");
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("请先登录")));

        const RecordedRequest sent = m_service->last("admin.add");
        // The list is compared as a whole: the repeated password must not be sent, and the token
        // of the setup session must go along.
        QCOMPARE(sent.names(), (QStringList{"method", "username", "password", "email", "access_token"}));
        QCOMPARE(sent.field("username"), QStringLiteral("运维"));
        QCOMPARE(sent.field("password"), QStringLiteral("Passw0rd!"));
        QCOMPARE(sent.field("email"), QStringLiteral("ops@example.test"));
        QCOMPARE(sent.field("access_token"), QStringLiteral("setup-token"));
        QCOMPARE(dialog(), d.data());
        QCOMPARE(appPreferences().text("access_token"), std::optional<QString>(QStringLiteral("setup-token")));
    }

    // The service is stopped after the alert is filled, so Confirm passes the local checks ("o@x"
    // is enough for the email) and fails in transport. There is no "msg" to show then; the error
    // text names the method instead.
    void transportFailureIsShownAlike()
    {
        const QPointer<SetAdminDialog> d = open();
        QVERIFY(fill(d, "ops", "pw", "pw", "o@x"));
        m_service->stop();
        QVERIFY(answerAlert(d, AlertAnswer::Confirm));
        QTRY_COMPARE(Ui::overlay().kind, Kind::Error);
        QVERIFY(Ui::overlay().text.contains(QStringLiteral("admin.add")));
        QCOMPARE(dialog(), d.data());
    }

    void savedAdministratorOpensHomeWithoutToken()
    {
        // The page is kept because the old and the new home are both StubHome. The type alone
        // would already match before anything happened; a different object proves that home was
        // opened again.
        const QPointer<Page> oldHome = [this] {
            m_app->open(QStringLiteral("/"));
            return QPointer<Page>(m_app->topPage());
        }();
        QVERIFY(QCoro::waitFor(showSetAdminDialog(oldHome)));
        const QPointer<SetAdminDialog> d = dialog();
        QVERIFY(d);
        QVERIFY(fill(d, "ops", "Passw0rd!", "Passw0rd!", "ops@example.test"));
        m_service->replyOnce("admin.add", Json::stringify(Map{{"code", 0}, {"msg", ""}}));
        QVERIFY(answerAlert(d, AlertAnswer::Confirm));

        QTRY_VERIFY(!d);
        // StubHome has no Q_OBJECT, so qobject_cast can't be used on it and dynamic_cast does the
        // check. If the old page is already deleted, oldHome is null and the comparison still
        // holds.
        QTRY_VERIFY(dynamic_cast<StubHome *>(m_app->topPage()) && m_app->topPage() != oldHome.data());
        // Home replaces the old page instead of being stacked on top of it.
        QCOMPARE(m_app->navigator()->pages().size(), 1);
        QVERIFY(m_app->navigator()->dialogs().isEmpty());
        QVERIFY(Ui::waitForOverlayGone());
        // The setup session is over: its token and key are gone.
        QVERIFY(!appPreferences().text("access_token"));
        QCOMPARE(sessionKey(), QString());
        QCOMPARE(m_service->count("admin.add"), 1);
    }
};

QTEST_MAIN(TestSetAdminDialog)
#include "tst_set_admin_dialog.moc"
