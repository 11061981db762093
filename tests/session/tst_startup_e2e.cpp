// The start-up authentication against the real moorcell: the service writes
// the shared key, the application decrypts what the service signs in with.

#include "support/MoorcellRunner.h"
#include "support/UiHelpers.h"

#include "service/AppSettings.h"
#include "service/Decryption.h"
#include "service/LocalServiceClient.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "service/ServiceReply.h"
#include "service/Session.h"
#include "shell/LoginPage.h"
#include "shell/StartupAuth.h"
#include "sites/HomePage.h"

#include <QtTest>

class TestStartupE2e final : public QObject
{
    Q_OBJECT

private:
    MoorcellRunner m_service;
    QTemporaryDir m_keyDir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_keyDir.isValid());
        const QString keyFile = m_keyDir.filePath("tarnwick/service.key");
        m_service.setEnvironmentValue("TARNWICK_SERVICE_KEY_FILE", keyFile);
        qputenv("TARNWICK_SERVICE_KEY_FILE", QFile::encodeName(keyFile));
        ServiceKey::forget();
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        AppSettings::setServiceBaseUrl(m_service.baseUrl());
        setServiceConfig({});
        resetSession();
        setStartupRetryDelay(200);
    }

    void cleanupTestCase() { m_service.stop(); }

    void firstStartWithoutAdministrator()
    {
        // The service created the key on its first start.
        QVERIFY(ServiceKey::isValid(ServiceKey::text()));

        Ui::TestApp app;
        app.open("/");
        QTRY_VERIFY(startupState().status);
        QVERIFY(Ui::waitForOverlayGone());
        // No administrator yet: nobody is signed in, but a session is open.
        QCOMPARE(currentAdmin().integer("id", -1), 0);
        QVERIFY2(QList<qsizetype>({16, 24, 32}).contains(sessionKey().size()), qPrintable(sessionKey()));
        QVERIFY(!appPreferences().text("access_token").value_or(QString()).isEmpty());

        // The first administrator is set up; without a token the service asks for a login.
        const Map added = QCoro::waitFor(callService(Map{{"method", "admin.add"},
                                                         {"username", "ops"},
                                                         {"password", "Passw0rd!x"},
                                                         {"email", "ops@example.test"}}));
        QVERIFY2(ServiceReply::code(added) == 0, qPrintable(ServiceReply::message(added)));
        appPreferences().remove("access_token");
        app.open("/");
        QTRY_VERIFY(qobject_cast<LoginPage *>(app.topPage()));
        QCOMPARE(app.navigator()->pages().size(), 2);
    }
};

QTEST_MAIN(TestStartupE2e)
#include "tst_startup_e2e.moc"
