/*
 * Adds up the context switches of a process's threads from /proc and compares the sums before and
 * after a sleep. The measurements build on each other: a reading per thread, a total, a difference
 * over a window, and a difference taken only after a quiet second.
 */
#include "support/ProcessWakeUps.h"

#include <QDir>
#include <QFile>

#include <thread>

namespace ProcessWakeUps {

QList<Thread> threads(qint64 pid)
{
    QList<Thread> found;
    const QDir tasks(pid == 0 ? QStringLiteral("/proc/self/task") : QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue; // the thread ended meanwhile
        Thread thread;
        thread.tid = task.toInt();
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                thread.name = line.mid(5).trimmed();
            else if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                thread.switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        found.append(thread);
    }
    return found;
}

qint64 total(qint64 pid)
{
    qint64 sum = 0;
    for (const Thread &thread : threads(pid))
        sum += thread.switches;
    return sum;
}

qint64 during(qint64 pid, std::chrono::milliseconds window)
{
    const qint64 before = total(pid);
    std::this_thread::sleep_for(window);
    // A thread that began during the window counts with all its switches.
    return total(pid) - before;
}

qint64 onceQuiet(qint64 pid, std::chrono::seconds window, int settleSeconds)
{
    using namespace std::chrono_literals;
    // With settleSeconds 3, up to three one-second windows are tried; if the third still has 2 or
    // more wake-ups, the result is -1. The quiet second itself is not part of the final count.
    for (int settling = 0; during(pid, 1s) >= 2;) {
        if (++settling >= settleSeconds)
            return -1;
    }
    return during(pid, window);
}

} // namespace ProcessWakeUps
