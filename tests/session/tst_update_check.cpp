// The update check after a completed start-up and the update alert.

#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/StartupAuth.h"
#include "sites/HomePage.h"

#include <QPushButton>
#include <QUrl>
#include <QtTest>

namespace {

// Drives the update check and the update alert directly on a home page that starts nothing by
// itself. Each test begins with a reset session, a fixed clock and a browser opener that only
// records URLs. Tests put a latest version and the start-up state in place, then call the check or
// open the dialog, and read the result from the current alert, the start-up state and the recorded
// URLs. Clock and opener are global hooks, so they are installed before the app is built and
// removed after it is destroyed.
constexpr qint64 Now = 1744156800;

// Only "/" is replaced; other names go through the real generateRoute(). The local class inherits
// HomePage's constructors, so the route argument reaches it as it would reach the real page.
Page *buildRoute(const QString &name, const std::optional<Map> &argument)
{
    // A home page that does not authenticate by itself: the test drives the check.
    class QuietHomePage final : public HomePage
    {
    public:
        using HomePage::HomePage;
        void opened() override {}
    };
    if (name == QLatin1String("/"))
        return new QuietHomePage(argument);
    return generateRoute(name, argument);
}

} // namespace

class TestUpdateCheck final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Ui::TestApp> m_app;
    QList<QUrl> m_opened;

    // Null when the top page is not a home page. QuietHomePage has no Q_OBJECT of its own, but the
    // cast asks for HomePage, which it derives from, so it is found.
    HomePage *home() const { return qobject_cast<HomePage *>(m_app->topPage()); }

