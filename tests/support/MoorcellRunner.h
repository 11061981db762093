#pragma once

#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// Runs the real moorcell program (MOORCELL_PROGRAM) for a test: on a free
// port of 127.0.0.1 with a temporary data folder.
//
//   MoorcellRunner m;
//   QVERIFY(m.start());
//   ... post to m.apiUrl() ...
//
// The destructor stops the program (terminate, then kill when it does not
// end). The program also ends when the test process dies.
class MoorcellRunner
{
public:
    MoorcellRunner();
    ~MoorcellRunner();

    MoorcellRunner(const MoorcellRunner &) = delete;
    MoorcellRunner &operator=(const MoorcellRunner &) = delete;

    // Before start(): an environment variable of the program (for instance
    // MOORCELL_TEST_ECHO=1), a setting stored at start (--set KEY=VALUE), a
    // data folder of the caller's instead of the temporary one.
    void setEnvironmentValue(const QString &name, const QString &value);
    void setSetting(const QString &key, const QString &value);
    void setDataDir(const QString &dir);
    // Before start(): further program arguments (for instance --key-file FILE).
    void addArguments(const QStringList &arguments);

    // Starts the program and waits (at most timeoutMs) for the line that names
    // its port. False, with errorText() set, when it did not come up (at once
    // when the program ends). The default is generous: a sanitizer build on a
    // loaded machine may take long to set up. May be called again after
    // stop(): the same data folder is used.
    bool start(int timeoutMs = 60000);
    // Terminates the program and waits for it; kills it when it does not end.
    void stop();
    // Kills the program at once (SIGKILL: nothing of it runs any more) and
    // waits for it.
    void kill();
    // Waits for the program to end by itself (after "api.exit").
    bool waitForExit(int timeoutMs = 10000);
    bool isRunning() const;

    quint16 port() const { return m_port; }
    QString baseUrl() const;     // "http://127.0.0.1:PORT"
    QUrl apiUrl() const;         // baseUrl() + "/api_v1"
    QString dataDir() const;
    // The service key file the program uses: TARNWICK_SERVICE_KEY_FILE when the
    // caller (or the test's environment) set it, otherwise service.key in the
    // data folder, so that a test never touches the user's own key. (A
    // --key-file given with addArguments wins in the program; not seen here.)
    QString serviceKeyFile() const;
    qint64 pid() const; // of the last start, also after the program ended
    int exitCode() const;
    QProcess::ExitStatus exitStatus() const;
    QString errorText() const { return m_errorText; }

private:
    std::unique_ptr<QTemporaryDir> m_tempDir;
    QString m_dataDir;
    QProcessEnvironment m_environment;
    QStringList m_settingArguments;
    QStringList m_extraArguments;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    qint64 m_pid = 0;
    QString m_errorText;
};
