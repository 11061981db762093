// The start-up authentication of the home page against the scripted service:
// every answer of "admin.auth", the overlay of failed attempts, the retry,
// the closed role, logout.

#include "support/ScriptedService.h"
#include "support/TestCrypto.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "service/ServiceStarter.h"
#include "service/Session.h"
#include "shell/LoginPage.h"
#include "shell/PageFrame.h"
#include "shell/SideNavigation.h"
#include "shell/StartupAuth.h"
#include "sites/HomePage.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// The middle part of the underscore-separated uni_key text in authReply. After a successful start
// sessionKey() must equal exactly this part.
const QString SessionKey16 = QStringLiteral("k1l2m3n4o5p6q7r8");
// Short, so that repeated attempts follow quickly. authCountStays derives its waiting time from
// it.
constexpr int RetryDelayMs = 150;

// A home page that counts how often its loads ran.
class CountingHomePage final : public HomePage
{
public:
    using HomePage::HomePage;
    // Does not call the base class, so the home page's own loads do not run and a test sees just
    // the count. The co_return makes this a coroutine, which the Task return type needs.
    QCoro::Task<void> startupCompleted() override
    {
        ++loads;
        co_return;
    }
    int loads = 0;
};

// Swaps in the counting page for the home route and leaves other routes to generateRoute. home()
// depends on this, since it finds the page by its counting type. A home route opened without an
// argument gets the default one.
Page *buildRoute(const QString &name, const std::optional<Map> &argument)
{
    if (name == QLatin1String("/"))
        return new CountingHomePage(argument ? argument : HomePage::defaultArgument());
    return generateRoute(name, argument);
}

// The reply of "admin.auth" that lets the application start, as the service sends it.
QString authReply(qint64 status, const Map &admin = Map{{"id", 3}, {"username", "admin"}},
                  const QString &uniPlain = QStringLiteral("3_") + SessionKey16 + QStringLiteral("_1744156800"),
                  const QString &version = QStringLiteral("25.04.09"))
{
    // Encryption is nested: uni_key is encrypted by itself, then the whole object around it is
    // encrypted again as "data". With the defaults the inner plain text is
    // "3_k1l2m3n4o5p6q7r8_1744156800".
    const Map data{{"version", version},
                   {"status", status},
                   {"access_token", "tok-9"},
                   {"uni_key", TestCrypto::encrypt(uniPlain)},
                   {"admin", QVariant::fromValue(admin)}};
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"data", TestCrypto::encrypt(Json::stringify(data))}});
}

// Carries no "data" field, so with code 0 it serves as a malformed success as well.
QString failure(int code, const QString &message)
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}

// Unlike the answer of "admin.auth", the role travels as a plain object under "role", without
// encryption.
QString roleReply(bool opened)
{
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"role", QVariant::fromValue(Map{{"opened", opened}})}});
}

} // namespace

// Drives the real start-up code through a home page opened in a test application, with a scripted
// service giving the answers. A test queues its replies first, opens the home route, and then
// compares the session, the stored token, the overlay, the page stack and the number of requests.
// Where a state between two answers matters, hold keeps a reply back until release, so the test
// can look at it without racing the next attempt. init rebuilds the service and application for
// each test and resets the process-wide session state.
class TestStartupAuth final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestCrypto::ServiceKeyFile> m_key;
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    // Null while another page, such as the login page, is on top. The dynamic_cast is needed
    // because CountingHomePage has no Q_OBJECT, so qobject_cast could not tell it from a plain
    // HomePage.
    CountingHomePage *home() const { return dynamic_cast<CountingHomePage *>(m_app->topPage()); }

    // Opens the home route and returns its page.
    QPointer<CountingHomePage> openHome()
    {
        // The result is a QPointer so that a test can see the page being destroyed: it turns null
        // when a logout or another route replaces the page.
        m_app->open(QStringLiteral("/"));
        return home();
    }

    // Waits a few retry delays and tells whether "admin.auth" was sent exactly n times.
    bool authCountStays(int n)
    {
        // With the usual delay this is 150 * 4 = 600 ms, long enough for a wrongly scheduled retry
        // to arrive. Tests that set a longer delay need their own wait.
        QTest::qWait(RetryDelayMs * 4);
        return m_service->count("admin.auth") == n;
    }