private Q_SLOTS:
    void init()
    {
        resetSession();
        setServiceConfig(Map{{"site_url", "https://tarnwick.example/download"}, {"auto_upgrade", true}});
        // Time stands still during a test, so the 300 and 301 second rows hit the limit exactly,
        // however slowly the test runs.
        setUpdateCheckClock([] { return Now; });
        // One test object serves all test functions and rows, so URLs recorded by an earlier one
        // would still be in the list.
        m_opened.clear();
        // Returning true reports the browser as opened, which leads to the "已在浏览器打开" overlay. The
        // lambda captures this and must not outlive the object.
        setBrowserOpener([this](const QUrl &url) {
            m_opened.append(url);
            return true;
        });
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
        m_app->open(QStringLiteral("/"));
        QVERIFY(home());
    }

    void cleanup()
    {
        // The app goes first, while the hooks its pages may use are still installed.
        m_app.reset();
        setBrowserOpener(nullptr);
        setUpdateCheckClock(nullptr);
    }

    void offer_data()
    {
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QVariant>("autoUpgrade"); // invalid: key missing
        QTest::addColumn<bool>("status");
        QTest::addColumn<qint64>("lastCheck");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("checked"); // the check ran (its time was taken)

        // The dots are dropped and the numbers compared: 250410 > 250409, the running version, so
        // the alert is offered.
        QTest::newRow("newer") << "25.04.10" << QVariant(true) << false << qint64(0) << true << true;
        // Without the leading zero the number is smaller: 25410 < 250409.
        QTest::newRow("written without zero") << "25.4.10" << QVariant(true) << false << qint64(0) << false << true;
        QTest::newRow("same version") << "25.04.09" << QVariant(true) << false << qint64(0) << false << true;
        QTest::newRow("older") << "25.03.30" << QVariant(true) << false << qint64(0) << false << true;
        QTest::newRow("auto_upgrade false") << "25.04.10" << QVariant(false) << false << qint64(0) << false << true;
        QTest::newRow("auto_upgrade missing") << "25.04.10" << QVariant() << false << qint64(0) << false << true;
        // Text that does not turn into a number offers nothing, but the check still counts as done
        // and takes its time.
        QTest::newRow("not a version") << "25.04.10-beta" << QVariant(true) << false << qint64(0) << false << true;
        QTest::newRow("empty version") << "" << QVariant(true) << false << qint64(0) << false << true;
        // Without its dots this has 26 digits, more than a 64-bit integer can hold, so it yields
        // no usable number although it starts like a newer version.
        QTest::newRow("too long to be a number") << "25.04.10.99999999999999999999" << QVariant(true) << false
                                                 << qint64(0) << false << true;
        // After a completed start-up the check runs at most every 300 seconds.
        QTest::newRow("completed, 300 s ago") << "25.04.10" << QVariant(true) << true << Now - 300 << false << false;
        // The limit is strict: 300 seconds are still too recent, 301 are enough.
        QTest::newRow("completed, 301 s ago") << "25.04.10" << QVariant(true) << true << Now - 301 << true << true;
        // The first start-up of the run always checks.
        QTest::newRow("first start-up, 10 s ago") << "25.04.10" << QVariant(true) << false << Now - 10 << true << true;
    }

    void offer()
    {
        QFETCH(QString, latest);
        QFETCH(QVariant, autoUpgrade);
        QFETCH(bool, status);
        QFETCH(qint64, lastCheck);
        QFETCH(bool, offered);
        QFETCH(bool, checked);

        Map config{{"site_url", "https://tarnwick.example/download"}};
        // Leaving the key out is a different case from storing false; both must suppress the
        // offer.
        if (autoUpgrade.isValid())
            config.insert("auto_upgrade", autoUpgrade);
        setServiceConfig(config);
        setLatestVersion(latest);
        startupState().status = status;
        startupState().time = lastCheck;
        // A value other than zero, so that the reset to 0 checked below can be seen.
        home()->setRetryCount(4);

        checkForUpdate(home(), status);

        // The time moves to Now only if the check ran. In the 300 second row it stays at Now -
        // 300, while the status still becomes true and the retry count is still cleared.
        QCOMPARE(startupState().time, checked ? Now : lastCheck);
        QVERIFY(startupState().status);
        QCOMPARE(home()->retryCount(), 0);
        QTRY_COMPARE(currentAlert() != nullptr, offered);
        // When no alert is expected, the comparison above passes at once. The short wait gives an
        // alert that comes late the chance to show up and fail the second comparison.
        QTest::qWait(20);
        QCOMPARE(currentAlert() != nullptr, offered);
        if (offered) {
            QCOMPARE(currentAlert()->title(), QStringLiteral("发现新版本"));
            QCOMPARE(currentAlert()->description(), QStringLiteral("已发布最新版 v") + latest + QStringLiteral("，请到官网下载升级。"));
        }
    }

    void offeredLinkSaysNotForced()
    {
        setLatestVersion("25.04.10");
        checkForUpdate(home(), false);
        QTRY_VERIFY(currentAlert());
        Alert *alert = currentAlert();
        QCOMPARE(alert->style(), AlertStyle::Plain);
        QVERIFY(!alert->closeButton());
        QCOMPARE(alert->buttonLabels(), (QStringList{"暂不升级", "马上下载"}));
        Ui::saveShot(m_app->window(), "update-offer");

        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QTRY_COMPARE(m_opened.size(), 1);
        // The link carries whether the update is forced and the running version, not the offered
        // one.
        QCOMPARE(m_opened.first().toString(), QStringLiteral("https://tarnwick.example/download?must=false&old=25.04.09"));
        QVERIFY(Ui::waitForOverlay(OverlayState::Kind::Info, QStringLiteral("已在浏览器打开")));
        // The alert stays open for another try; "暂不升级" closes it.
        QCOMPARE(currentAlert(), alert);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(answerAlert(alert, AlertAnswer::Cancel));
        QTRY_VERIFY(!currentAlert());
    }

    void forcedDialog()
    {
        setLatestVersion("25.05.01");
        // A given message replaces the standard text, so the latest version set above does not
        // appear in the description.
        showUpdateDialog(home(), true, QStringLiteral("此版本已停止服务"));
        QTRY_VERIFY(currentAlert());
        Alert *alert = currentAlert();
        QCOMPARE(alert->description(), QStringLiteral("此版本已停止服务"));
        QCOMPARE(alert->buttonLabels(), QStringList{"马上下载"});
        QVERIFY(!alert->closeButton());
        Ui::saveShot(m_app->window(), "update-forced");
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QTRY_COMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first().toString(), QStringLiteral("https://tarnwick.example/download?must=true&old=25.04.09"));
        // A forced alert has no button to refuse with, and it stays open even after the download
        // page was opened.
        QCOMPARE(currentAlert(), alert);
    }

    void forcedDialogWithoutMessageNamesTheVersion()
    {
        setLatestVersion("25.05.01");
        // With no message, the text falls back to the one naming the latest version, the same as
        // in the unforced offer.
        showUpdateDialog(home(), true);
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->description(), QStringLiteral("已发布最新版 v25.05.01，请到官网下载升级。"));
    }

    void linkWithoutSiteOpensNothing()
    {
        // Without "site_url" the link is not a web address: nothing is handed to the system.
        setServiceConfig(Map{{"auto_upgrade", true}});
        showUpdateDialog(home(), true, QStringLiteral("请升级"));
        QTRY_VERIFY(currentAlert());
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QVERIFY(Ui::waitForOverlay(OverlayState::Kind::Error, QStringLiteral("链接无效")));
        // Checked after the error overlay has appeared, when the press has been handled; an empty
        // list before that would prove nothing.
        QVERIFY(m_opened.isEmpty());
    }
};

// The main function creates the application object and runs the private slots as tests. The
// include after it is needed because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestUpdateCheck)
#include "tst_update_check.moc"
