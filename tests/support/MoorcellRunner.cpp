/*
 * Runs the service program as a child process and learns its port from the first line it prints.
 * Setters collect environment, settings and arguments, which start() turns into a process; the
 * URLs are only meaningful after it returned true. The data folder, the key file path and the
 * arguments outlive a stop, so a second start() continues with the same data. The ended process
 * object is kept too, so its exit code can still be read until the next start.
 */
#include "support/MoorcellRunner.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#ifdef Q_OS_LINUX
#include <signal.h>
#include <sys/prctl.h>
#endif

MoorcellRunner::MoorcellRunner()
    : m_environment(QProcessEnvironment::systemEnvironment())
{
    // The program's own options decide port and data folder; nothing of the
    // test's environment may point it elsewhere.
    m_environment.remove(QStringLiteral("MOORCELL_PORT"));
    m_environment.remove(QStringLiteral("MOORCELL_DATA_DIR"));
}

MoorcellRunner::~MoorcellRunner()
{
    stop();
}

void MoorcellRunner::setEnvironmentValue(const QString &name, const QString &value)
{
    m_environment.insert(name, value);
}

// Settings add up in call order as argument pairs: key "a" with value "1" appends "--set" and
// "a=1".
void MoorcellRunner::setSetting(const QString &key, const QString &value)
{
    m_settingArguments << QStringLiteral("--set") << key + QLatin1Char('=') + value;
}

void MoorcellRunner::setDataDir(const QString &dir)
{
    m_dataDir = dir;
}

void MoorcellRunner::addArguments(const QStringList &arguments)
{
    m_extraArguments += arguments;
}

QString MoorcellRunner::dataDir() const
{
    return m_dataDir;
}

// Empty while neither the variable nor a data folder is set, which is the case before the first
// start() with a temporary folder.
QString MoorcellRunner::serviceKeyFile() const
{
    const QString set = m_environment.value(QStringLiteral("TARNWICK_SERVICE_KEY_FILE"));
    if (!set.isEmpty() || m_dataDir.isEmpty())
        return set;
    return m_dataDir + QStringLiteral("/service.key");
}

bool MoorcellRunner::start(int timeoutMs)
{
    stop();
    m_errorText.clear();
    m_port = 0;
    m_pid = 0;
    // Only the first start without a folder makes a temporary one; m_dataDir then holds its path,
    // so later starts skip this.
    if (m_dataDir.isEmpty()) {
        m_tempDir = std::make_unique<QTemporaryDir>();
        if (!m_tempDir->isValid()) {
            m_errorText = QStringLiteral("no temporary folder: ") + m_tempDir->errorString();
            return false;
        }
        m_dataDir = m_tempDir->path();
    }

    // Handed over through the environment so that the program and serviceKeyFile() name the same
    // file. The value stays in m_environment for later starts.
    if (m_environment.value(QStringLiteral("TARNWICK_SERVICE_KEY_FILE")).isEmpty())
        m_environment.insert(QStringLiteral("TARNWICK_SERVICE_KEY_FILE"), serviceKeyFile());

    m_process = std::make_unique<QProcess>();
    m_process->setProgram(QStringLiteral(MOORCELL_PROGRAM));
    // Port 0 lets the system pick a free port, so several runners can be up at once; the real
    // number comes from the program's output.
    m_process->setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"),
                                        m_dataDir}
                            + m_settingArguments + m_extraArguments);
    m_process->setProcessEnvironment(m_environment);
    // The program's complaints show up in the test output.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setReadChannel(QProcess::StandardOutput);
#ifdef Q_OS_LINUX
    // A test that crashes must not leave the program behind.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    m_process->start();
    if (!m_process->waitForStarted(timeoutMs)) {
        m_errorText = QStringLiteral("moorcell did not start: ") + m_process->errorString();
        m_process.reset();
        return false;
    }

    m_pid = m_process->processId();

    const QDeadlineTimer deadline(timeoutMs);
    // One wake-up may bring only part of a line, so this waits again with the time that is left
    // until a full line is there, the time is up or the program has ended.
    while (!m_process->canReadLine()) {
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0 || m_process->state() != QProcess::Running)
            break;
        m_process->waitForReadyRead(int(remaining));
    }
    // Asked once more because a program that ended may still have left a complete line to read.
    if (!m_process->canReadLine()) {
        m_errorText = QStringLiteral("moorcell did not name its port");
        stop();
        return false;
    }
    const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
    static const QRegularExpression pattern(QStringLiteral("^moorcell listening on 127\\.0\\.0\\.1:(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(line);
    const uint port = match.hasMatch() ? match.captured(1).toUInt() : 0;
    if (port == 0 || port > 65535) {
        m_errorText = QStringLiteral("unexpected first line: ") + line;
        stop();
        return false;
    }
    m_port = quint16(port);
    return true;
}

// Allows 5 s for a normal end and another 5 s after the kill. m_process is not reset, as
// exitCode() and exitStatus() read from it. Harmless when nothing was started or the program has
// already ended.
void MoorcellRunner::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
}

void MoorcellRunner::kill()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    m_process->kill();
    m_process->waitForFinished(5000);
}

bool MoorcellRunner::waitForExit(int timeoutMs)
{
    if (!m_process)
        return true;
    // Needed because waitForFinished() returns false for a process that has already ended, which
    // would look like a timeout.
    if (m_process->state() == QProcess::NotRunning)
        return true;
    return m_process->waitForFinished(timeoutMs);
}

bool MoorcellRunner::isRunning() const
{
    // A process that is still starting counts as running.
    return m_process && m_process->state() != QProcess::NotRunning;
}

QString MoorcellRunner::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QUrl MoorcellRunner::apiUrl() const
{
    return QUrl(baseUrl() + QStringLiteral("/api_v1"));
}

qint64 MoorcellRunner::pid() const
{
    return m_pid;
}

int MoorcellRunner::exitCode() const
{
    // -1 stands for no process: before the first start, or after one that failed to launch.
    return m_process ? m_process->exitCode() : -1;
}

QProcess::ExitStatus MoorcellRunner::exitStatus() const
{
    return m_process ? m_process->exitStatus() : QProcess::CrashExit;
}
