// Accounts against the real moorcell: the first administrator set up from the
// setup session, the login page it leads to, a wrong and a right password,
// logout, and the password reset with the code the service wrote to its
// outbox (the countdown runs its real 60 seconds before the resend).

#include "support/MoorcellRunner.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "service/AppSettings.h"
#include "service/Decryption.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/ForgotPasswordDialog.h"
#include "shell/LoginPage.h"
#include "shell/PageFrame.h"
#include "shell/SetAdminDialog.h"
#include "shell/SideNavigation.h"
#include "shell/StartupAuth.h"
#include "sites/HomePage.h"

#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// Password hashing takes a while per login or add.
constexpr int ServiceWaitMs = 15000;

const QString Username = QStringLiteral("ops");
const QString Email = QStringLiteral("ops@example.test");
const QString FirstPassword = QStringLiteral("Passw0rd!x");
const QString NewPassword = QStringLiteral("N3w-Passw0rd");

} // namespace

class TestE2eAccounts final : public QObject
{
    Q_OBJECT

private:
    MoorcellRunner m_service;
    QTemporaryDir m_keyDir;

    // The codes moorcell wrote to its outbox, oldest first.
    QStringList mailedCodes() const
    {
        QFile file(m_service.dataDir() + QStringLiteral("/outbox.jsonl"));
        QStringList codes;
        if (!file.open(QIODevice::ReadOnly))
            return codes;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            if (const auto message = Json::parseObject(QString::fromUtf8(line)))
                codes.append(message->text("code"));
        }
        return codes;
    }

    // The user button of the side navigation that shows.
    static QWidget *userButton(const Ui::TestApp &app)
    {
        const QList<SideNavigation *> navigations = Ui::findAll<SideNavigation>(app.window());
        return navigations.size() == 1 ? navigations.first()->userButton() : nullptr;
    }

    static LoginPage *loginPage(const Ui::TestApp &app) { return qobject_cast<LoginPage *>(app.topPage()); }

    // Types into the login page and presses "登 录".
    static bool submitLogin(LoginPage *page, const QString &username, const QString &password)
    {
        return page && Ui::typeText(page->usernameField(), username) && Ui::typeText(page->passwordField(), password)
            && Ui::click(page->loginButton());
    }

    // A home page on top after a completed start-up with a signed-in user.
    static bool signedInHome(const Ui::TestApp &app)
    {
        return qobject_cast<HomePage *>(app.topPage()) && app.navigator()->pages().size() == 1
            && currentAdmin().integer("id") > 0 && !isOverlayShown();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_keyDir.isValid());
        const QString keyFile = m_keyDir.filePath("tarnwick/service.key");
        m_service.setEnvironmentValue("TARNWICK_SERVICE_KEY_FILE", keyFile);
        qputenv("TARNWICK_SERVICE_KEY_FILE", QFile::encodeName(keyFile));
        ServiceKey::forget();
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        QCOMPARE(m_service.serviceKeyFile(), keyFile);
        AppSettings::setServiceBaseUrl(m_service.baseUrl());
        setServiceConfig({});
        resetSession();
        setStartupRetryDelay(200);
        ForgotPasswordDialog::setCountdownTickInterval(1000);
    }

    void cleanupTestCase() { m_service.stop(); }

    void firstAdministratorLoginAndLogout()
    {
        Ui::TestApp app;
        app.open("/");
        // No administrator yet: a setup session without a user.
        QTRY_VERIFY_WITH_TIMEOUT(startupState().status, ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(currentAdmin().integer("id", -1), 0);
        QVERIFY(!sessionKey().isEmpty());

        // The user button offers to set up the first administrator.
        QVERIFY(Ui::click(userButton(app)));
        QTRY_VERIFY(qobject_cast<SetAdminDialog *>(app.topDialog()));
        const QPointer<SetAdminDialog> alert = qobject_cast<SetAdminDialog *>(app.topDialog());
        QVERIFY(alert);
        QCOMPARE(alert->title(), QStringLiteral("设置管理员"));
        QVERIFY(Ui::typeText(alert->usernameField(), Username));
        QVERIFY(Ui::typeText(alert->passwordField(), FirstPassword));
        QVERIFY(Ui::typeText(alert->repeatField(), FirstPassword));
        QVERIFY(Ui::typeText(alert->emailField(), Email));
        Ui::saveShot(app.window(), QStringLiteral("e2e-set-admin"));
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));

        // Saved: the home route authenticates without a token and asks for a login.
        QTRY_VERIFY_WITH_TIMEOUT(loginPage(app), ServiceWaitMs);
        QVERIFY(!alert);
        QCOMPARE(app.navigator()->pages().size(), 2);
        QVERIFY(!appPreferences().text("access_token"));
        QCOMPARE(sessionKey(), QString());
        QVERIFY(Ui::waitForOverlayGone());
        Ui::saveShot(app.window(), QStringLiteral("e2e-login-page"));

        // A wrong password: the service's message; the page stays.
        QPointer<LoginPage> page = loginPage(app);
        QVERIFY(submitLogin(page, Username, QStringLiteral("wrong-password")));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("用户名或密码错误"), ServiceWaitMs));
        QCOMPARE(loginPage(app), page.data());
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // The right one: the home route alone, with the user signed in.
        QVERIFY(submitLogin(page, Username, FirstPassword));
        QTRY_VERIFY_WITH_TIMEOUT(signedInHome(app), ServiceWaitMs);
        QCOMPARE(currentAdmin().text("username"), Username);
        QCOMPARE(currentAdmin().text("email"), Email);
        QVERIFY(!appPreferences().text("access_token").value_or(QString()).isEmpty());
        QVERIFY(!sessionKey().isEmpty());

        // Logout through the user button asks first, then the login page comes
        // back over a new home page.
        QVERIFY(Ui::click(userButton(app)));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->title(), QStringLiteral("退出登录"));
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QTRY_VERIFY_WITH_TIMEOUT(loginPage(app), ServiceWaitMs);
        QCOMPARE(currentAdmin(), (Map{{"id", 0}}));
        QCOMPARE(sessionKey(), QString());
        QVERIFY(!appPreferences().text("access_token"));
    }

    void passwordResetWithTheMailedCode()
    {
        Ui::TestApp app;
        app.open("/");
        QTRY_VERIFY_WITH_TIMEOUT(loginPage(app), ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone());
        QPointer<LoginPage> page = loginPage(app);
        QVERIFY(page->forgotLink());
        QVERIFY(Ui::click(page->forgotLink()));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ForgotPasswordDialog *>(app.topDialog()), ServiceWaitMs);
        const QPointer<ForgotPasswordDialog> dialog = qobject_cast<ForgotPasswordDialog *>(app.topDialog());
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(dialog->usernameField()->text(), Username);

        // The code goes to the outbox; the link counts down.
        QVERIFY(Ui::click(dialog->sendLink()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("验证码已发送至：op***@example.test"), ServiceWaitMs));
        QTRY_COMPARE(mailedCodes().size(), 1);
        const QString firstCode = mailedCodes().first();
        QCOMPARE(firstCode.size(), 6);
        Ui::tapOverlay();
        QTRY_COMPARE_WITH_TIMEOUT(dialog->sendLinkText(), QStringLiteral("重新获取(59s)"), 3000);
        Ui::saveShot(app.window(), QStringLiteral("e2e-reset-countdown"));
        QVERIFY(Ui::click(dialog->sendLink()));
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QVERIFY(Ui::overlay().text.startsWith(QStringLiteral("请")));
        QVERIFY(Ui::overlay().text.endsWith(QStringLiteral("s后重试")));
        Ui::tapOverlay();

        // After the real minute the link sends a new code, and the service takes it.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isCountingDown(), 70000);
        QCOMPARE(dialog->sendLinkText(), QStringLiteral("发送邮箱验证码"));
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(dialog->sendLink()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("验证码已发送至：op***@example.test"), ServiceWaitMs));
        QTRY_COMPARE(mailedCodes().size(), 2);
        const QString secondCode = mailedCodes().last();
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // The replaced code is refused (unless both happen to be equal).
        QVERIFY(Ui::typeText(dialog->passwordField(), NewPassword));
        if (firstCode != secondCode) {
            QVERIFY(Ui::typeText(dialog->codeField(), firstCode));
            QVERIFY(Ui::click(dialog->submitButton()));
            QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("验证码错误或已过期"), ServiceWaitMs));
            QCOMPARE(app.topDialog(), dialog.data());
            Ui::tapOverlay();
            QVERIFY(Ui::waitForOverlayGone());
        }
        QVERIFY(Ui::typeText(dialog->codeField(), secondCode));
        QVERIFY(Ui::click(dialog->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("密码重置成功"), ServiceWaitMs));
        QTRY_VERIFY(!dialog);
        QVERIFY(Ui::waitForOverlayGone());

        // The old password no longer opens; the new one does.
        QVERIFY(submitLogin(page, Username, FirstPassword));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("用户名或密码错误"), ServiceWaitMs));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(submitLogin(page, Username, NewPassword));
        QTRY_VERIFY_WITH_TIMEOUT(signedInHome(app), ServiceWaitMs);
        QCOMPARE(currentAdmin().text("username"), Username);
    }
};

QTEST_MAIN(TestE2eAccounts)
#include "tst_e2e_accounts.moc"
