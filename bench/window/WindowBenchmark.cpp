// What the window's thread sees while a large manual cycle pours entries into the service log: the real window
// (offscreen platform), its host and engine, one manual cycle over a generated database of pending additions
// against the stand-in platform answering at once. Run by hand:
//
//   veltrano-bench-window [--sizes 1000,10000] [--rounds 1] [--work-dir DIR]
//
// Each size gets its own database, generated in a child process; each measured run is a fresh child process on
// a fresh copy of it, so its peak memory (VmHWM) is its own. The database is opened with the embedded engine,
// inside the window's process.
#include "BenchDatabase.h"
#include "BenchOptions.h"
#include "ChildRuns.h"
#include "RunResult.h"
#include "WindowRun.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

using namespace veltrano::bench;

namespace {

const char *usage = "usage: veltrano-bench-window [--sizes N[,N...]] [--rounds R] [--work-dir DIR]\n";

// What the window is aimed at, at the largest size.
constexpr double largestStallAimMs = 50.0;
// Both aims are inclusive and only mark rows of the final table; missing them does not change the
// exit code.
constexpr double p99AimMs = 16.0;

// What the final table needs of one size. The whole result of one round is kept, so the figures in
// a row belong together and are not picked from different rounds.
struct SizeFigures {
    int additions = 0;
    RunResult worst; // the round with the largest stall
};

// Generates the master database of one size, runs the window on a copy of it once per round, and
// returns the round with the largest stall. Throws when the copy cannot be made, which ends the
// benchmark in parentMain.
SizeFigures benchmarkSize(const QString &root, int additions, const CommonOptions &options)
{
    const QDir folder(QDir(root).filePath(QStringLiteral("size-%1").arg(additions)));
    QDir().mkpath(folder.path());
    const QString master = folder.filePath(QStringLiteral("master.fdb"));
    const QString run = folder.filePath(QStringLiteral("run.fdb"));
    // The master is made once per size and only copied afterwards, so every round starts from the
    // same pending additions.
    runChild({ QStringLiteral("--child"), QStringLiteral("prepare"), QStringLiteral("--database"), master,
        QStringLiteral("--additions"), QString::number(additions) });
    std::printf("%d pending additions, 5 titles each\n", additions);

    SizeFigures figures;
    figures.additions = additions;
    for (int round = 1; round <= options.rounds; ++round) {
        const QString loadBefore = loadAverage();
        // QFile::copy does not overwrite, so the copy of the round before has to go first. A cycle
        // also writes to its database, and a used copy would have its additions already written
        // back.
        QFile::remove(run);
        // Removes the home folder and key file of the round before, so that no settings or logs
        // carry over.
        QDir(folder.filePath(QStringLiteral("window"))).removeRecursively();
        if (!QFile::copy(master, run))
            throw std::runtime_error("cannot copy the master database");
        const QString resultPath = folder.filePath(QStringLiteral("window.result"));
        runChild({ QStringLiteral("--child"), QStringLiteral("window"), QStringLiteral("--database"), run,
            QStringLiteral("--folder"), folder.filePath(QStringLiteral("window")), QStringLiteral("--result"),
            resultPath });
        // The child hands its figures over through this file, under the names that runWindowCycle
        // sets.
        const RunResult result = RunResult::load(resultPath);
        const double seconds = result.number(QStringLiteral("seconds"));
        std::printf("  round %d (load average %s -> %s): cycle %.2f s, %lld written back; the window's thread: %lld "
                    "ticks, late by %.1f ms at most, %.1f ms at the 99th percentile, %.1f ms at the median; service "
                    "log %lld entries (%.0f entries/s), all shown in order; peak %.1f MB (%.1f MB before the window)\n",
            round, qPrintable(loadBefore), qPrintable(loadAverage()), seconds,
            result.integer(QStringLiteral("written_back")), result.integer(QStringLiteral("ticks")),
            result.number(QStringLiteral("largest_ms")), result.number(QStringLiteral("p99_ms")),
            result.number(QStringLiteral("p50_ms")), result.integer(QStringLiteral("entries")),
            double(result.integer(QStringLiteral("entries"))) / seconds,
            megabytes(result.integer(QStringLiteral("hwm_kb"))),
            megabytes(result.integer(QStringLiteral("hwm_before_kb"))));
        // The first round is taken without a comparison, since `worst` holds no figures yet. With
        // stalls of 12, 30 and 30 ms the second round is kept: an equal one does not replace it.
        if (round == 1
            || result.number(QStringLiteral("largest_ms")) > figures.worst.number(QStringLiteral("largest_ms")))
            figures.worst = result;
    }
    // Done before the next size begins, so the databases of different sizes do not add up on the
    // disk.
    QDir(folder.path()).removeRecursively();
    return figures;
}

// The role without --child: reads the options, measures each size in turn and prints the table.
// Returns 2 for bad options and 1 when the folder or a run fails.
int parentMain(const QStringList &arguments)
{
    CommonOptions options;
    try {
        readOptions(
            arguments, [&](const QString &option, const QString &value) { return options.take(option, value); });
    } catch (const std::invalid_argument &e) {
        std::fprintf(stderr, "veltrano-bench-window: %s\n%s", e.what(), usage);
        return 2;
    }

    // Qt replaces the X's with characters that make the name unique and deletes the folder when
    // `root` goes out of scope, so an early return after a failed run cleans up too.
    QTemporaryDir root(QDir(options.workDir).filePath(QStringLiteral("veltrano-bench-window-XXXXXX")));
    if (!root.isValid()) {
        std::fprintf(stderr, "veltrano-bench-window: cannot make a folder in %s\n", qPrintable(options.workDir));
        return 1;
    }
    std::printf("manual cycle through the window (platform %s), embedded engine, stand-in answering at once; "
                "lateness of a 5 ms timer on the window's thread; %d round(s) per size, the worst counts; load "
                "average %s\n",
        qgetenv("QT_QPA_PLATFORM").constData(), options.rounds, qPrintable(loadAverage()));

    QList<SizeFigures> all;
    // A failure at one size leaves out the table, even for sizes already measured; their round
    // lines have been printed by then.
    try {
        for (int size : options.sizes)
            all << benchmarkSize(root.path(), size, options);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "veltrano-bench-window: %s\n", e.what());
        return 1;
    }