private Q_SLOTS:
    // Runs once before the first init, which shortens the delay, so it sees the built-in value.
    void initTestCase() { QCOMPARE(startupRetryDelay(), 3000); }

    void init()
    {
        // The order matters: the service must exist before its address can be set, and settings
        // and session are in place before the application is built.
        m_key = std::make_unique<TestCrypto::ServiceKeyFile>();
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        setServiceConfig(Map{{"site_url", "https://tarnwick.example/download"}, {"auto_upgrade", false}});
        // Session, error text and retry delay are global to the process and would otherwise carry
        // over from the test before.
        resetSession();
        setStartupErrorText(QString());
        setStartupRetryDelay(RetryDelayMs);
        // An open role is the default here; closedRoleLogsOut puts a closed one in its place.
        m_service->reply("admin.role.get", roleReply(true));
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
    }

    void cleanup()
    {
        // Reverse order of init: the application goes before the service that its pages call.
        m_app.reset();
        m_service.reset();
        m_key.reset();
        Ui::flushDeletes();
    }

    void successStoresTheSession_data()
    {
        QTest::addColumn<qint64>("adminId");
        QTest::newRow("administrator") << qint64(3);
        // No administrator set up yet: nobody is signed in, yet the session is open.
        QTest::newRow("no administrator") << qint64(0);
    }

    void successStoresTheSession()
    {
        QFETCH(qint64, adminId);
        // For id 0 the reply also carries a username, yet the check on currentAdmin() below
        // expects just the id.
        const Map admin{{"id", adminId}, {"username", adminId ? "admin" : ""}};
        m_service->replyOnce("admin.auth", authReply(1, admin));
        const QPointer<CountingHomePage> page = openHome();
        QTRY_COMPARE(page->loads, 1);

        const RecordedRequest auth = m_service->last("admin.auth");
        QCOMPARE(auth.field("version"), QStringLiteral("25.04.09"));
        // No token is stored at this point, so the field must be left out of the request
        // altogether.
        QVERIFY(!auth.hasField("access_token"));
        QCOMPARE(appPreferences().text("access_token"), std::optional<QString>(QStringLiteral("tok-9")));
        QCOMPARE(sessionKey(), SessionKey16);
        QCOMPARE(currentAdmin(), (adminId ? admin : Map{{"id", 0}}));
        QCOMPARE(latestVersion(), QStringLiteral("25.04.09"));
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(startupState().status);
        QCOMPARE(page->retryCount(), 0);

        // The role is asked for alongside the loads, with the new token; an open role changes nothing.
        QVERIFY(m_service->waitForRequest("admin.role.get"));
        QCOMPARE(m_service->last("admin.role.get").field("access_token"), QStringLiteral("tok-9"));
        // Also gives the answer about the role time to take effect before the page and session key
        // are compared again.
        QVERIFY(authCountStays(1));
        QCOMPARE(home(), page.data());
        QCOMPARE(sessionKey(), SessionKey16);
    }

    void statusZeroOpensTheLoginPage()
    {
        // The reply still carries a token and a valid uni_key. With status 0 neither may be
        // stored, which the checks on sessionKey() and the preference prove.
        m_service->replyOnce("admin.auth", authReply(0));
        const QPointer<CountingHomePage> page = openHome();
        QTRY_VERIFY(qobject_cast<LoginPage *>(m_app->topPage()));
        // The login page is pushed on top of the home page, which stays first in the stack and can
        // be returned to.
        QCOMPARE(m_app->navigator()->pages().size(), 2);
        QCOMPARE(m_app->navigator()->pages().first(), page.data());
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(page->loads, 0);
        QCOMPARE(sessionKey(), QString());
        QVERIFY(!appPreferences().text("access_token"));
        QVERIFY(!startupState().status);
        // Waiting for a login is no failed attempt, so no retry is scheduled.
        QVERIFY(authCountStays(1));
    }

    // Leaving the login page without signing in is no dead end: the home page's
    // user button leads back to it, and a login there starts the home page anew.
    void leftLoginPageOffersTheWayBack()
    {
        m_service->replyOnce("admin.auth", authReply(0));
        const QPointer<CountingHomePage> page = openHome();
        QTRY_VERIFY(qobject_cast<LoginPage *>(m_app->topPage()));
        QVERIFY(Ui::waitForOverlayGone());
        QWidget *back = qobject_cast<LoginPage *>(m_app->topPage())->frame()->backButton();
        QVERIFY(back);
        QVERIFY(Ui::click(back));
        QTRY_COMPARE(m_app->topPage(), page.data());
        // Going back shows the old page without starting it again; the later count of one
        // "admin.auth" confirms it.
        QCOMPARE(page->loads, 0);

        SideNavigation *side = page->frame()->sideNavigation();
        QVERIFY(side);
        QCOMPARE(side->userButton()->accessibleName(), QStringLiteral("登录"));
        QVERIFY(Ui::click(side->userButton()));
        QTRY_VERIFY(qobject_cast<LoginPage *>(m_app->topPage()));
        QCOMPARE(m_app->navigator()->pages().size(), 2);
        QCOMPARE(m_app->navigator()->pages().first(), page.data());
        // On the login page the same button opens no second one.
        auto *login = qobject_cast<LoginPage *>(m_app->topPage());
        QVERIFY(Ui::click(login->frame()->sideNavigation()->userButton()));
        // Nothing is expected to happen, so there is no condition to wait for; the fixed pause
        // gives a wrongly opened page time to appear.
        QTest::qWait(50);
        QCOMPARE(m_app->navigator()->pages().size(), 2);
        QCOMPARE(m_service->count("admin.auth"), 1);

        // Same form as the answer of "admin.auth", but with its own token. That lets the last
        // request be told apart from one that used the "tok-9" of authReply.
        const QString loginData = Json::stringify(Map{{"version", "25.04.09"},
                                                      {"status", 1},
                                                      {"access_token", "tok-login"},
                                                      {"uni_key", TestCrypto::encrypt("3_" + SessionKey16 + "_1")},
                                                      {"admin", QVariant::fromValue(Map{{"id", 3}, {"username", "admin"}})}});
        m_service->replyOnce("admin.login",
                             Json::stringify(Map{{"code", 0}, {"msg", ""}, {"data", TestCrypto::encrypt(loginData)}}));
        // Queued before the click, because a successful login opens a new home page that
        // authenticates by itself.
        m_service->replyOnce("admin.auth", authReply(1));
        QVERIFY(Ui::typeText(login->usernameField(), QStringLiteral("admin")));
        QVERIFY(Ui::typeText(login->passwordField(), QStringLiteral("Passw0rd!")));
        QVERIFY(Ui::click(login->loginButton()));
        // home() is null while the login page is on top, so it is tested first. The comparison
        // with the old page makes sure that a new one was built.
        QTRY_VERIFY(home() && home() != page.data() && home()->loads == 1);
        QCOMPARE(m_app->navigator()->pages().size(), 1);
        QCOMPARE(m_service->count("admin.auth"), 2);
        QCOMPARE(m_service->last("admin.auth").field("access_token"), QStringLiteral("tok-login"));
        // The same button now offers to log out, where it offered to log in before.
        QTRY_COMPARE(home()->frame()->sideNavigation()->userButton()->accessibleName(), QStringLiteral("退出登录"));
    }

    // The uni_key text must split at its underscores into exactly three parts.
    // "3_k1l2m3n4o5p6q7r8" gives two and "3_k1l2m3n4o5p6q7r8_a_b" gives four, so both are refused.
    void unusableUniKeyStops_data()
    {
        QTest::addColumn<QString>("uniPlain");
        QTest::newRow("two parts") << QStringLiteral("3_") + SessionKey16;
        QTest::newRow("four parts") << QStringLiteral("3_") + SessionKey16 + QStringLiteral("_a_b");
    }

    void unusableUniKeyStops()
    {
        QFETCH(QString, uniPlain);
        m_service->replyOnce("admin.auth", authReply(1, Map{{"id", 3}}, uniPlain));
        const QPointer<CountingHomePage> page = openHome();
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("系统初始化错误01")));
        // The token was stored before the key was looked at; nothing else happened.
        QCOMPARE(appPreferences().text("access_token"), std::optional<QString>(QStringLiteral("tok-9")));
        QCOMPARE(sessionKey(), QString());
        QCOMPARE(currentAdmin(), (Map{{"id", 0}}));
        QCOMPARE(page->loads, 0);
        // Unlike the failures that keep the loading overlay, this error ends the start-up: no
        // further attempt follows.
        QVERIFY(authCountStays(1));
        QCOMPARE(m_service->count("admin.role.get"), 0);
    }

    void minusTwoLogsOut()
    {
        // Each value starts out different from its reset state, so the checks at the end show that
        // the logout cleared it.
        appPreferences().setText("access_token", "old-token");
        setSessionKey(SessionKey16);
        setCurrentAdmin(Map{{"id", 5}, {"username", "ops"}});
        setSelectedMenuIndex(2);
        setSelectedSubMenuIndex(3);
        m_service->replyOnce("admin.auth", failure(-2, "请先登录"));
        // The held reply leaves time to check that the first request carried the old token.
        m_service->hold("admin.auth");
        const QPointer<CountingHomePage> first = openHome();
        QVERIFY(m_service->waitForRequest("admin.auth"));
        QCOMPARE(m_service->last("admin.auth").field("access_token"), QStringLiteral("old-token"));
        m_service->release("admin.auth");
        // Held again so that the new page's request stays unanswered and the cleared session can
        // be checked before another answer changes it.
        m_service->hold("admin.auth");

        // A new home page authenticates again, without a token.
        QVERIFY(m_service->waitForRequest("admin.auth", 2));
        QVERIFY(!m_service->last("admin.auth").hasField("access_token"));
        // The old page may be destroyed only after the new one has sent its request, so this has
        // to be waited for.
        QTRY_VERIFY(!first);
        QVERIFY(home());
        QCOMPARE(m_app->navigator()->pages().size(), 1);
        QVERIFY(!appPreferences().text("access_token"));
        QCOMPARE(sessionKey(), QString());
        QCOMPARE(currentAdmin(), (Map{{"id", 0}}));
        QCOMPARE(selectedMenuIndex(), 0);
        QCOMPARE(selectedSubMenuIndex(), 0);
    }

    void closedRoleLogsOut()
    {
        m_service->reply("admin.role.get", roleReply(false));
        // The first authentication succeeds, so the logout checked below comes from the role
        // answer alone.
        m_service->replyOnce("admin.auth", authReply(1));
        const QPointer<CountingHomePage> first = openHome();
        QVERIFY(m_service->waitForRequest("admin.role.get"));
        // Keeps the second authentication pending, so the session stays as the logout left it.
        m_service->hold("admin.auth");
        QVERIFY(m_service->waitForRequest("admin.auth", 2));
        QTRY_VERIFY(!first);
        QVERIFY(home());
        QCOMPARE(sessionKey(), QString());
        QCOMPARE(currentAdmin(), (Map{{"id", 0}}));
        QVERIFY(!appPreferences().text("access_token"));
    }

    // Code -12 shows the service's message unchanged under a fixed title, with download as the
    // single button. The overlay goes away and no retry follows, so the alert is still there after
    // the wait.
    void minusTwelveForcesTheUpdate()
    {
        m_service->replyOnce("admin.auth", failure(-12, "当前版本已停用，请升级"));
        openHome();
        QTRY_VERIFY(currentAlert());
        Alert *alert = currentAlert();
        QCOMPARE(alert->title(), QStringLiteral("发现新版本"));
        QCOMPARE(alert->description(), QStringLiteral("当前版本已停用，请升级"));
        QCOMPARE(alert->buttonLabels(), QStringList{QStringLiteral("马上下载")});
        QCOMPARE(alert->style(), AlertStyle::Plain);
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(authCountStays(1));
        QVERIFY(currentAlert());
    }

    void blockingCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("-7") << -7;
        QTest::newRow("-13") << -13;
    }

    // The message gets a fixed ending: "授权已过期" becomes "授权已过期，请联系客服。". The tap and the wait
    // afterwards prove that neither closes the overlay nor starts a new attempt.
    void blockingCodes()
    {
        QFETCH(int, code);
        m_service->replyOnce("admin.auth", failure(code, "授权已过期"));
        openHome();
        QVERIFY(Ui::waitForOverlay(Kind::Icon, QStringLiteral("授权已过期，请联系客服。")));
        QVERIFY(!Ui::overlay().closeOnTap);
        QCOMPARE(Ui::overlay().icon, Icon::Warning);
        Ui::tapOverlay();
        QVERIFY(authCountStays(1));
        QCOMPARE(Ui::overlay().kind, Kind::Icon);
        QCOMPARE(Ui::overlay().text, QStringLiteral("授权已过期，请联系客服。"));
    }

    void failedAttemptsShowWhyAndRetry()
    {
        struct Step
        {
            ScriptedReply reply;
            QString startupError; // set before the reply is handled
            QString overlayText;  // what the attempt leaves on the overlay
        };
        const QString startError = QStringLiteral("启动异常，请联系客服。");
        // Seven failures in a row. The message of code -5 is shown as sent, while the one of code
        // -3 gives way to a fixed text.
        const QList<Step> steps{
            // A call that did not get through comes back as code 101 naming the method.
            {ScriptedReply::httpStatus(500), {}, QStringLiteral("正在启动")},
            {ScriptedReply::json(failure(-3, "admin.auth 服务初始化中")), {}, QStringLiteral("即将开启")},
            {ScriptedReply::json(failure(-5, "数据库升级中")), {}, QStringLiteral("数据库升级中")},
            // Code 0 without "data", and with "data" that is not an encrypted object.
            {ScriptedReply::json(failure(0, "")), {}, QStringLiteral("系统错误101")},
            {ScriptedReply::json(Map{{"code", 0}, {"msg", ""}, {"data", TestCrypto::encrypt("[1,2]")}}), {},
             QStringLiteral("系统错误101")},
            {ScriptedReply::json(Map{{"code", 0}, {"msg", ""}, {"data", 7}}), {}, QStringLiteral("系统错误101")},
            // The service library failed to start: its text wins over the attempt's.
            {ScriptedReply::json(failure(-5, "数据库升级中")), startError, startError},
        };
        // Queued in order, one reply for each request, with the successful one last.
        for (const Step &step : steps)
            m_service->replyOnce("admin.auth", step.reply);
        m_service->replyOnce("admin.auth", authReply(1));
        // Each attempt is held, released and held again, which makes the loop below move one
        // attempt at a time.
        m_service->hold("admin.auth");

        const QPointer<CountingHomePage> page = openHome();
        // The text before any attempt was answered; afterwards it is the text that the previous
        // step left.
        QString expected = QStringLiteral("准备启动");
        for (int i = 0; i < steps.size(); ++i) {
            QVERIFY(m_service->waitForRequest("admin.auth", i + 1));
            // Until this attempt is answered the previous attempt's text stays.
            QCOMPARE(Ui::overlay().kind, Kind::Loading);
            QCOMPARE(Ui::overlay().text, expected);
            // Counts failed attempts, so it is 0 while the first request is pending and 1 while
            // the second is.
            QCOMPARE(page->retryCount(), i);
            if (i == 0)
                Ui::saveShot(m_app->window(), QStringLiteral("startup-overlay"));
            // Must come before the release, since it has to be in place when the reply is handled.
            // In the last step it displaces "数据库升级中".
            setStartupErrorText(steps[i].startupError);
            m_service->release("admin.auth");
            // Without this the next attempt, due after 150 ms, could be answered and change the
            // overlay before it is compared.
            m_service->hold("admin.auth");
            expected = steps[i].overlayText;
            QTRY_COMPARE(page->retryCount(), i + 1);
            QCOMPARE(Ui::overlay().kind, Kind::Loading);
            QCOMPARE(Ui::overlay().text, expected);
        }
        setStartupErrorText(QString());
        // Seven failures plus the successful attempt make eight requests.
        QVERIFY(m_service->waitForRequest("admin.auth", int(steps.size()) + 1));
        m_service->release("admin.auth");
        QTRY_COMPARE(page->loads, 1);
        // Success sets the count back from 7 to 0.
        QCOMPARE(page->retryCount(), 0);
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(sessionKey(), SessionKey16);
    }

    void retryWaitsForTheDelay()
    {
        // Longer than usual, so that the delay stands out clearly from the time a request takes.
        setStartupRetryDelay(600);
        m_service->replyOnce("admin.auth", failure(-5, "稍候"));
        m_service->hold("admin.auth");
        openHome();
        QVERIFY(m_service->waitForRequest("admin.auth"));
        QElapsedTimer clock;
        m_service->release("admin.auth");
        clock.start();
        m_service->hold("admin.auth");
        QVERIFY(m_service->waitForRequest("admin.auth", 2));
        // The lower bound leaves 50 ms for timer tolerance and for the clock starting just after
        // the release. The upper bound is the built-in delay, so a start-up that ignored the set
        // value would fail here.
        QVERIFY2(clock.elapsed() >= 550, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(clock.elapsed() < 3000);
    }

    void noRetryOnceTheHomePageIsGone()
    {
        setStartupRetryDelay(400);
        m_service->replyOnce("admin.auth", failure(-5, "稍候"));
        const QPointer<CountingHomePage> page = openHome();
        // The first failure has been handled by now, so a retry is pending when the page is
        // replaced.
        QTRY_COMPARE(page->retryCount(), 1);
        m_app->open(QStringLiteral("/site/host"));
        QTRY_VERIFY(!page);
        // Twice the delay of 400 ms: a retry that outlived its page would have been sent by then.
        QTest::qWait(800);
        QCOMPARE(m_service->count("admin.auth"), 1);
    }

    void completedStartUpShowsThePlainOverlay()
    {
        // Success leaves status true, so this opens the home page as if the start-up had been
        // completed before.
        startupState().status = true;
        startupState().time = 1;
        // An unanswered request keeps the loading overlay up while it is compared.
        m_service->hold("admin.auth");
        openHome();
        QVERIFY(m_service->waitForRequest("admin.auth"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QString());
    }

    void authAdminResults_data()
    {
        QTest::addColumn<Map>("reply");
        QTest::addColumn<Map>("expected");
        const Map data{{"version", "25.05.01"}, {"status", 1}, {"admin", QVariant::fromValue(Map{{"id", 2}})}};
        Map decrypted = data;
        // The result is the decrypted object with a code added, not the outer reply: its "msg" of
        // "ok" does not appear in it.
        decrypted.insert("code", 0);
        QTest::newRow("decrypted, code set to 0")
            << Map{{"code", 0}, {"msg", "ok"}, {"data", TestCrypto::encrypt(Json::stringify(data))}} << decrypted;
        // When code 0 comes without usable data, just code and message are replaced; other fields
        // such as "x" stay.
        QTest::newRow("data missing") << Map{{"code", 0}, {"msg", "ok"}, {"x", 1}}
                                      << Map{{"code", -101}, {"msg", "系统错误101"}, {"x", 1}};
        const QString notJson = TestCrypto::encrypt("oops");
        QTest::newRow("data not encrypted JSON") << Map{{"code", 0}, {"msg", ""}, {"data", notJson}}
                                                 << Map{{"code", -101}, {"msg", "系统错误101"}, {"data", notJson}};
        // Both sides encrypt the same text separately, so this row relies on TestCrypto::encrypt
        // giving the same output for the same input.
        QTest::newRow("data encrypted with another key")
            << Map{{"code", 0}, {"msg", ""}, {"data", TestCrypto::encrypt(Json::stringify(data), "fedcba9876543210fedcba9876543210")}}
            << Map{{"code", -101}, {"msg", "系统错误101"}, {"data", TestCrypto::encrypt(Json::stringify(data), "fedcba9876543210fedcba9876543210")}};
        // The data is not looked at unless the code is 0, so even a text that cannot be decrypted
        // passes through.
        QTest::newRow("other code unchanged") << Map{{"code", -3}, {"msg", "稍候"}, {"data", "x"}}
                                              << Map{{"code", -3}, {"msg", "稍候"}, {"data", "x"}};
    }

    // Calls authAdmin directly, without a page, so neither overlay nor retry plays a part.
    void authAdminResults()
    {
        QFETCH(Map, reply);
        QFETCH(Map, expected);
        m_service->replyOnce("admin.auth", ScriptedReply::json(reply));
        const Map result = QCoro::waitFor(authAdmin());
        // Compared as JSON text, since parsed numbers may have another variant type than the
        // literals in the table.
        QCOMPARE(Json::stringify(result), Json::stringify(expected));
        // The whole set of fields is compared, which also proves that no access_token is sent when
        // none is stored.
        QCOMPARE(m_service->last("admin.auth").fieldMap(), (Map{{"method", "admin.auth"}, {"version", "25.04.09"}}));
    }

    void logoutResetsTheSession()
    {
        openHome();
        // The home page's own authentication must stay unanswered, or it could change the session
        // values set next.
        m_service->hold("admin.auth");
        appPreferences().setText("access_token", "tok");
        setSessionKey(SessionKey16);
        setCurrentAdmin(Map{{"id", 4}});
        setSelectedMenuIndex(1);
        setSelectedSubMenuIndex(2);
        m_app->navigator()->push(QStringLiteral("/site/host"));
        QCOMPARE(m_app->navigator()->pages().size(), 2);
        // Called from the page on top of the home page: logout has to clear the whole stack, from
        // two pages down to a single home page.
        QVERIFY(QCoro::waitFor(logout(m_app->topPage())));
        QCOMPARE(m_app->navigator()->pages().size(), 1);
        QVERIFY(home());
        QVERIFY(!appPreferences().text("access_token"));
        QCOMPARE(sessionKey(), QString());
        QCOMPARE(currentAdmin(), (Map{{"id", 0}}));
        QCOMPARE(selectedMenuIndex(), 0);
        QCOMPARE(selectedSubMenuIndex(), 0);
    }
};

// The pages are widgets, so this needs a full QApplication, unlike the secret store tests.
QTEST_MAIN(TestStartupAuth)
#include "tst_startup_auth.moc"
