/*
 * Reads memory figures from the process's files under /proc and measures by how much a piece of
 * work raises the peak.
 */
#include "support/ProcessMemory.h"

#include <QFile>

namespace ProcessMemory {

namespace {

QString procFile(qint64 pid, const char *name)
{
    return pid == 0 ? QStringLiteral("/proc/self/%1").arg(QLatin1String(name))
                    : QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name));
}

} // namespace

qint64 kib(qint64 pid, const QByteArray &field)
{
    QFile status(procFile(pid, "status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The colon keeps a field from matching a longer name. "VmRSS:    1234 kB" leaves "1234
        // kB" after the cut and trim, and so 1234.
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

bool resetPeak(qint64 pid)
{
    QFile clearRefs(procFile(pid, "clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

qint64 peakRiseKiB(qint64 pid, const std::function<void()> &work)
{
    if (!resetPeak(pid))
        return -1;
    // Read after the reset and before the work, so an earlier peak does not count: 50000 before
    // and a peak of 58000 give 8000.
    const qint64 before = kib(pid, "VmRSS");
    work();
    const qint64 peak = kib(pid, "VmHWM");
    return before < 0 || peak < 0 ? -1 : peak - before;
}

QString asanOptionsForMeasuring()
{
    const QString own = qEnvironmentVariable("ASAN_OPTIONS");
    // Joined with a colon: "detect_leaks=0" becomes "detect_leaks=0:quarantine_size_mb=0".
    return (own.isEmpty() ? QString() : own + QLatin1Char(':')) + QStringLiteral("quarantine_size_mb=0");
}

} // namespace ProcessMemory
