// Starting the local service: ending a service left running, loading the
// library, falling back to the program.

#include "service/AppSettings.h"
#include "service/LocalServiceClient.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "service/ServiceReply.h"
#include "service/ServiceStarter.h"
#include "service/SystemApi.h"
#include "support/ScriptedService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

#include <signal.h>
#include <unistd.h>

namespace {

// The tests expect this text in startupErrorText() when no library service could be started, even
// if the fallback program then runs. Only a start through the library leaves the text empty.
const QString StartupError = QStringLiteral("启动异常，请联系客服。");

// Port 0 makes the kernel pick an unused port. The probe closes on return so that a service can
// bind the number; the port is not reserved in the meantime.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString urlOf(quint16 port)
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(port);
}

// A copy of sleep under another name, so that the process's executable carries that name.
QString sleepCopy(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    // A second call with the same name in the same folder reuses the first copy, because
    // QFile::copy does not overwrite an existing file.
    if (!QFileInfo::exists(path)) {
        QFile::copy(QStringLiteral("/usr/bin/sleep"), path);
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    }
    return path;
}

// A child process stopped at the end of the scope, whatever happens.
struct Child
{
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    // Waiting after the kill lets QProcess collect the exit before it is destroyed itself.
    ~Child()
    {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    // QProcess reports 0 when nothing is running, so a test that needs the pid after the process
    // has ended must store it beforehand.
    qint64 pid() const { return process->processId(); }
};

std::unique_ptr<Child> startSleeping(const QString &program)
{
    auto child = std::make_unique<Child>();
    child->process->start(program, {QStringLiteral("60")});
    child->process->waitForStarted(5000);
    return child;
}

// The real service program on a free port; fills *port from its first output line.
std::unique_ptr<Child> startMoorcell(const QString &dataDir, quint16 *port)
{
    auto child = std::make_unique<Child>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MOORCELL_DATA_DIR"), dataDir);
    // A port inherited from the environment must not compete with "--port 0", which leaves the
    // choice to the service.
    env.remove(QStringLiteral("MOORCELL_PORT"));
    child->process->setProcessEnvironment(env);
    child->process->setStandardErrorFile(QProcess::nullDevice());
    child->process->start(QStringLiteral(MOORCELL_PROGRAM), {QStringLiteral("--port"), QStringLiteral("0")});
    QByteArray line;
    (void)QTest::qWaitFor([&] {
        // Output may arrive in pieces, so it is collected until a whole line is there. The check
        // on the process state ends the wait early if the program fails to start.
        line += child->process->readAllStandardOutput();
        return line.contains('\n') || child->process->state() == QProcess::NotRunning;
    }, 15000);
    // The search runs backwards from the line end, so earlier colons, as in a URL, do no harm.
    // With "port:40123\n" the colon is at 4 and the line end at 10, which takes 5 characters from
    // position 5: 40123. Without a colon or a number the port is 0, which the caller tests for.
    const qsizetype colon = line.lastIndexOf(':', line.indexOf('\n'));
    *port = colon < 0 ? 0 : quint16(line.mid(colon + 1, line.indexOf('\n') - colon - 1).trimmed().toUInt());
    return child;
}

// Whether the library at path is mapped into this process.
bool mapped(const QString &path)
{
    // The kernel lists each mapped file with its absolute path, so path should be absolute too.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFile::encodeName(path));
}

// The pid is a QVariant so that a test can send it as a number or as text.
Map pidReply(qint64 code, const QVariant &pid)
{
    return Map{{"code", code}, {"msg", QString()}, {"pid", pid}};
}

} // namespace

