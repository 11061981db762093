#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

// The memory of a process of this machine as Linux counts it
// (/proc/<pid>/status), for tests that bound what a program holds.
namespace ProcessMemory {

// The field of the process's status in KiB: "VmRSS" (resident now) or
// "VmHWM" (the peak resident size); -1 when it cannot be read. pid 0: this
// process.
qint64 kib(qint64 pid, const QByteArray &field);

// Sets the process's peak resident size to its present one (Linux 4.0 on);
// false when refused.
bool resetPeak(qint64 pid);

// Runs work and gives how far the process's peak resident size rose above
// what was resident before it, in KiB; -1 when it cannot be measured.
qint64 peakRiseKiB(qint64 pid, const std::function<void()> &work);

// ASAN_OPTIONS for a program whose memory a test bounds: the test's own,
// with the address sanitizer's quarantine of freed memory off (it keeps up to
// 256 MiB of freed memory resident otherwise), so that the program's resident
// size follows what it holds. Without the sanitizer the value is ignored.
QString asanOptionsForMeasuring();

} // namespace ProcessMemory
