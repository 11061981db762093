#pragma once

// What the benchmarks measure with: the UI thread's CPU time, the resident
// memory of the process, and an event loop that runs until a condition holds.

#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"

#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <functional>

namespace Bench {

inline double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

inline double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// Runs the event loop until done() holds (checked every millisecond); false
// when timeoutMs passed first.
inline bool runUntil(const std::function<bool()> &done, int timeoutMs = 120000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(1);
    QTimer::singleShot(timeoutMs, &loop, [&] { loop.exit(1); });
    return loop.exec() == 0;
}

// Starts moorcell with its store seeded by `setting`=count and signs in the
// benchmark's user; the session token, or empty (with the reason printed).
inline QString startSeededMoorcell(MoorcellRunner &service, const QString &setting, int count, const char *what,
                                   int startTimeoutMs)
{
    service.setSetting(setting, QString::number(count));
    std::printf("seeding %d %s...\n", count, what);
    std::fflush(stdout);
    if (!service.start(startTimeoutMs)) {
        std::fprintf(stderr, "moorcell did not start: %s\n", qPrintable(service.errorText()));
        return QString();
    }
    const QString token = signInToMoorcell(service, QStringLiteral("bench"), QStringLiteral("Pw-bench-5150"));
    if (token.isEmpty())
        std::fprintf(stderr, "sign-in failed\n");
    return token;
}

} // namespace Bench