// Each test runs startLocalService() against a set of asset folders and then looks at process-wide
// state: the error text, the service config, the last program pid and the library path. init()
// resets only part of that, so tests compare the last program pid with the value from before the
// start. Qt Test runs the slots in the order they are declared, which matters because the last one
// loads a service into this very process.
class TestServiceStart : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<QTemporaryDir> m_dir;   // scratch: programs, copies
    std::unique_ptr<QTemporaryDir> m_empty; // an asset folder with nothing in it

    // The base URL is that of the scripted service. Tests that start a service on a port of their
    // own replace it afterwards, since the started service gets its port from there.
    ServiceStartOptions options(const QStringList &dirs) const
    {
        ServiceStartOptions o;
        o.assetDirs = dirs;
        o.baseUrl = m_service->baseUrl();
        return o;
    }

private slots:
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        m_dir = std::make_unique<QTemporaryDir>();
        m_empty = std::make_unique<QTemporaryDir>();
        // getServicePid() goes by this setting and not by the start options, so tests that talk to
        // another service have to change both.
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        // With an empty config the next call counts as the first of a run and fetches the config
        // through "api.init".
        setServiceConfig({});
        setAppPreferences(createMemoryPreferenceStore());
        setStartupErrorText({});
    }

    void cleanup()
    {
        m_service.reset();
        m_dir.reset();
        m_empty.reset();
    }

    void mayEndOnlyTheService_data()
    {
        QTest::addColumn<QString>("executableName");
        QTest::addColumn<bool>("mayEnd");
        QTest::newRow("the service program") << "moorcell" << true;
        QTest::newRow("this application's own name") << "tarnwick" << true;
        // The file name of the running executable counts as well, so a renamed application still
        // recognises another instance of itself.
        QTest::newRow("the running executable's name") << QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                                                       << true;
        QTest::newRow("sleep") << "sleep" << false;
        // Shows that the whole file name is compared and not just its beginning.
        QTest::newRow("a name that only starts like the service") << "moorcell2" << false;
    }

    void mayEndOnlyTheService()
    {
        QFETCH(QString, executableName);
        QFETCH(bool, mayEnd);
        const auto child = startSleeping(sleepCopy(*m_dir, executableName));
        QVERIFY(child->pid() > 0);
        QCOMPARE(::mayEndServiceProcess(child->pid()), mayEnd);
    }

    void mayEndServiceProcessNeverOwnOrMissing()
    {
        // The test's own executable name is an accepted one, as the rows above show, so the own
        // pid has to be refused regardless of the name.
        QVERIFY(!::mayEndServiceProcess(QCoreApplication::applicationPid()));
        // To kill(), 0 means the caller's process group and -1 every process it may signal, so
        // neither may pass as the pid of a service.
        QVERIFY(!::mayEndServiceProcess(0));
        QVERIFY(!::mayEndServiceProcess(-1));
        QVERIFY(!::mayEndServiceProcess(4194304)); // above any pid the kernel hands out
        QVERIFY(!::mayEndServiceProcess(1));       // init: not the service, whoever owns it
    }

    void endsServiceLeftRunning_data()
    {
        QTest::addColumn<QString>("executableName");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<bool>("pidAsText");
        QTest::addColumn<bool>("ended");
        QTest::newRow("service program, code 0") << "moorcell" << qint64(0) << false << true;
        QTest::newRow("pid given as text") << "moorcell" << qint64(0) << true << true;
        QTest::newRow("another instance of the application") << "tarnwick" << qint64(0) << false << true;
        QTest::newRow("a foreign process is left alone") << "sleep" << qint64(0) << false << false;
        QTest::newRow("code other than 0 ends nothing") << "moorcell" << qint64(1) << false << false;
    }

    void endsServiceLeftRunning()
    {
        QFETCH(QString, executableName);
        QFETCH(qint64, code);
        QFETCH(bool, pidAsText);
        QFETCH(bool, ended);

        const auto child = startSleeping(sleepCopy(*m_dir, executableName));
        // Stored now because child->pid() becomes 0 once QProcess has noticed the end.
        const qint64 pid = child->pid();
        QVERIFY(pid > 0);
        m_service->reply("api.pid.get",
                         ScriptedReply::json(pidReply(code, pidAsText ? QVariant(QString::number(pid)) : QVariant(pid))));

        // waitFor() runs an event loop until the coroutine is done. The only asset folder is
        // empty, so nothing new is started and the test sees the ending of the old process alone.
        QCoro::waitFor(startLocalService(options({m_empty->path()})));

        if (ended) {
            // The start waited for the old process to be gone before going on.
            QVERIFY(processGone(pid));
            // QProcess learns of the exit through the event loop, so its state may lag behind
            // processGone(). CrashExit then shows that a signal ended the child, not the normal
            // end of its 60 seconds.
            QTRY_COMPARE(child->process->state(), QProcess::NotRunning);
            QCOMPARE(child->process->exitStatus(), QProcess::CrashExit);
        } else {
            // Gives a signal sent by mistake time to take effect and lets QProcess notice it;
            // without the wait the state could still read Running.
            QTest::qWait(100);
            QCOMPARE(child->process->state(), QProcess::Running);
        }
        // The first call of the run: sent twice with "api.init" between.
        QCOMPARE(m_service->methods(), QStringList({"api.pid.get", "api.init", "api.pid.get"}));
        // The config kept is the one from the "api.init" reply, with its keys in the same order.
        QVERIFY(serviceConfig().sameOrder(m_service->initConfig()));
    }

    void ownProcessIsNeverEnded()
    {
        // A service loaded as a library reports the pid of the application itself, as
        // loadsTheLibrary() shows, so this reply can occur in normal use.
        m_service->reply("api.pid.get", ScriptedReply::json(pidReply(0, QCoreApplication::applicationPid())));
        QCoro::waitFor(startLocalService(options({m_empty->path()})));
        QCOMPARE(startupErrorText(), StartupError); // and we are still here
    }

    void noServiceListening()
    {
        m_service->stop();
        const qint64 before = lastStartedServiceProgramPid();
        QCoro::waitFor(startLocalService(options({m_empty->path()})));
        // With nobody to answer "api.init", the config stays as empty as init() left it.
        QVERIFY(serviceConfig().isEmpty());
        QCOMPARE(startupErrorText(), StartupError);
        QCOMPARE(lastStartedServiceProgramPid(), before);
    }

    void nothingToStart()
    {
        QCOMPARE(startupErrorText(), QString());
        const qint64 before = lastStartedServiceProgramPid();
        // A folder that does not exist is passed over just like an empty one.
        QCoro::waitFor(startLocalService(options({m_empty->path(), m_dir->filePath("missing")})));
        QCOMPARE(startupErrorText(), StartupError);
        QCOMPARE(lastStartedServiceProgramPid(), before);
    }

    // The program is started, without arguments, from the first folder that has
    // it, with the port to listen on; the error text is set all the same.
    void fallsBackToTheProgram_data()
    {
        QTest::addColumn<QString>("library"); // what lies where the library should be
        QTest::addColumn<bool>("preloaded");  // loaded ahead on a thread of its own
        QTest::newRow("no library") << QString() << false;
        QTest::newRow("library that does not load") << QStringLiteral("garbage") << false;
        // A genuine shared library that lacks the "start" function: loading succeeds and only the
        // lookup fails, unlike the garbage file, which fails at loading.
        QTest::newRow("library without start") << QStringLiteral("/lib/x86_64-linux-gnu/libz.so.1") << false;
        QTest::newRow("preloaded, no library") << QString() << true;
        QTest::newRow("preloaded library that does not load") << QStringLiteral("garbage") << true;
        QTest::newRow("preloaded library without start") << QStringLiteral("/lib/x86_64-linux-gnu/libz.so.1") << true;
    }

    void fallsBackToTheProgram()
    {
        QFETCH(QString, library);
        QFETCH(bool, preloaded);
        QTemporaryDir programDir;
        const QString out = m_dir->filePath("out.txt");
        QFile script(programDir.filePath("moorcell"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script records its argument count, the port and its working directory. It writes to
        // a temporary name and renames it at the end, so once the final file exists its content is
        // complete.
        script.write("#!/bin/sh\nprintf '%s|%s|%s' \"$#\" \"$MOORCELL_PORT\" \"$(pwd)\" > \"$TARNWICK_TEST_OUT.tmp\"\n"
                     "mv \"$TARNWICK_TEST_OUT.tmp\" \"$TARNWICK_TEST_OUT\"\n");
        // Linux refuses to execute a file that is still open for writing, so the script is closed
        // before the start.
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        // Set in this process because the started program inherits its environment.
        qputenv("TARNWICK_TEST_OUT", QFile::encodeName(out));

        QTemporaryDir libraryDir;
        if (library == QLatin1String("garbage")) {
            // The block ends before the start, so the QFile destructor has written the text out by
            // then.
            QFile garbage(libraryDir.filePath("libmoorcell_svc.so"));
            QVERIFY(garbage.open(QIODevice::WriteOnly));
            garbage.write("not a library");
        } else if (!library.isEmpty()) {
            QVERIFY(QFile::copy(library, libraryDir.filePath("libmoorcell_svc.so")));
        }

        const quint16 port = freePort();
        // The program comes last, so the search must carry on past an empty folder and one whose
        // library cannot be used.
        ServiceStartOptions o = options({m_empty->path(), libraryDir.path(), programDir.path()});
        o.baseUrl = urlOf(port);
        const qint64 before = lastStartedServiceProgramPid();
        // The start follows at once without waiting for the preload, so it has to cope with a load
        // that may still be under way on the other thread.
        if (preloaded)
            preloadServiceLibrary(o);
        QCoro::waitFor(startLocalService(o));

        QCOMPARE(startupErrorText(), StartupError);
        QVERIFY(lastStartedServiceProgramPid() > 0);
        QVERIFY(lastStartedServiceProgramPid() != before);
        // The path stays empty even where the library file could be loaded, because its service
        // was never started.
        QCOMPARE(startedServiceLibraryPath(), QString());
        QTRY_VERIFY(QFileInfo::exists(out));
        QFile result(out);
        QVERIFY(result.open(QIODevice::ReadOnly));
        // For port 40123 the text is "0|40123|" followed by the program's folder, which shows that
        // the program runs in its own folder. The canonical path is used because the temporary
        // folder may be reached through a symbolic link.
        QCOMPARE(QString::fromUtf8(result.readAll()),
                 QStringLiteral("0|%1|%2").arg(port).arg(QDir(programDir.path()).canonicalPath()));
        QFile::remove(out);
    }

    // The real program as the fallback: it answers where the application calls.
    void fallbackProgramServes()
    {
        QTemporaryDir programDir;
        QTemporaryDir dataDir;
        QVERIFY(QFile::link(QStringLiteral(MOORCELL_PROGRAM), programDir.filePath("moorcell")));
        qputenv("MOORCELL_DATA_DIR", QFile::encodeName(dataDir.path()));
        const QString url = urlOf(freePort());
        ServiceStartOptions o = options({programDir.path()});
        o.baseUrl = url;
        QCoro::waitFor(startLocalService(o));
        const qint64 pid = lastStartedServiceProgramPid();
        QVERIFY(pid > 0);
        QCOMPARE(startupErrorText(), StartupError);

        AppSettings::setServiceBaseUrl(url);
        // Drops any config left from the start, so the calls below begin a new run with the real
        // service.
        setServiceConfig({});
        Map reply;
        // The start may return before the program listens, so the call is repeated until it gets
        // code 0. The extra parentheses keep the comma expression a single macro argument.
        QTRY_VERIFY_WITH_TIMEOUT((reply = QCoro::waitFor(getServicePid()), ServiceReply::code(reply) == 0), 15000);
        // The process that answers is the very one that was started, with no wrapper process in
        // between.
        QCOMPARE(reply.integer("pid"), pid);

        ::kill(pid_t(pid), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 10000);
        // The environment is shared with the tests that follow, and this data folder is about to
        // be removed.
        qunsetenv("MOORCELL_DATA_DIR");
    }

    // A real service program left running answers "api.pid.get" with its own pid and is ended.
    void endsRealServiceProgram()
    {
        // Declared before the child so that it is destroyed after it: the service is stopped
        // before its data folder is removed.
        QTemporaryDir dataDir;
        quint16 port = 0;
        const auto child = startMoorcell(dataDir.path(), &port);
        QVERIFY2(port > 0, "the service program did not report its port");
        QVERIFY(::mayEndServiceProcess(child->pid()));

        AppSettings::setServiceBaseUrl(urlOf(port));
        ServiceStartOptions o = options({m_empty->path()});
        o.baseUrl = urlOf(port);
        QCoro::waitFor(startLocalService(o));
        QTRY_COMPARE_WITH_TIMEOUT(child->process->state(), QProcess::NotRunning, 10000);
        // The config was fetched from the old service before that was ended, and it is kept
        // although nothing runs any more.
        QVERIFY(!serviceConfig().isEmpty());
    }

    // Kept last: the library's service runs inside this process. As in the
    // application, it is loaded ahead on a thread of its own while nothing
    // waits, but only the start calls its "start" (after ending an old service).
    void loadsTheLibrary()
    {
        QTemporaryDir dataDir;
        qputenv("MOORCELL_DATA_DIR", QFile::encodeName(dataDir.path()));
        const QString url = urlOf(freePort());
        AppSettings::setServiceBaseUrl(url); // nothing listens there yet: "api.pid.get" fails with 101
        const QString library = QStringLiteral(MOORCELL_LIBRARY);
        ServiceStartOptions o;
        // The library lies in the second folder, so the search has to pass over the empty first
        // one.
        o.assetDirs = QStringList{m_empty->path(), QFileInfo(library).absolutePath()};
        o.baseUrl = url;
        const qint64 before = lastStartedServiceProgramPid();

        preloadServiceLibrary(o);
        // The mapping is the only sign that the preload has finished; it proves loading without
        // any call into the service.
        QTRY_VERIFY_WITH_TIMEOUT(mapped(QFileInfo(library).absoluteFilePath()), 15000);
        setServiceConfig({});
        QVERIFY(ServiceReply::code(QCoro::waitFor(getServicePid())) != 0); // loaded, not started
        QCOMPARE(startedServiceLibraryPath(), QString());

        QCoro::waitFor(startLocalService(o));

        QCOMPARE(startedServiceLibraryPath(), QFileInfo(library).absoluteFilePath());
        QCOMPARE(startupErrorText(), QString());
        QCOMPARE(lastStartedServiceProgramPid(), before);
        // The library gets its port through the environment of this process, where the program
        // gets it through that of the child.
        QCOMPARE(qgetenv("MOORCELL_PORT"), QByteArray::number(QUrl(url).port()));

        setServiceConfig({});
        Map reply;
        QTRY_VERIFY_WITH_TIMEOUT((reply = QCoro::waitFor(getServicePid()), ServiceReply::code(reply) == 0), 15000);
        // The service runs inside this process, so it reports the application's own pid. That is
        // why a start must refuse to end that pid.
        QCOMPARE(reply.integer("pid"), QCoreApplication::applicationPid());
        QVERIFY(!serviceConfig().isEmpty());
        // The service is asked to end while its data folder still exists; the folder goes at the
        // end of this scope.
        QCoro::waitFor(exitService());
        qunsetenv("MOORCELL_DATA_DIR");
    }
};

QTEST_GUILESS_MAIN(TestServiceStart)
#include "tst_service_start.moc"
