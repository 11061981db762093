#include "service/ServiceStarter.h"

#include "service/AppSettings.h"
#include "service/Completion.h"
#include "service/ServiceReply.h"
#include "service/SystemApi.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QList>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <memory>
#include <utility>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// How long the start waits for an ended service to let go of its port.
constexpr int EndedServiceWaitMs = 3000;

QString &errorTextSlot()
{
    static QString text;
    return text;
}

qint64 &programPidSlot()
{
    static qint64 pid = 0;
    return pid;
}

QString &libraryPathSlot()
{
    static QString path;
    return path;
}

// Whether a start is announced or under way, and who waits for its end.
bool s_starting = false;

QList<Signal> &startWaiters()
{
    static QList<Signal> waiters;
    return waiters;
}

void finishStart()
{
    s_starting = false;
    const QList<Signal> waiters = std::exchange(startWaiters(), {});
    for (Signal waiter : waiters)
        waiter.set();
}

// Marks the start finished however startLocalService leaves.
struct StartFinisher
{
    StartFinisher() { s_starting = true; }
    ~StartFinisher() { finishStart(); }
    StartFinisher(const StartFinisher &) = delete;
    StartFinisher &operator=(const StartFinisher &) = delete;
};

QString procPath(qint64 pid, const char *entry = nullptr)
{
    QString path = QStringLiteral("/proc/") + QString::number(pid);
    if (entry)
        path += QLatin1Char('/') + QLatin1String(entry);
    return path;
}

// The executable of a process, without the mark the kernel adds when the file was replaced.
QString executableOf(qint64 pid)
{
    const QByteArray link = QFile::encodeName(procPath(pid, "exe"));
    char buffer[4096];
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    QString path = QFile::decodeName(QByteArray(buffer, int(n)));
    const QLatin1String deleted(" (deleted)");
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    return path;
}

bool mayEnd(qint64 pid, const QString &programName)
{
    if (pid <= 0 || pid == qint64(::getpid()))
        return false;
    struct stat info;
    if (::stat(QFile::encodeName(procPath(pid)).constData(), &info) != 0 || info.st_uid != ::getuid())
        return false;
    const QString exe = executableOf(pid);
    if (exe.isEmpty())
        return false;
    const QString name = QFileInfo(exe).fileName();
    const QStringList allowed{programName, QStringLiteral("moorcell"),
                              QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                              QStringLiteral("tarnwick")};
    return allowed.contains(name);
}

QCoro::Task<void> waitForProcessEnd(qint64 pid, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!processGone(pid) && clock.elapsed() < timeoutMs)
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
}

using StartFunction = void (*)();

// The service library as found in the asset folders, loaded, with its "start".
struct LoadedLibrary
{
    QString path;
    StartFunction start = nullptr;
};

// The service library and the libraries it needs resolve their symbols among
// themselves first: binding their many symbols against every library of the
// application first took the larger part of the load. Not when a library
// interposes on the C library's functions, as AddressSanitizer's runtime (which
// refuses such a load) and the libraries that valgrind, heaptrack or another
// allocator preload do: the service's libraries would call past it.
QLibrary::LoadHints serviceLibraryLoadHints()
{
#if defined(__SANITIZE_ADDRESS__)
    return {};
#else
    return qEnvironmentVariableIsEmpty("LD_PRELOAD") ? QLibrary::DeepBindHint : QLibrary::LoadHints{};
#endif
}

// The first library of the name in the folders that loads and exports "start".
// The library stays loaded for the rest of the run: the service runs from it.
LoadedLibrary loadLibrary(const QStringList &assetDirs, const QString &baseName)
{
    const QString fileName = QStringLiteral("lib") + baseName + QStringLiteral(".so");
    for (const QString &dir : assetDirs) {
        const QString path = QFileInfo(QDir(dir), fileName).absoluteFilePath();
        if (!QFileInfo(path).isFile())
            continue;
        QLibrary library(path);
        library.setLoadHints(serviceLibraryLoadHints());
        if (!library.load())
            continue;
        if (const auto start = reinterpret_cast<StartFunction>(library.resolve("start")))
            return {path, start};
    }
    return {};
}

// A load of the service library on a thread of its own, made while the
// window is set up (loading the library and the libraries it needs is the
// longest single step of the start). The thread only loads: "start" is
// called by the start, on the UI thread, after an old service has gone.
struct Preload
{
    QStringList assetDirs;
    QString baseName;
    LoadedLibrary library; // written by the thread; read once finished is set
    Signal finished;
};

