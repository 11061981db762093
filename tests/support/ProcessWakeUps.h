#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <chrono>

// How often the threads of a process of this machine woke, as Linux counts it
// (/proc/<pid>/task/*/status): every voluntary and involuntary context switch
// is a wake-up. For tests and benchmarks that bound what an idle program does.
namespace ProcessWakeUps {

struct Thread
{
    int tid = 0;
    QByteArray name;     // the thread's name ("Name:"), at most 15 characters
    qint64 switches = 0; // since the thread began
};

// The threads of the process now (pid 0: this process); a thread that ends
// while they are read is left out.
QList<Thread> threads(qint64 pid);

// The switches of every thread of the process so far.
qint64 total(qint64 pid);

// The process's wake-ups while the calling thread sleeps for window (its own
// event loop does not run meanwhile).
qint64 during(qint64 pid, std::chrono::milliseconds window);

// Once a second passed with fewer than 2 wake-ups (looked for in at most
// settleSeconds seconds), the process's wake-ups over window; -1 when it
// never became that quiet.
qint64 onceQuiet(qint64 pid, std::chrono::seconds window, int settleSeconds);

} // namespace ProcessWakeUps
