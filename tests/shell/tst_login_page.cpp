// The login page and the password reset against the scripted service: the
// fields' checks, what "admin.login" sends, what a login stores, the
// unreadable results, the forgot-password link by configuration, and the
// reset dialog with its countdown.

#include "support/ScriptedService.h"
#include "support/TestCrypto.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/ForgotPasswordDialog.h"
#include "shell/LoginPage.h"
#include "shell/PageFrame.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// Runs the real login page and reset dialog in a test window against a scripted service on a local
// address. A test scripts the replies, types and clicks like a user, then checks three sides: the
// overlay and pages shown, the requests the service recorded, and the session state stored. To
// look at a state in between, a reply is held, the request awaited, the overlay read, and the
// reply released. The key file, the service and the app are built anew for each test in that order
// and taken down in reverse.
const QString SessionKey16 = QStringLiteral("k1l2m3n4o5p6q7r8");

// The home route without its start-up authentication: a plain page.
class StubHome final : public Page
{
public:
    StubHome() { setObjectName(QStringLiteral("stubHome")); }
};

// A successful login opens "/" again, so this builds both the home page under the login page and
// the new one that replaces it.
Page *buildRoute(const QString &name, const std::optional<Map> &argument)
{
    if (name == QLatin1String("/"))
        return new StubHome;
    return generateRoute(name, argument);
}

// One record for three uses: the "admin.get" reply, the admin inside the login reply, and the
// value currentAdmin() must have after a login. Its user name is also what the reset dialog starts
// with.
Map admin()
{
    return Map{{"id", 1}, {"username", "ops"}, {"password", ""}, {"email", "ops@example.test"}};
}

// The reply of "admin.login" as the service sends it: "data" encrypted with the service key.
QString loginReply(const QString &uniPlain = QStringLiteral("ab12_") + SessionKey16 + QStringLiteral("_cd34"))
{
    // Encryption is nested: "uni_key" is encrypted by itself, then the whole map is encrypted
    // again as "data". The key's plain text has three parts joined by underscores, and the middle
    // one becomes the session key: "ab12_k1l2m3n4o5p6q7r8_cd34" gives "k1l2m3n4o5p6q7r8". A test
    // passes other text to get a key that is rejected.
    const Map data{{"version", "25.04.09"},
                   {"status", 1},
                   {"access_token", "tok-login"},
                   {"uni_key", TestCrypto::encrypt(uniPlain)},
                   {"admin", QVariant::fromValue(admin())}};
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"data", TestCrypto::encrypt(Json::stringify(data))}});
}

// A refusal has only a code other than zero and a message; the tests expect that message on the
// screen unchanged.
QString failure(int code, const QString &message)
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}

} // namespace

// The members are rebuilt in init() for every test function and every data row, so no test depends
// on what another one scripted or stored.
class TestLoginPage final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestCrypto::ServiceKeyFile> m_key;
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    QList<QUrl> m_opened;

    // Gives the scripted service and the application the same configuration, so that the two agree
    // whichever of them a page takes it from. It has to run before the login page opens if the
    // page is to start with it.
    void setConfig(const Map &config)
    {
        m_service->setInitConfig(config);
        setServiceConfig(config);
    }

    // The home page with the login page over it, as the start-up authentication leaves them.
    QPointer<LoginPage> openLogin()
    {
        // The order matters: the home page must lie under the login page, because the back button
        // leads to it and a login has to replace it. The result is a QPointer, so a test can
        // notice that the page was deleted.
        m_app->open(QStringLiteral("/"));
        m_app->navigator()->push(QStringLiteral("/login"));
        return qobject_cast<LoginPage *>(m_app->topPage());
    }

    // Null when no dialog is open or the top one is of another type, which lets the tests poll it
    // both for opening and for closing.
    ForgotPasswordDialog *resetDialog() const
    {
        return qobject_cast<ForgotPasswordDialog *>(m_app->topDialog());
    }

    // The login page, then the reset dialog through the link.
    QPointer<ForgotPasswordDialog> openResetDialog()
    {
        // Each failed step gives null instead of a test failure, because QVERIFY cannot be used in
        // a function that returns a value. The callers therefore check the pointer first.
        const QPointer<LoginPage> page = openLogin();
        if (!page || !page->forgotLink() || !Ui::click(page->forgotLink()))
            return nullptr;
        // The dialog does not open with the click: the "admin.get" reply has to arrive first, so
        // the event loop must run meanwhile.
        if (!QTest::qWaitFor([this] { return resetDialog() != nullptr; }, 5000))
            return nullptr;
        return resetDialog();
    }

