// tarnwick-shot against the real moorcell: signing in with --user and
// --password before the page opens, and the refusals of a bad sign-in.

#include "support/MoorcellHelpers.h"
#include "support/MoorcellRunner.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Runs the tool as a separate process, so a test sees what a shell would: the exit code, the error
// output and the picture file.
class TestE2eShot final : public QObject
{
    Q_OBJECT

private:
    MoorcellRunner m_service;
    QTemporaryDir m_folder;

    struct Run
    {
        // Stays at -1 when the tool times out or crashes, which can match neither of the codes
        // expected below, 0 and 2.
        int exitCode = -1;
        QString errors;
    };

    Run shoot(const QStringList &arguments)
    {
        QProcess tool;
        // Starts from the inherited environment, so the tool keeps its library and program paths.
        // The offscreen platform lets it render without a display.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("TARNWICK_SERVICE_KEY_FILE"), m_service.serviceKeyFile());
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(TARNWICK_SHOT_PROGRAM),
                   QStringList{"--service", m_service.baseUrl(), "--wait-ms", "200", "--size", "800x600"} + arguments);
        Run run;
        // After a minute the tool is killed, and the second wait lets it end before the QProcess
        // is destroyed. The returned run then has no error text.
        if (!tool.waitForFinished(60000)) {
            tool.kill();
            tool.waitForFinished();
            return run;
        }
        // exitCode() means something after a normal exit only, so a crash is reported as -1.
        run.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
        run.errors = QString::fromUtf8(tool.readAllStandardError());
        return run;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        QVERIFY(MoorcellHelpers::signInFresh(m_service));
    }

    void signsInBeforeThePageOpens_data()
    {
        // The expected texts are fragments: a refusal continues with its reason after the colon,
        // so the test looks for them inside the error output.
        QTest::addColumn<QStringList>("signIn");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("signed in") << QStringList{"--user", "boss", "--password", "Pw-boss-4410"} << 0
                                   << "tarnwick-shot: signed in as boss";
        QTest::newRow("wrong password") << QStringList{"--user", "boss", "--password", "wrong-1"} << 2
                                        << "tarnwick-shot: sign-in refused: ";
        QTest::newRow("user without password") << QStringList{"--user", "boss"} << 2
                                               << "tarnwick-shot: --user and --password go together";
    }
    void signsInBeforeThePageOpens()
    {
        QFETCH(QStringList, signIn);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        // Each row writes its own file: "wrong password" becomes "wrong-password.png". A picture
        // from the successful row therefore can't upset the check that a refusal leaves none.
        const QString out = m_folder.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + ".png");
        const Run run = shoot(signIn + QStringList{"--route", "/api", "--out", out});
        // Checked before the exit code, so that a failure prints what the tool said.
        QVERIFY2(run.errors.contains(said), qPrintable(run.errors));
        QCOMPARE(run.exitCode, exitCode);
        if (exitCode != 0) {
            QVERIFY(!QFile::exists(out));
            return;
        }
        const QImage shot(out);
        // Matches the --size given in shoot(). An image that failed to load is null and has size 0
        // by 0, so this covers that case too.
        QCOMPARE(shot.size(), QSize(800, 600));
    }
};

QTEST_MAIN(TestE2eShot)
#include "tst_e2e_shot.moc"