    std::printf("\n%10s %12s %12s %12s %10s\n", "additions", "largest ms", "p99 ms", "entries/s", "peak MB");
    for (const SizeFigures &f : all) {
        const double largest = f.worst.number(QStringLiteral("largest_ms"));
        const double p99 = f.worst.number(QStringLiteral("p99_ms"));
        // A row is marked when either figure is above its aim: 50.0 and 16.0 ms pass, 40 and 17 ms
        // do not. The rate is entries over seconds, so 10000 entries in 4 s show as 2500.
        std::printf("%10d %12.1f %12.1f %12.0f %10.1f%s\n", f.additions, largest, p99,
            double(f.worst.integer(QStringLiteral("entries"))) / f.worst.number(QStringLiteral("seconds")),
            megabytes(f.worst.integer(QStringLiteral("hwm_kb"))),
            largest <= largestStallAimMs && p99 <= p99AimMs ? "" : "   (above 50 ms largest or 16 ms p99)");
    }
    std::printf("largest / p99: how late the window's 5 ms timer fired, the worst round; entries/s: service-log "
                "entries over the cycle's time; peak MB: the window's process, the embedded engine included\n");
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    return 0;
}

// The role of a child process: generates a database or performs one measured run. Errors leave as
// exceptions, which main turns into a message and exit code 1.
int childMain(const QStringList &arguments)
{
    QString kind;
    QString database;
    QString folder;
    QString result;
    int additions = 0;
    // Arguments are read as pairs of name and value from index 1, after the program's name;
    // --child is itself the first pair. A last name without a value and unknown names are passed
    // over.
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString &option = arguments.at(i);
        const QString &value = arguments.at(i + 1);
        if (option == QLatin1String("--child"))
            kind = value;
        else if (option == QLatin1String("--database"))
            database = value;
        else if (option == QLatin1String("--folder"))
            folder = value;
        else if (option == QLatin1String("--result"))
            result = value;
        else if (option == QLatin1String("--additions"))
            additions = value.toInt();
    }
    // "prepare" uses only the database and the number of additions; "window" uses the folder, the
    // database and the result path.
    if (kind == QLatin1String("prepare"))
        createBenchDatabase(database, BenchDatabaseShape::forAdditions(additions));
    else if (kind == QLatin1String("window"))
        runWindowCycle(folder, database, result);
    else
        throw std::invalid_argument("unknown child run " + kind.toStdString());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The window needs no display: it draws offscreen unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt chooses its platform plugin while this object is constructed, so the variable has to be
    // set before it.
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // One executable serves both roles; --child counts only as the first argument.
    if (arguments.size() > 1 && arguments.at(1) == QLatin1String("--child")) {
        try {
            return childMain(arguments);
        } catch (const std::exception &e) {
            // value(2) gives an empty string when --child stands alone, where at(2) would be out
            // of range.
            std::fprintf(stderr, "veltrano-bench-window (%s run): %s\n", qPrintable(arguments.value(2)), e.what());
            return 1;
        }
    }
    return parentMain(arguments);
}