private Q_SLOTS:
    void init()
    {
        m_key = std::make_unique<TestCrypto::ServiceKeyFile>();
        m_service = std::make_unique<ScriptedService>();
        // The service picks its address when it is created, so the application learns it here,
        // before any page can send a request.
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        setConfig(Map{{"site_url", "https://tarnwick.example/"}});
        // The interval is static and outlives the dialogs. It is set here and again in cleanup(),
        // so a test that shortens it does not speed up the next one.
        ForgotPasswordDialog::setCountdownTickInterval(1000);
        m_opened.clear();
        setBrowserOpener([this](const QUrl &url) {
            m_opened.append(url);
            return true;
        });
        // A standing reply, so any test can open the reset dialog without scripting the lookup. A
        // test that wants the lookup to fail removes it first.
        m_service->reply("admin.get", Json::stringify(Map{{"code", 0}, {"msg", ""}, {"admin", QVariant::fromValue(admin())}}));
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
    }

    void cleanup()
    {
        // The app goes before the service and the key file, so no page is left that could still
        // send to a service that is gone.
        m_app.reset();
        m_service.reset();
        m_key.reset();
        setBrowserOpener(nullptr);
        ForgotPasswordDialog::setCountdownTickInterval(1000);
        Ui::flushDeletes();
    }

    void showsTheForm()
    {
        const QPointer<LoginPage> page = openLogin();
        QVERIFY(page);
        QVERIFY(Ui::findByText(QStringLiteral("登 录"), page)); // the heading
        QCOMPARE(page->loginButton()->text(), QStringLiteral("登 录"));
        // The width is settled by the layout, which may need a turn of the event loop after the
        // page was pushed; hence the retry.
        QTRY_COMPARE(page->loginButton()->width(), 300);
        QCOMPARE(Ui::findByHint(QStringLiteral("用户名"), page), page->usernameField()->lineEdit());
        QCOMPARE(Ui::findByHint(QStringLiteral("密码"), page), page->passwordField()->lineEdit());
        QCOMPARE(page->passwordField()->lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(page->usernameField()->width(), 300);
        QVERIFY(page->forgotLink());
        QCOMPARE(page->forgotLink()->accessibleName(), QStringLiteral("忘记密码?"));
        // The link stands at the right edge of the form, under the password.
        const QRect link(page->forgotLink()->mapTo(page, QPoint()), page->forgotLink()->size());
        // Both rectangles are mapped into the page's coordinates. Their own positions are relative
        // to their parents and could not be compared.
        const QRect field(page->passwordField()->mapTo(page, QPoint()), page->passwordField()->size());
        QCOMPARE(link.right(), field.right());
        // Strictly below: the link's first row lies after the field's last row, so the two do not
        // overlap.
        QVERIFY(link.top() > field.bottom());
        // No title; the back button leads to the home page under it.
        QCOMPARE(page->frame()->title(), QString());
        QVERIFY(page->frame()->backButton());
        Ui::saveShot(m_app->window(), QStringLiteral("login-page"));
    }

    void failedChecksSendNothing_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        // With both fields empty the user name is reported, which fixes the order of the checks.
        QTest::newRow("both empty") << QString() << QString() << QStringLiteral("请输入用户名");
        QTest::newRow("no password") << QStringLiteral("ops") << QString() << QStringLiteral("请输入密码");
        QTest::newRow("no user name") << QString() << QStringLiteral("pw") << QStringLiteral("请输入用户名");
    }

    void failedChecksSendNothing()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, message);
        const QPointer<LoginPage> page = openLogin();
        if (!username.isEmpty())
            QVERIFY(Ui::typeText(page->usernameField(), username));
        if (!password.isEmpty())
            QVERIFY(Ui::typeText(page->passwordField(), password));
        QVERIFY(Ui::click(page->loginButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, message));
        // One message at a time: the second empty field shows no outline.
        QCOMPARE(page->usernameField()->hasError(), username.isEmpty());
        QCOMPARE(page->passwordField()->hasError(), !username.isEmpty() && password.isEmpty());
        // A request sent by mistake would need a moment to arrive. Counting at once would give 0
        // even then.
        QTest::qWait(100);
        QCOMPARE(m_service->count("admin.login"), 0);
    }

    void wrongPasswordShowsTheServiceMessage()
    {
        // Holding the reply keeps the login under way, so the loading overlay can be read before
        // the answer replaces it.
        m_service->hold("admin.login");
        m_service->replyOnce("admin.login", failure(-1, QStringLiteral("用户名或密码错误")));
        const QPointer<LoginPage> page = openLogin();
        QVERIFY(Ui::typeText(page->usernameField(), QStringLiteral("运维")));
        QVERIFY(Ui::typeText(page->passwordField(), QStringLiteral("wrong-pw")));
        QVERIFY(Ui::click(page->loginButton()));
        QVERIFY(m_service->waitForRequest("admin.login"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        // The overlay's text has no space, unlike the heading and the button, which say "登 录".
        QCOMPARE(Ui::overlay().text, QStringLiteral("登录"));
        m_service->release("admin.login");
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("用户名或密码错误")));

        const RecordedRequest sent = m_service->last("admin.login");
        // The whole list is compared, so a missing field, an additional one or a changed order
        // fails the test.
        QCOMPARE(sent.names(), (QStringList{"method", "username", "password", "version"}));
        QCOMPARE(sent.field("username"), QStringLiteral("运维"));
        QCOMPARE(sent.field("password"), QStringLiteral("wrong-pw"));
        QCOMPARE(sent.field("version"), QStringLiteral("25.04.09"));
        // The page stays with what was typed; nothing of a session is stored.
        QCOMPARE(m_app->topPage(), page.data());
        QCOMPARE(page->usernameField()->text(), QStringLiteral("运维"));
        QCOMPARE(page->passwordField()->text(), QStringLiteral("wrong-pw"));
        // text() returns an optional. It must be empty here: a stored empty token would count as a
        // value.
        QVERIFY(!appPreferences().text("access_token"));
        QCOMPARE(sessionKey(), QString());
    }

    void loginStoresTheSessionAndOpensHome()
    {
        m_service->replyOnce("admin.login", loginReply());
        const QPointer<LoginPage> page = openLogin();
        const QPointer<Page> oldHome = m_app->navigator()->pages().first();
        QVERIFY(Ui::typeText(page->usernameField(), QStringLiteral("ops")));
        QVERIFY(Ui::typeText(page->passwordField(), QStringLiteral("Passw0rd!")));
        QVERIFY(Ui::click(page->loginButton()));

        // The old home page is a StubHome too, so the type alone would not prove a change; the
        // pointer must differ as well. dynamic_cast is used because StubHome has no Q_OBJECT,
        // which qobject_cast requires. If the old page is already deleted, its QPointer is null
        // and the comparison still holds.
        QTRY_VERIFY(dynamic_cast<StubHome *>(m_app->topPage()) && m_app->topPage() != oldHome.data());
        // The new home page is the only one left, so there is no way back to the login page or to
        // the old home page.
        QCOMPARE(m_app->navigator()->pages().size(), 1);
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(appPreferences().text("access_token"), std::optional<QString>(QStringLiteral("tok-login")));
        QCOMPARE(sessionKey(), SessionKey16);
        QCOMPARE(currentAdmin(), admin());
        // The QPointer became null, so the login page was really destroyed and not just covered.
        QVERIFY(!page);
    }

    void unreadableDataFails_data()
    {
        QTest::addColumn<QString>("reply");
        // Every row has code 0, so the service reports success and the failure comes from reading
        // "data" alone. The rows fail at different depths: no data, wrong type, not decryptable,
        // decrypted but no JSON, and valid JSON that is not a map.
        QTest::newRow("no data") << Json::stringify(Map{{"code", 0}, {"msg", ""}});
        QTest::newRow("not encrypted") << Json::stringify(Map{{"code", 0}, {"msg", ""}, {"data", "plain text"}});
        QTest::newRow("not json") << Json::stringify(Map{{"code", 0}, {"data", TestCrypto::encrypt("hello")}});
        QTest::newRow("json list") << Json::stringify(Map{{"code", 0}, {"data", TestCrypto::encrypt("[1,2]")}});
        QTest::newRow("data a number") << Json::stringify(Map{{"code", 0}, {"data", 5}});
    }

    void unreadableDataFails()
    {
        QFETCH(QString, reply);
        m_service->replyOnce("admin.login", reply);
        const QPointer<LoginPage> page = openLogin();
        QVERIFY(Ui::typeText(page->usernameField(), QStringLiteral("ops")));
        QVERIFY(Ui::typeText(page->passwordField(), QStringLiteral("pw")));
        QVERIFY(Ui::click(page->loginButton()));
        // All rows end in the same message, whichever step failed.
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("系统错误102")));
        QCOMPARE(m_app->topPage(), page.data());
        QVERIFY(!appPreferences().text("access_token"));
        // A map with id 0 is the state after resetSession() and means that nobody is signed in.
        QCOMPARE(currentAdmin(), (Map{{"id", 0}}));
    }

    void rejectedUniKeyKeepsThePage()
    {
        // "only_two" splits into two parts instead of three, so no session key can be taken from
        // it. The rest of the reply is valid, which leads the login past the reading of "data" to
        // the key.
        m_service->replyOnce("admin.login", loginReply(QStringLiteral("only_two")));
        const QPointer<LoginPage> page = openLogin();
        QVERIFY(Ui::typeText(page->usernameField(), QStringLiteral("ops")));
        QVERIFY(Ui::typeText(page->passwordField(), QStringLiteral("pw")));
        QVERIFY(Ui::click(page->loginButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("系统初始化错误02")));
        // The token was stored before the key was looked at.
        QCOMPARE(appPreferences().text("access_token"), std::optional<QString>(QStringLiteral("tok-login")));
        QCOMPARE(sessionKey(), QString());
        // The admin is still the empty one, so it is stored only after the key was accepted.
        // Together with the token above this fixes the order: token, key, admin.
        QCOMPARE(currentAdmin(), (Map{{"id", 0}}));
        QCOMPARE(m_app->topPage(), page.data());
    }

    void forgotLinkFollowsTheConfiguration_data()
    {
        QTest::addColumn<Map>("config");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("opens"); // "" = the reset dialog
        // A missing "open_user_api" counts as false: the application resets the password itself
        // and the link opens the dialog.
        QTest::newRow("own reset") << Map{{"site_url", "https://tarnwick.example/"}} << true << QString();
        QTest::newRow("open_user_api false") << Map{{"open_user_api", false}, {"site_url", "https://x.example/"}}
                                             << true << QString();
        QTest::newRow("website reset") << Map{{"open_user_api", true}, {"site_url", "https://tarnwick.example/"}}
                                       << true << QStringLiteral("https://tarnwick.example/?pwd=forget");
        // The website is responsible for the reset but its address is empty, so there is nothing
        // to open and the link is left out. The next row shows the same for a missing key.
        QTest::newRow("no site") << Map{{"open_user_api", true}, {"site_url", ""}} << false << QString();
        QTest::newRow("site missing") << Map{{"open_user_api", true}} << false << QString();
    }

    void forgotLinkFollowsTheConfiguration()
    {
        QFETCH(Map, config);
        QFETCH(bool, shown);
        QFETCH(QString, opens);
        setConfig(config);
        const QPointer<LoginPage> page = openLogin();
        // The accessor and the visible text are checked separately, so a link that exists but is
        // not shown fails too.
        QCOMPARE(page->forgotLink() != nullptr, shown);
        QCOMPARE(Ui::findByText(QStringLiteral("忘记密码?"), page) != nullptr, shown);
        if (!shown)
            return;
        QVERIFY(Ui::click(page->forgotLink()));
        if (opens.isEmpty()) {
            QTRY_VERIFY(resetDialog());
            // The own reset asks for the administrator once before the dialog opens; the website
            // branch below must not ask at all.
            QCOMPARE(m_service->count("admin.get"), 1);
            QVERIFY(m_opened.isEmpty());
        } else {
            QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("已在浏览器打开")));
            QCOMPARE(m_opened, QList<QUrl>{QUrl(opens)});
            QCOMPARE(m_service->count("admin.get"), 0);
            QVERIFY(!resetDialog());
        }
    }

    void linkFollowsAConfigurationThatArrivesLater()
    {
        setConfig(Map{{"open_user_api", true}, {"site_url", ""}});
        const QPointer<LoginPage> page = openLogin();
        QVERIFY(!page->forgotLink());
        // Only the application's configuration changes, with the page already open. The new one
        // has no "site_url" either, but the own reset does not need it, so the link has to appear.
        setServiceConfig(Map{{"open_user_api", false}});
        // The link exists as soon as the configuration is set, so there is no retry here; its text
        // may take a turn of the event loop to become visible.
        QVERIFY(page->forgotLink());
        QTRY_VERIFY(Ui::findByText(QStringLiteral("忘记密码?"), page));
    }

    void adminLookupFailureShowsItsMessage()
    {
        // Removes the reply from init(), so that the scripted failure is what the lookup receives.
        m_service->forget("admin.get");
        m_service->hold("admin.get");
        m_service->replyOnce("admin.get", failure(-1, QStringLiteral("尚未设置管理员")));
        const QPointer<LoginPage> page = openLogin();
        QVERIFY(Ui::click(page->forgotLink()));
        QVERIFY(m_service->waitForRequest("admin.get"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        // The lookup's loading overlay has no text, unlike those for the login and for sending a
        // code.
        QCOMPARE(Ui::overlay().text, QString());
        m_service->release("admin.get");
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("尚未设置管理员")));
        QVERIFY(!resetDialog());
    }

    void resetDialogShowsTheUser()
    {
        const QPointer<ForgotPasswordDialog> dialog = openResetDialog();
        QVERIFY(dialog);
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::findByText(QStringLiteral("忘记密码"), dialog));
        // Filled in from the "admin.get" reply; nothing was typed.
        QCOMPARE(dialog->usernameField()->text(), QStringLiteral("ops"));
        QCOMPARE(Ui::findByHint(QStringLiteral("请输入用户名"), dialog), dialog->usernameField()->lineEdit());
        QCOMPARE(Ui::findByHint(QStringLiteral("验证码"), dialog), dialog->codeField()->lineEdit());
        QCOMPARE(Ui::findByHint(QStringLiteral("请输入新密码"), dialog), dialog->passwordField()->lineEdit());
        QCOMPARE(dialog->passwordField()->lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog->sendLinkText(), QStringLiteral("发送邮箱验证码"));
        QCOMPARE(dialog->cancelButton()->width(), dialog->submitButton()->width());
        Ui::saveShot(m_app->window(), QStringLiteral("reset-dialog"));

        QVERIFY(Ui::click(dialog->cancelButton()));
        QTRY_VERIFY(!resetDialog());
    }

    void sendRefusals_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("message");
        // The empty reply marks a refusal by the dialog itself: no answer is scripted and no
        // request may be sent.
        QTest::newRow("no user name") << QString() << QString() << QStringLiteral("请输入用户名");
        QTest::newRow("service refuses") << QStringLiteral("ops")
                                         << failure(-1, QStringLiteral("该用户未设置邮箱，无法发送验证码"))
                                         << QStringLiteral("该用户未设置邮箱，无法发送验证码");
    }

    void sendRefusals()
    {
        QFETCH(QString, username);
        QFETCH(QString, reply);
        QFETCH(QString, message);
        if (!reply.isEmpty())
            m_service->replyOnce("captcha.forget.send", reply);
        const QPointer<ForgotPasswordDialog> dialog = openResetDialog();
        QVERIFY(dialog);
        QVERIFY(Ui::waitForOverlayGone());
        // The field already holds "ops", so the row without a user name first types something and
        // then clears it, as an operator would.
        QVERIFY(Ui::typeText(dialog->usernameField(), username.isEmpty() ? QStringLiteral("x") : username));
        if (username.isEmpty()) {
            // Cleared by the operator: the change is kept at once, no check runs.
            Ui::lineEditOf(dialog->usernameField())->clear();
            // QLineEdit::clear() emits textChanged but not textEdited, which stands for a change
            // by the user. It is emitted by hand so that the form takes over the empty text.
            Q_EMIT Ui::lineEditOf(dialog->usernameField())->textEdited(QString());
            QCOMPARE(dialog->form().text("username"), QString());
        }
        QVERIFY(Ui::click(dialog->sendLink()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, message));
        // One request when the service refuses, none when the user name is empty. In both rows the
        // countdown must not start.
        QCOMPARE(m_service->count("captcha.forget.send"), reply.isEmpty() ? 0 : 1);
        QVERIFY(!dialog->isCountingDown());
        QCOMPARE(dialog->sendLinkText(), QStringLiteral("发送邮箱验证码"));
        // This check reports through the overlay alone: even the empty user name gets no outline,
        // unlike on the login page.
        QVERIFY(!dialog->usernameField()->hasError());
    }

    void countdownRefusesAndResends()
    {
        // With 80 ms for a tick, the 60 steps take about 4.8 seconds instead of a minute.
        ForgotPasswordDialog::setCountdownTickInterval(80);
        m_service->reply("captcha.forget.send",
                         Json::stringify(Map{{"code", 0}, {"msg", ""}, {"to", "op***@example.test"}}));
        const QPointer<ForgotPasswordDialog> dialog = openResetDialog();
        QVERIFY(dialog);
        QVERIFY(Ui::waitForOverlayGone());
        // Typing replaces the prefilled "ops". The request below must carry "ops2", so the name
        // comes from the field and not from the administrator that was looked up.
        QVERIFY(Ui::typeText(dialog->usernameField(), QStringLiteral("ops2")));
        m_service->hold("captcha.forget.send");
        QVERIFY(Ui::click(dialog->sendLink()));
        QVERIFY(m_service->waitForRequest("captcha.forget.send"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QStringLiteral("正在发送验证码"));
        m_service->release("captcha.forget.send");
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("验证码已发送至：op***@example.test")));
        QCOMPARE(m_service->last("captcha.forget.send").names(), (QStringList{"method", "username"}));
        QCOMPARE(m_service->last("captcha.forget.send").field("username"), QStringLiteral("ops2"));

        // The count runs from 59; a tap while it runs is refused with the seconds left.
        QVERIFY(QTest::qWaitFor([&] { return dialog->countdown() == 59; }, 2000));
        QCOMPARE(dialog->sendLinkText(), QStringLiteral("重新获取(59s)"));
        // Lets the count run well past its start, so the refusal must use the current number and
        // not the first one.
        QVERIFY(QTest::qWaitFor([&] { return dialog->countdown() <= 42; }, 5000));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        // Read once and used for both texts: with 40 left the link says "重新获取(40s)" and the
        // refusal "请40s后重试".
        const int left = dialog->countdown();
        QVERIFY(left > 0 && left < 60);
        QCOMPARE(dialog->sendLinkText(), QStringLiteral("重新获取(%1s)").arg(left));
        QCOMPARE(dialog->sendLink()->accessibleName(), dialog->sendLinkText());
        QVERIFY(Ui::click(dialog->sendLink()));
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QCOMPARE(Ui::overlay().text, QStringLiteral("请%1s后重试").arg(left));
        // Still the one request from before: the tap during the countdown was answered without
        // asking the service.
        QCOMPARE(m_service->count("captcha.forget.send"), 1);
        Ui::saveShot(m_app->window(), QStringLiteral("reset-dialog-countdown"));
        Ui::tapOverlay();

        // Run out: the link sends again.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isCountingDown(), 8000);
        // 60 is the idle value, not a step of the count; the first tick shows 59. Running out
        // therefore puts the number back to 60 and the link to its first text.
        QCOMPARE(dialog->countdown(), 60);
        QCOMPARE(dialog->sendLinkText(), QStringLiteral("发送邮箱验证码"));
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(dialog->sendLink()));
        // Waits for the second request in total, since the first one is still in the record.
        QVERIFY(m_service->waitForRequest("captcha.forget.send", 2));
        QTRY_VERIFY(dialog->isCountingDown());
    }

    void closingStopsTheCountdown()
    {
        ForgotPasswordDialog::setCountdownTickInterval(30);
        m_service->reply("captcha.forget.send", Json::stringify(Map{{"code", 0}, {"to", "o***@x.test"}}));
        QPointer<ForgotPasswordDialog> dialog = openResetDialog();
        QVERIFY(dialog);
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(dialog->sendLink()));
        // Below 58 means that at least three ticks have passed since 60, so the countdown is
        // really running when the dialog is closed.
        QTRY_VERIFY(dialog->countdown() < 58);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(dialog->cancelButton()));
        // Waits for the dialog to be deleted, not just hidden, so that its countdown ends with it.
        QTRY_VERIFY(!dialog);

        // A new opening starts idle.
        auto *page = qobject_cast<LoginPage *>(m_app->topPage());
        QVERIFY(page);
        QVERIFY(Ui::click(page->forgotLink()));
        QTRY_VERIFY(resetDialog());
        dialog = resetDialog();
        QCOMPARE(dialog->sendLinkText(), QStringLiteral("发送邮箱验证码"));
        // More than three ticks at 30 ms. A countdown still running from the closed dialog would
        // have moved the number by then.
        QTest::qWait(100);
        QCOMPARE(dialog->countdown(), 60);
    }

    void resetChecksTheFields_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        // The user name needs no row here, because the dialog opens with it filled in.
        QTest::newRow("no code") << QString() << QStringLiteral("new-pw") << QStringLiteral("请输入验证码");
        QTest::newRow("no password") << QStringLiteral("123456") << QString() << QStringLiteral("请输入新密码");
    }

    void resetChecksTheFields()
    {
        QFETCH(QString, code);
        QFETCH(QString, password);
        QFETCH(QString, message);
        const QPointer<ForgotPasswordDialog> dialog = openResetDialog();
        QVERIFY(dialog);
        QVERIFY(Ui::waitForOverlayGone());
        if (!code.isEmpty())
            QVERIFY(Ui::typeText(dialog->codeField(), code));
        if (!password.isEmpty())
            QVERIFY(Ui::typeText(dialog->passwordField(), password));
        QVERIFY(Ui::click(dialog->submitButton()));
        // A missing field is shown as Info, while a refusal by the service in the next test is an
        // Error.
        QVERIFY(Ui::waitForOverlay(Kind::Info, message));
        QTest::qWait(100);
        QCOMPARE(m_service->count("admin.forget"), 0);
        // The same dialog must still be on top, not a new one opened in its place.
        QCOMPARE(resetDialog(), dialog.data());
    }

    void resetRefusedKeepsTheDialog()
    {
        m_service->replyOnce("admin.forget", failure(-1, QStringLiteral("验证码错误或已过期")));
        const QPointer<ForgotPasswordDialog> dialog = openResetDialog();
        QVERIFY(dialog);
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::typeText(dialog->codeField(), QStringLiteral("000000")));
        QVERIFY(Ui::typeText(dialog->passwordField(), QStringLiteral("new-pw")));
        QVERIFY(Ui::click(dialog->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("验证码错误或已过期")));
        QCOMPARE(resetDialog(), dialog.data());
        // What was typed is kept, so a mistyped code can be corrected without starting again.
        QCOMPARE(dialog->codeField()->text(), QStringLiteral("000000"));
    }

    void resetSucceeds()
    {
        // No reply is scripted for "admin.forget", so the service's default answer has to count as
        // success. Holding it leaves time for the second press.
        m_service->hold("admin.forget");
        const QPointer<ForgotPasswordDialog> dialog = openResetDialog();
        QVERIFY(dialog);
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::typeText(dialog->codeField(), QStringLiteral("482913")));
        QVERIFY(Ui::typeText(dialog->passwordField(), QStringLiteral("N3w-passw0rd")));
        QVERIFY(Ui::click(dialog->submitButton()));
        QVERIFY(m_service->waitForRequest("admin.forget"));
        // No overlay while it is sent; a second press sends nothing more.
        QVERIFY(Ui::overlay().kind != Kind::Loading);
        // Pressed while the first request is still unanswered, the only time at which a second one
        // could be sent; the count of 1 below shows that it was not.
        QVERIFY(Ui::click(dialog->submitButton()));
        m_service->release("admin.forget");
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("密码重置成功")));
        QTRY_VERIFY(!resetDialog());
        QCOMPARE(m_service->count("admin.forget"), 1);
        const RecordedRequest sent = m_service->last("admin.forget");
        // The user name was not typed in this test, so the value compared below is the prefilled
        // one; the form must send it although the field was never edited.
        QCOMPARE(sent.names(), (QStringList{"method", "username", "password", "code"}));
        QCOMPARE(sent.field("username"), QStringLiteral("ops"));
        QCOMPARE(sent.field("password"), QStringLiteral("N3w-passw0rd"));
        QCOMPARE(sent.field("code"), QStringLiteral("482913"));
    }
};

QTEST_MAIN(TestLoginPage)
#include "tst_login_page.moc"