std::shared_ptr<Preload> &preloadSlot()
{
    static std::shared_ptr<Preload> preload;
    return preload;
}

// The preload of the library the options name, taken (a preload serves one start).
std::shared_ptr<Preload> takePreload(const ServiceStartOptions &options)
{
    std::shared_ptr<Preload> preload = std::exchange(preloadSlot(), {});
    if (preload && preload->assetDirs == options.assetDirs && preload->baseName == options.libraryBaseName)
        return preload;
    return {};
}

QCoro::Task<LoadedLibrary> serviceLibrary(ServiceStartOptions options)
{
    if (const std::shared_ptr<Preload> preload = takePreload(options)) {
        Signal finished = preload->finished;
        co_await finished;
        co_return preload->library;
    }
    co_return loadLibrary(options.assetDirs, options.libraryBaseName);
}

void startProgram(const ServiceStartOptions &options)
{
    for (const QString &dir : options.assetDirs) {
        const QFileInfo program(QDir(dir), options.programName);
        if (!program.isFile())
            continue;
        QProcess process;
        process.setProgram(program.absoluteFilePath());
        process.setArguments({});
        process.setWorkingDirectory(program.absolutePath());
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        qint64 pid = 0;
        if (process.startDetached(&pid))
            programPidSlot() = pid;
        return; // a failure to start is not reported beyond the start-up error text
    }
}

} // namespace

void preloadServiceLibrary(const ServiceStartOptions &options)
{
    if (preloadSlot())
        return;
    auto preload = std::make_shared<Preload>();
    preload->assetDirs = options.assetDirs;
    preload->baseName = options.libraryBaseName;
    preloadSlot() = preload;
    QThread *thread = QThread::create([preload] { preload->library = loadLibrary(preload->assetDirs, preload->baseName); });
    QObject::connect(thread, &QThread::finished, QCoreApplication::instance(), [preload, thread] {
        preload->finished.set();
        thread->deleteLater();
    });
    // An application that quits at once lets the load finish first.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, thread, [thread] { thread->wait(); });
    thread->start();
}

ServiceStartOptions defaultServiceStartOptions()
{
    ServiceStartOptions options;
    options.assetDirs = AppSettings::serviceAssetDirs();
    options.baseUrl = AppSettings::serviceBaseUrl();
    return options;
}

QCoro::Task<void> startLocalService(ServiceStartOptions options)
{
    const StartFinisher finisher;
    const Map reply = co_await getServicePid();
    if (ServiceReply::code(reply) == 0) {
        const qint64 pid = reply.integer(QStringLiteral("pid"));
        if (mayEnd(pid, options.programName) && ::kill(pid_t(pid), SIGTERM) == 0) {
            // Our service binds the same port: give the old one time to let go of it.
            co_await waitForProcessEnd(pid, EndedServiceWaitMs);
        }
    }

    const QString baseUrl = options.baseUrl.isEmpty() ? AppSettings::serviceBaseUrl() : options.baseUrl;
    const int port = QUrl(baseUrl).port();
    if (port > 0)
        qputenv("MOORCELL_PORT", QByteArray::number(port));

    const LoadedLibrary library = co_await serviceLibrary(options);
    if (library.start) {
        library.start();
        libraryPathSlot() = library.path;
        co_return;
    }
    startProgram(options);
    setStartupErrorText(QStringLiteral("启动异常，请联系客服。"));
}

void announceLocalServiceStart()
{
    s_starting = true;
}

bool isLocalServiceStarting()
{
    return s_starting;
}

QCoro::Task<void> localServiceStarted()
{
    if (!s_starting)
        co_return;
    Signal started;
    startWaiters().append(started);
    co_await started;
}

const QString &startupErrorText()
{
    return errorTextSlot();
}

void setStartupErrorText(const QString &text)
{
    errorTextSlot() = text;
}

bool processGone(qint64 pid)
{
    QFile stat(procPath(pid, "stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return true;
    const char state = line.at(close + 2);
    return state == 'Z' || state == 'X';
}

bool mayEndServiceProcess(qint64 pid)
{
    return mayEnd(pid, QStringLiteral("moorcell"));
}

qint64 lastStartedServiceProgramPid()
{
    return programPidSlot();
}

QString startedServiceLibraryPath()
{
    return libraryPathSlot();
}
