#pragma once

#include <QString>
#include <QStringList>

namespace veltrano::bench {

// Runs this program again (its own path; needs the application object) with the arguments and waits for it;
// throws std::runtime_error when it cannot start or does not exit with 0. Each measured run is a fresh process,
// so that its peak memory is its own.
void runChild(const QStringList &arguments);
// The same under another program that starts it, e.g. { "valgrind", "--tool=callgrind" } (found on PATH).
void runChildUnder(const QStringList &launcher, const QStringList &arguments);

// The load averages of /proc/loadavg ("1.20 0.85 0.60"), "?" when it cannot be read: figures taken while the
// machine is busy with other work are only comparable with figures taken under a similar load.
QString loadAverage();

// User and system time of this process so far, all its threads (the embedded database engine's included).
double processCpuSeconds();

// User and system time of the child processes that have ended and been waited for: the stand-in platform once
// it has stopped, over its whole life.
double endedChildrenCpuSeconds();

} // namespace veltrano::bench
