/*
 * Starts the benchmark's own program again as a child process and reads the load and CPU figures
 * that go with a run. A plain child is a launched one with an empty launcher, so both take the
 * same path: build the argument list, spawn, wait, and throw unless the exit code is 0. Because
 * the parent waits for its child, that child's CPU time then counts among the ended children's.
 */
#include "ChildRuns.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace veltrano::bench {

void runChild(const QStringList &arguments)
{
    runChildUnder({}, arguments);
}

void runChildUnder(const QStringList &launcher, const QStringList &arguments)
{
    // The program's path rather than /proc/self/exe, so that a run under valgrind --trace-children starts its
    // children under valgrind too (there /proc/self/exe is valgrind itself).
    std::vector<std::string> storage;
    for (const QString &a : launcher)
        storage.push_back(a.toStdString());
    storage.push_back(QCoreApplication::applicationFilePath().toStdString());
    for (const QString &a : arguments)
        storage.push_back(a.toStdString());
    // These pointers lead into the strings of storage, which must not change from here until the
    // spawn.
    std::vector<char *> argv;
    argv.reserve(storage.size() + 1);
    for (std::string &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    // The child writes to the same stdout, so text still buffered here would otherwise appear
    // after the child's.
    std::fflush(stdout);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start a child process (" + storage.front() + ")");
    int status = 0;
    // A child ended by a signal fails WIFEXITED and so throws as well.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the run \"" + arguments.join(QLatin1Char(' ')).toStdString() + "\" failed");
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // "1.20 0.85 0.60 2/345 6789" becomes "1.20 0.85 0.60".
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

namespace {

double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

double processCpuSeconds()
{
    return cpuSeconds(RUSAGE_SELF);
}

double endedChildrenCpuSeconds()
{
    return cpuSeconds(RUSAGE_CHILDREN);
}

} // namespace veltrano::bench
