// The order of the start-up against the scripted service: the home page
// opens at once, but its first start-up attempt waits until the service
// start has finished (a service left running answered "api.pid.get" and was
// ended, ours was started), so that neither "admin.auth" nor the home page's
// loads reach the old service.

#include "support/ScriptedService.h"
#include "support/TestCrypto.h"
#include "support/UiHelpers.h"

#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "service/ServiceStarter.h"
#include "service/Session.h"
#include "shell/Startup.h"
#include "shell/StartupAuth.h"
#include "sites/HomePage.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString SessionKey16 = QStringLiteral("k1l2m3n4o5p6q7r8");

QString authReply()
{
    const Map data{{"version", "25.04.09"},
                   {"status", 1},
                   {"access_token", "tok-9"},
                   {"uni_key", TestCrypto::encrypt(QStringLiteral("3_") + SessionKey16 + QStringLiteral("_1"))},
                   {"admin", QVariant::fromValue(Map{{"id", 3}, {"username", "admin"}})}};
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"data", TestCrypto::encrypt(Json::stringify(data))}});
}

// One request as the service saw it, with the state of the start at that moment.
struct Seen
{
    QString method;
    bool starting = false;  // the service start had not finished
    bool oldAlive = false;  // the service left running still ran
    bool oursStarted = false;
};

} // namespace

class TestStartupOrder final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestCrypto::ServiceKeyFile> m_key;
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_old;
    std::unique_ptr<Ui::TestApp> m_app;

    // A process whose executable is named like the service program: the
    // service left running by an earlier run.
    qint64 startOldService()
    {
        const QString path = m_dir->filePath(QStringLiteral("old/moorcell"));
        QDir().mkpath(m_dir->filePath(QStringLiteral("old")));
        QFile::copy(QStringLiteral("/usr/bin/sleep"), path);
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
        m_old = std::make_unique<QProcess>();
        m_old->start(path, {QStringLiteral("60")});
        return m_old->waitForStarted(5000) ? m_old->processId() : 0;
    }

    // Our service: a program that the start falls back to (no library here).
    QString ourServiceDir()
    {
        const QString dir = m_dir->filePath(QStringLiteral("ours"));
        QDir().mkpath(dir);
        QFile program(dir + QStringLiteral("/moorcell"));
        program.open(QIODevice::WriteOnly);
        program.write("#!/bin/sh\nexit 0\n");
        program.close();
        program.setPermissions(program.permissions() | QFile::ExeOwner);
        return dir;
    }

private Q_SLOTS:
    void init()
    {
        m_key = std::make_unique<TestCrypto::ServiceKeyFile>();
        m_service = std::make_unique<ScriptedService>();
        m_dir = std::make_unique<QTemporaryDir>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        setServiceConfig({});
        resetSession();
        setStartupErrorText(QString());
        setStartupRetryDelay(150);
        m_service->reply("admin.auth", authReply());
        m_service->reply("admin.role.get",
                         Json::stringify(Map{{"code", 0}, {"msg", ""}, {"role", QVariant::fromValue(Map{{"opened", true}})}}));
        m_app = std::make_unique<Ui::TestApp>();
    }

    void cleanup()
    {
        m_app.reset();
        if (m_old && m_old->state() != QProcess::NotRunning) {
            m_old->kill();
            m_old->waitForFinished(5000);
        }
        m_old.reset();
        m_service.reset();
        m_dir.reset();
        m_key.reset();
        Ui::flushDeletes();
    }

    void firstAttemptWaitsForTheServiceStart_data()
    {
        QTest::addColumn<bool>("oldService");
        // A restart over a service that still runs, in the same home, signed in.
        QTest::newRow("service left running") << true;
        QTest::newRow("no service left running") << false;
    }

    void firstAttemptWaitsForTheServiceStart()
    {
        QFETCH(bool, oldService);
        appPreferences().setText("access_token", "tok-8");
        const qint64 oldPid = oldService ? startOldService() : 0;
        QVERIFY(!oldService || oldPid > 0);
        m_service->reply("api.pid.get", Json::stringify(oldService ? Map{{"code", 0}, {"msg", ""}, {"pid", oldPid}}
                                                                   : Map{{"code", -1}, {"msg", "no"}}));
        const qint64 programBefore = lastStartedServiceProgramPid();
        QList<Seen> seen;
        connect(m_service.get(), &ScriptedService::requestReceived, this, [&](const RecordedRequest &request) {
            seen.append(Seen{request.method, isLocalServiceStarting(), oldPid > 0 && !processGone(oldPid),
                             lastStartedServiceProgramPid() != programBefore});
        });

        ServiceStartOptions options;
        options.assetDirs = {ourServiceDir()};
        options.baseUrl = m_service->baseUrl();
        startInterfaceAndService(m_app->window(), options);

        // The home page is up at once; its attempt waits under "准备启动".
        auto *home = qobject_cast<HomePage *>(m_app->topPage());
        QVERIFY(home);
        QCOMPARE(Ui::overlay().text, QStringLiteral("准备启动"));

        QVERIFY(m_service->waitForRequest("app.pack.search"));
        QVERIFY(m_service->waitForIdle());
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(m_service->count("admin.auth"), 1);
        QCOMPARE(m_service->last("admin.auth").field("access_token"), QStringLiteral("tok-8"));
        if (oldService)
            QTRY_COMPARE(m_old->state(), QProcess::NotRunning);

        // Before the start had finished only the start itself talked to a service.
        int first = -1;
        for (int i = 0; i < seen.size(); ++i) {
            if (seen[i].method == QLatin1String("admin.auth")) {
                first = i;
                break;
            }
            QVERIFY2(QStringList({"api.pid.get", "api.init"}).contains(seen[i].method), qPrintable(seen[i].method));
        }
        QVERIFY(first > 0);
        QStringList after;
        for (int i = first; i < seen.size(); ++i) {
            after.append(seen[i].method);
            QVERIFY2(!seen[i].starting && !seen[i].oldAlive && seen[i].oursStarted, qPrintable(seen[i].method));
        }
        for (const char *load : {"app.basic.search", "app.agent.search", "app.pack.search"})
            QVERIFY2(after.contains(QLatin1String(load)), load);
        QCOMPARE(home->localPacks().size(), 0);
        QVERIFY(startupState().status);
        QCOMPARE(sessionKey(), SessionKey16);

        // Only the run's first attempt waits: a new home page asks at once.
        QVERIFY(QCoro::waitFor(logout(m_app->topPage())));
        QVERIFY(m_service->waitForRequest("admin.auth", 2));
    }
};

QTEST_MAIN(TestStartupOrder)
#include "tst_startup_order.moc"
