// Additions per second and peak memory of one manual processing cycle over a database of pending additions,
// beside a plain loop that sends the same requests and runs the same statements without the cycle's own work.
// Run by hand:
//
//   veltrano-bench-cycle [--sizes 1000,10000] [--journal null|file|none] [--rounds 3] [--work-dir DIR]
//                        [--program-dir DIR] [--server HOST] [--latency-ms N] [--plain-records durable|none]
//                        [--plain-archive files|none] [--scheme http|https] [--log none|real]
//                        [--instructions on|off] [--profiles DIR]
//
// --work-dir holds the databases and, unless --program-dir names another place, the program's folder where the
// cycle writes its archive files (Integracao).
// Each database size gets its own master database. Every run (the cycle and the plain loop, taking turns at going
// first round by round) is a fresh child process of this program on a fresh copy of that master, with a fresh
// stand-in platform; the child reports its time and its peak resident memory (VmHWM) through a result file.
// With --server every measured run reaches its copy through the Firebird server on HOST instead of the embedded
// engine, as an installation does; the password comes from the environment (see DatabaseAccess).
#include "BenchOptions.h"
#include "BenchRuns.h"
#include "ChildRuns.h"
#include "DatabaseAccess.h"
#include "InstructionCount.h"
#include "JournalBodies.h"
#include "RunResult.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

using namespace veltrano::bench;

namespace {

// Filled once by parentMain and never seen by a child: measuredRun writes the parts a child needs
// as arguments and childMain reads them back into its own RunConditions and DatabaseAccess. A new
// run condition therefore has to be added in all three places.
struct Options {
    CommonOptions common;
    RunConditions conditions;
    bool instructions = false; // also one cycle and one plain loop per size under callgrind
    QString programDir; // empty: inside the run folder
    QString profilesDir; // where the callgrind profiles are kept (empty: removed)
    DatabaseAccess database; // the same for every measured run, so that the cycle and the loop compare alike
};

// Printed after a wrong option or value, not after a failed database check, whose message stands
// alone.
const char *usage = "usage: veltrano-bench-cycle [--sizes N[,N...]] [--journal null|file|none] [--rounds R]\n"
                    "                            [--work-dir DIR] [--program-dir DIR] [--server HOST]\n"
                    "                            [--latency-ms N] [--plain-records durable|none]\n"
                    "                            [--plain-archive files|none] [--scheme http|https]\n"
                    "                            [--log none|real] [--instructions on|off]\n"
                    "                            [--profiles DIR]\n"
                    "with --server the database password comes from VELTRANO_DBPASSWORD or VELTRANO_TEST_FB_PASSWORD\n";

// These words serve as both the accepted values of --journal and the argument handed to a child,
// so parseJournal(journalName(mode)) gives back the same mode.
QString journalName(JournalMode mode)
{
    switch (mode) {
    case JournalMode::File:
        return QStringLiteral("file");
    case JournalMode::DevNull:
        return QStringLiteral("null");
    case JournalMode::None:
        break;
    }
    // JournalMode::None leaves the switch to end here, so the function returns a name on every
    // path without a default case.
    return QStringLiteral("none");
}

// True for the value `yes`, false for `no`; std::invalid_argument for anything else.
bool parseChoice(const QString &option, const QString &value, const char *yes, const char *no)
{
    // The comparison is exact and case-sensitive: `--scheme HTTPS` throws with "--scheme takes
    // https or http" instead of silently meaning http.
    if (value != QLatin1String(yes) && value != QLatin1String(no))
        throw std::invalid_argument(option.toStdString() + " takes " + yes + " or " + no);
    return value == QLatin1String(yes);
}

JournalMode parseJournal(const QString &name)
{
    // Looks the name up through journalName, so the spellings live in one place; a mode added to
    // the enum has to join this list too, or its name is refused.
    for (JournalMode mode : { JournalMode::File, JournalMode::DevNull, JournalMode::None }) {
        if (journalName(mode) == name)
            return mode;
    }
    throw std::invalid_argument("--journal takes null, file or none");
}

// A fresh copy of the master for the next run, handed to the server when the runs go through one.
void copyMaster(const RunFolder &folder, const DatabaseAccess &database)
{
    // QFile::copy does not overwrite, so the copy used by the previous run has to go first. The
    // result of the removal is not looked at: a file that stays makes the copy below fail, and
    // that throws.
    QFile::remove(folder.runDatabase());
    if (!QFile::copy(folder.masterDatabase(), folder.runDatabase()))
        throw std::runtime_error("cannot copy the master database");
    // Comes after the copy because the file is made anew each time, so what was done for the
    // previous copy does not carry over.
    database.handOverDatabase(folder.runDatabase());
}

// The arguments of a measured run: every one gets the same database access.
QStringList measuredRun(const char *kind, const RunFolder &folder, const Options &options)
{
    // `--child` has to stay first and the kind second: main() picks the child role by argument 1
    // and names the run in its error message by argument 2. All that follows is option and value
    // in pairs, as childMain reads them two at a time.
    QStringList arguments { QStringLiteral("--child"), QString::fromLatin1(kind), QStringLiteral("--folder"),
        folder.path };
    // Without a server the pair is left out and the child keeps its default DatabaseAccess. Just
    // the host goes on the command line, not the password.
    if (options.database.throughServer())
        arguments << QStringLiteral("--server") << options.database.server;
    // childMain compares each two-way value with one word and takes anything else as the other
    // choice: "durable" gives true, "none" gives false. A spelling changed here alone would not
    // fail there but quietly turn the condition off.
    arguments << QStringLiteral("--journal") << journalName(options.conditions.journal)
              << QStringLiteral("--latency-ms") << QString::number(options.conditions.latencyMs)
              << QStringLiteral("--plain-records")
              << (options.conditions.plainRecords ? QStringLiteral("durable") : QStringLiteral("none"))
              << QStringLiteral("--plain-archive")
              << (options.conditions.plainArchive ? QStringLiteral("files") : QStringLiteral("none"))
              << QStringLiteral("--scheme")
              << (options.conditions.https ? QStringLiteral("https") : QStringLiteral("http"))
              << QStringLiteral("--log")
              << (options.conditions.realLog ? QStringLiteral("real") : QStringLiteral("none"));
    return arguments;
}

// Both runs must have sent the same bytes, in the same order: the loop is then a fair yardstick.
void compareJournals(const RunFolder &folder, int additions)
{
    // Both lists of bodies are loaded into this parent process, so their size does not touch the
    // peak memory reported by the children.
    for (const QString &resource :
        { QStringLiteral("auth/login"), QStringLiteral("merchant"), QStringLiteral("titles/add") }) {
        const QList<QByteArray> cycle = journalBodies(folder.journalFile("cycle"), resource);
        const QList<QByteArray> plain = journalBodies(folder.journalFile("plain"), resource);
        // List equality covers the count, the order and the bytes. A mismatch throws up to
        // parentMain, which ends the whole benchmark with exit code 1.
        if (cycle != plain)
            throw std::runtime_error(
                "the cycle and the plain loop sent different " + resource.toStdString() + " requests");
        // Checking the cycle's count is enough, since the two lists are already known to be equal.
        // With 1000 additions there must be 1000 merchant and 1000 titles/add requests; logins are
        // not tied to the number of additions and are just compared between the runs.
        if (resource != QLatin1String("auth/login") && cycle.size() != additions)
            throw std::runtime_error("the cycle sent " + std::to_string(cycle.size()) + " " + resource.toStdString()
                + " requests for " + std::to_string(additions) + " additions");
        std::printf("    journals: %lld %s requests, the same bytes in both runs\n",
            static_cast<long long>(cycle.size()), qPrintable(resource));
    }
    // The sizes have to be read before the files are removed below.
    std::printf("    journal files: %.1f MB (cycle), %.1f MB (plain loop)\n",
        QFile(folder.journalFile("cycle")).size() / 1e6, QFile(folder.journalFile("plain")).size() / 1e6);
    QFile::remove(folder.journalFile("cycle"));
    QFile::remove(folder.journalFile("plain"));
}

// One row of the final table, filled by benchmarkSize. The best times may come from different
// rounds, so their quotient is not the reported ratio. With cycle/plain times of 10/9 s and 12/8
// s, the best times are 10 and 8 (1.25), while the round ratios 1.111 and 1.5 have a median of
// 1.306.
struct SizeFigures {
    int additions = 0;
    double cycleSeconds = 0; // best round
    double plainSeconds = 0; // best round
    std::vector<double> timeRatios; // cycle time / plain time, round by round
    std::vector<double> cpuRatios; // the same for the CPU time of the two processes
    qint64 peakKb = 0; // highest VmHWM of the cycle's rounds
    qint64 requests = 0; // requests the plain loop sent (the cycle sends the same)
    qint64 cycleInstructions = 0; // inside runCycle, under callgrind (with --instructions on)
    qint64 plainInstructions = 0; // inside runPlainLoop
};

// The middle value (the mean of the two middle ones for an even count).
double median(std::vector<double> values)
{
    // Sorts its own copy, which is why the vector comes by value; the caller's ratios stay in
    // round order. At least one value is required, which the callers have from the first round on.
    std::sort(values.begin(), values.end());
    // For 1.2, 0.9, 1.1 the sorted middle index is 3 / 2 = 1, giving 1.1; for four values it is 2,
    // and the mean of indexes 1 and 2 is taken.
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Takes one size from its master database to its figures: prepare, the selection alone, the timed
// rounds, then the optional callgrind pair. Children answer through result files named by kind, so
// a result must be loaded before the next run of that kind. Failures leave as exceptions for
// parentMain.
SizeFigures benchmarkSize(const QString &root, int additions, const Options &options)
{
    RunFolder folder { QDir(root).filePath(QStringLiteral("size-%1").arg(additions)), options.programDir };
    QDir().mkpath(folder.path);
    // parentMain has done this for the root folder; the folder of this size is made later and
    // needs its own call before databases are placed in it.
    options.database.openFolderToServer(folder.path);
    // The preparation gets no --server, latency or journal: childMain does not pass the database
    // access to prepareRun. Of the conditions, --log alone is sent, because a real log needs the
    // cycle's lines prepared for the plain loop.
    runChild({ QStringLiteral("--child"), QStringLiteral("prepare"), QStringLiteral("--folder"), folder.path,
        QStringLiteral("--additions"), QString::number(additions), QStringLiteral("--log"),
        options.conditions.realLog ? QStringLiteral("real") : QStringLiteral("none") });
    const RunResult prepared = RunResult::load(folder.result("prepare"));
    std::printf("%d pending additions, %lld titles each; %lld merchants, %lld buyers; database %.1f MB; documents "
                "%.1f MB in all (generated in %.1f s, requests prepared in %.1f s)\n",
        additions, prepared.integer(QStringLiteral("titles_per_addition")),
        prepared.integer(QStringLiteral("merchants")), prepared.integer(QStringLiteral("buyers")),
        prepared.integer(QStringLiteral("database_bytes")) / 1e6,
        prepared.integer(QStringLiteral("document_bytes")) / 1e6, prepared.number(QStringLiteral("generate_seconds")),
        prepared.number(QStringLiteral("prepare_seconds")));

    // The selection runs once per size, on its own copy and before the rounds, so its peak can be
    // set beside the cycle's peak printed further down.
    copyMaster(folder, options.database);
    runChild(measuredRun("selection", folder, options));
    const RunResult selection = RunResult::load(folder.result("selection"));
    std::printf("  the pending selection alone (%lld rows fetched, nothing else; attachment %s): peak %.1f MB (%.1f "
                "MB before it)\n",
        selection.integer(QStringLiteral("rows")), qPrintable(selection.text(QStringLiteral("attachment"))),
        megabytes(selection.integer(QStringLiteral("hwm_kb"))),
        megabytes(selection.integer(QStringLiteral("hwm_before_kb"))));

    SizeFigures figures;
    figures.additions = additions;
    for (int round = 1; round <= options.common.rounds; ++round) {
        // Taken before the pair of runs and again when the round is printed, so that a shift in
        // the machine's load during the round shows next to its times.
        const QString loadBefore = loadAverage();
        // Every other round the plain loop goes first, so that neither run always follows the same work (the
        // other run's files still being written out, the machine's load drifting) on this machine.
        const bool plainFirst = round % 2 == 0;
        // Round 1 runs cycle then plain, round 2 plain then cycle, round 3 cycle then plain again.
        // With an odd number of rounds the cycle goes first once more than the loop; an even
        // number balances them.
        for (const char *kind : { plainFirst ? "plain" : "cycle", plainFirst ? "cycle" : "plain" }) {
            // A new copy before each run, not each round: a cycle writes back to the database, so
            // a second run on the same file would not find the same pending additions. The copying
            // happens here in the parent, outside the child's clock.
            copyMaster(folder, options.database);
            // The program folder is added here and not in measuredRun because the selection run,
            // which also uses that list, is started without it.
            runChild(measuredRun(kind, folder, options) << QStringLiteral("--program-dir") << folder.programFolder());
        }
        // Read after both runs of the round have ended, whichever went first; from here on the
        // order no longer matters.
        const RunResult cycle = RunResult::load(folder.result("cycle"));
        const RunResult plain = RunResult::load(folder.result("plain"));

        const double cycleSeconds = cycle.number(QStringLiteral("seconds"));
        const double plainSeconds = plain.number(QStringLiteral("seconds"));
        const double cycleCpu = cycle.number(QStringLiteral("cpu_seconds"));
        const double plainCpu = plain.number(QStringLiteral("cpu_seconds"));
        const qint64 peakKb = cycle.integer(QStringLiteral("hwm_kb"));
        std::printf("  round %d, %s first (load average %s -> %s)\n", round, plainFirst ? "plain loop" : "cycle",
            qPrintable(loadBefore), qPrintable(loadAverage()));
        std::printf(
            "    cycle %8.2f s %8.1f additions/s   CPU %6.2f s, stand-in %6.2f s   peak %.1f MB (%.1f MB at its "
            "start)\n",
            cycleSeconds, additions / cycleSeconds, cycleCpu, cycle.number(QStringLiteral("platform_cpu_seconds")),
            megabytes(peakKb), megabytes(cycle.integer(QStringLiteral("hwm_before_kb"))));
        std::printf("    plain %8.2f s %8.1f additions/s   CPU %6.2f s, stand-in %6.2f s\n", plainSeconds,
            additions / plainSeconds, plainCpu, plain.number(QStringLiteral("platform_cpu_seconds")));
        // Ratios above 1 mean the cycle cost more than the loop: 12 s against 10 s prints 1.200.
        std::printf("    cycle/plain: time %.3f, CPU %.3f; the cycle wrote back %lld, logged %lld entries (%lld "
                    "characters), showed %lld messages\n",
            cycleSeconds / plainSeconds, cycleCpu / plainCpu, cycle.integer(QStringLiteral("written_back")),
            cycle.integer(QStringLiteral("log_entries")), cycle.integer(QStringLiteral("log_characters")),
            cycle.integer(QStringLiteral("messages")));
        // With the other journal modes the requests of the two runs are not compared, so
        // `--journal file` is the setting that proves the loop a fair yardstick.
        if (options.conditions.journal == JournalMode::File)
            compareJournals(folder, additions);

        // The first round always sets the figure, because the initial 0 would otherwise count as a
        // best time no round could beat.
        if (round == 1 || cycleSeconds < figures.cycleSeconds)
            figures.cycleSeconds = cycleSeconds;
        if (round == 1 || plainSeconds < figures.plainSeconds)
            figures.plainSeconds = plainSeconds;
        // Divided within the round, so that load which slowed both neighbouring runs largely
        // cancels out; the median later drops a single disturbed round.
        figures.timeRatios.push_back(cycleSeconds / plainSeconds);
        figures.cpuRatios.push_back(cycleCpu / plainCpu);
        // Times keep the best round, but memory keeps the worst, since a peak reached once is what
        // a machine has to provide.
        figures.peakKb = std::max(figures.peakKb, peakKb);
        figures.requests = plain.integer(QStringLiteral("requests"));
    }
    // Runs after the timed rounds, and the slow runs under callgrind add nothing to the times,
    // ratios or peak above. Each of the two again gets a fresh copy.
    if (options.instructions) {
        const QStringList programDir { QStringLiteral("--program-dir"), folder.programFolder() };
        copyMaster(folder, options.database);
        // An empty path tells instructionsInside to remove the profile. Otherwise the kind and
        // size make the name, such as cycle-1000.callgrind, so that the profiles of several sizes
        // do not replace one another.
        const auto keptAs = [&](const char *kind) {
            return options.profilesDir.isEmpty()
                ? QString()
                : QDir(options.profilesDir).filePath(QStringLiteral("%1-%2.callgrind").arg(kind).arg(additions));
        };
        // The pattern is matched against the qualified function name, with `*` covering the
        // parameter list. Renaming runCycle or moving it to another namespace has to be followed
        // here, as for runPlainLoop below.
        figures.cycleInstructions = instructionsInside(measuredRun("cycle", folder, options) + programDir,
            QStringLiteral("veltrano::runCycle*"), folder.file("cycle.callgrind"), keptAs("cycle"));
        copyMaster(folder, options.database);
        figures.plainInstructions = instructionsInside(measuredRun("plain", folder, options) + programDir,
            QStringLiteral("veltrano::bench::runPlainLoop*"), folder.file("plain.callgrind"), keptAs("plain"));
        std::printf("  instructions (callgrind, inside runCycle and runPlainLoop): cycle %.1f M, plain loop %.1f M; "
                    "per addition %.3f M and %.3f M; ratio %.3f\n",
            figures.cycleInstructions / 1e6, figures.plainInstructions / 1e6,
            figures.cycleInstructions / 1e6 / additions, figures.plainInstructions / 1e6 / additions,
            double(figures.cycleInstructions) / double(figures.plainInstructions));
    }
    // Frees the databases of this size before the next one is generated. When an exception skips
    // this line, the QTemporaryDir in parentMain still removes the folder with its root.
    QDir(folder.path).removeRecursively();
    return figures;
}

// Returns 2 for wrong options or database settings, 1 when the setup or a run fails, and 0 once
// the report is complete. A high time ratio or memory growth is marked in the output but does not
// change the exit code.
int parentMain(const QStringList &arguments)
{
    Options options;
    // Set before the options are read, so that --rounds still overrides it.
    options.common.rounds = 3; // a median of one pair is only that pair
    try {
        // The shared options get the first look at each pair. Returning true means the pair was
        // taken; false tells readOptions that it belongs to neither set.
        readOptions(arguments, [&](const QString &option, const QString &value) {
            if (options.common.take(option, value))
                return true;
            if (option == QLatin1String("--journal")) {
                options.conditions.journal = parseJournal(value);
            } else if (option == QLatin1String("--program-dir")) {
                options.programDir = value;
            } else if (option == QLatin1String("--latency-ms")) {
                // Zero is allowed and means answers are not held; the bound column then shows "-".
                options.conditions.latencyMs = parseCount(value, "--latency-ms", 0, 60000);
            } else if (option == QLatin1String("--plain-records")) {
                options.conditions.plainRecords = parseChoice(option, value, "durable", "none");
            } else if (option == QLatin1String("--plain-archive")) {
                options.conditions.plainArchive = parseChoice(option, value, "files", "none");
            } else if (option == QLatin1String("--scheme")) {
                options.conditions.https = parseChoice(option, value, "https", "http");
            } else if (option == QLatin1String("--log")) {
                options.conditions.realLog = parseChoice(option, value, "real", "none");
            } else if (option == QLatin1String("--instructions")) {
                options.instructions = parseChoice(option, value, "on", "off");
            } else if (option == QLatin1String("--profiles")) {
                options.profilesDir = value;
            } else if (option == QLatin1String("--server")) {
                // A leading dash means the host was forgotten: in `--server --rounds 3` the next
                // option's name would otherwise be taken as the host.
                if (value.isEmpty() || value.startsWith(QLatin1Char('-')))
                    throw std::invalid_argument("--server takes the host of the Firebird server, e.g. 127.0.0.1");
                options.database.server = value;
            } else {
                return false;
            }
            return true;
        });
    } catch (const std::invalid_argument &e) {
        std::fprintf(stderr, "veltrano-bench-cycle: %s\n%s", e.what(), usage);
        return 2;
    }
    try {
        // Checked before a folder is made or a child started, so that unusable database settings
        // end the program at once.
        options.database.check();
    } catch (const std::runtime_error &e) {
        std::fprintf(stderr, "veltrano-bench-cycle: %s\n", e.what());
        return 2;
    }

    // Qt replaces the X's with a unique suffix and deletes the folder with its contents when
    // `root` goes out of scope, on the error returns below as well.
    QTemporaryDir root(QDir(options.common.workDir).filePath(QStringLiteral("veltrano-bench-cycle-XXXXXX")));
    if (!root.isValid()) {
        std::fprintf(stderr, "veltrano-bench-cycle: cannot make a folder in %s\n", qPrintable(options.common.workDir));
        return 1;
    }
    try {
        options.database.openFolderToServer(root.path());
    } catch (const std::runtime_error &e) {
        std::fprintf(stderr, "veltrano-bench-cycle: %s\n", e.what());
        return 1;
    }
    const RunConditions &conditions = options.conditions;
    std::printf("manual cycle beside a plain loop; database: %s; stand-in %s, journal: %s, answers held %d ms; the "
                "cycle's log %s; the plain loop %s%s; databases in %s; archive files in %s; %d round(s) per size, the "
                "median ratio counts; load average %s\n",
        qPrintable(options.database.description()),
        conditions.https ? "over HTTPS (a test CA's certificate, trusted through CaFile)" : "over HTTP",
        qPrintable(
            conditions.journal == JournalMode::DevNull ? QStringLiteral("/dev/null") : journalName(conditions.journal)),
        conditions.latencyMs,
        conditions.realLog ? "kept as the program keeps it (masked, the rotating file; the plain loop writes the same "
                             "lines to a file plainly)"
                           : "built and dropped",
        conditions.plainRecords ? "announces each addition in a flushed file before its request"
                                : "writes no record of additions in flight",
        conditions.plainArchive ? " and writes each accepted addition's archive file" : "", qPrintable(root.path()),
        qPrintable(options.programDir.isEmpty() ? QStringLiteral("the run folder")
                                                : options.programDir + QStringLiteral("/Integracao")),
        options.common.rounds, qPrintable(loadAverage()));

    // The table is printed after the last size. If one size throws, the program returns without
    // it, though the lines already printed for earlier rounds remain.
    QList<SizeFigures> all;
    try {
        for (int size : options.common.sizes)
            all << benchmarkSize(root.path(), size, options);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "veltrano-bench-cycle: %s\n", e.what());
        return 1;
    }

    // The column widths here and in the row format below have to change together.
    std::printf("\n%10s %12s %12s %12s %12s %10s %14s %12s\n", "additions", "cycle add/s", "plain add/s", "time ratio",
        "CPU ratio", "peak MB", "bound add/s", "instr ratio");
    // For example, 1000 additions with 2010 requests held 50 ms each need at least 100.5 s, a
    // bound of about 9.95 additions per second. The plain loop's request count stands for both
    // runs.
    for (const SizeFigures &f : all) {
        // Requests one after the other, each taking the stand-in's hold and nothing else.
        const double bound
            = conditions.latencyMs > 0 ? f.additions / (double(f.requests) * conditions.latencyMs / 1000.0) : 0.0;
        const double timeRatio = median(f.timeRatios);
        // A count of 0 means callgrind did not run, so the column shows "-" and the division is
        // avoided.
        const QString instructionRatio = f.plainInstructions > 0
            ? QString::number(double(f.cycleInstructions) / double(f.plainInstructions), 'f', 3)
            : QStringLiteral("-");
        // The pointers from qPrintable refer to temporary strings that live until the end of this
        // full expression; storing one in a variable first would leave it dangling.
        std::printf("%10d %12.1f %12.1f %12.3f %12.3f %10.1f %14s %12s%s\n", f.additions, f.additions / f.cycleSeconds,
            f.additions / f.plainSeconds, timeRatio, median(f.cpuRatios), megabytes(f.peakKb),
            bound > 0 ? qPrintable(QString::number(bound, 'f', 1)) : "-", qPrintable(instructionRatio),
            timeRatio <= 1.1 ? "" : "   (time ratio above 1.1)");
    }
    if (options.instructions && all.size() >= 2) {
        // The fixed part of a run (the selection, the first login) drops out of the difference of two sizes.
        const SizeFigures &small = all.first();
        // First and last in the order the sizes ran, not by value. If the larger ran first, the
        // differences and `extra` all turn negative and the quotients stay the same.
        const SizeFigures &large = all.last();
        const double extra = large.additions - small.additions;
        // With 500 M instructions at 1000 additions and 4100 M at 10000, this gives 3600 M / 9000
        // = 0.4 M per addition, leaving out the fixed 100 M.
        const double cycle = (large.cycleInstructions - small.cycleInstructions) / extra / 1e6;
        const double plain = (large.plainInstructions - small.plainInstructions) / extra / 1e6;
        std::printf("instructions per addition between %d and %d additions: cycle %.3f M, plain loop %.3f M, ratio "
                    "%.3f\n",
            small.additions, large.additions, cycle, plain, cycle / plain);
    }
    if (conditions.latencyMs > 0)
        std::printf("bound add/s: the sequential bound of the request pattern, additions / (requests sent x %d ms); "
                    "%.3f requests per addition at %d additions\n",
            conditions.latencyMs, double(all.last().requests) / all.last().additions, all.last().additions);
    std::printf("add/s: the best round of each; time ratio: the median over the rounds of cycle time / plain time, "
                "the two runs of a round one after the other; CPU ratio: the same for the CPU time of the process "
                "that ran it (all its threads, %s); peak MB: the cycle's process (%s)\n",
        options.database.throughServer() ? "not the database server's" : "the embedded database engine's included",
        options.database.throughServer() ? "the database engine's cache and sorts are the server's"
                                         : "the embedded engine's cache and sorts included");
    if (all.size() >= 2) {
        // Compares by number of additions, so here the order in which the sizes were given does
        // not matter.
        const auto [smallest, largest] = std::minmax_element(all.cbegin(), all.cend(),
            [](const SizeFigures &a, const SizeFigures &b) { return a.additions < b.additions; });
        // Can be negative when the larger size peaked lower; that passes the 20 MB mark like any
        // small growth.
        const double growth = megabytes(largest->peakKb - smallest->peakKb);
        std::printf("peak memory at %d additions minus at %d: %.1f MB%s\n", largest->additions, smallest->additions,
            growth, growth <= 20.0 ? "" : "   (above 20 MB)");
    }
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    return 0;
}

// The counterpart of measuredRun and of the prepare call. Options that are absent leave the
// defaults of RunConditions, and unknown names are skipped without an error. Exceptions are left
// to main().
int childMain(const QStringList &arguments)
{
    QString kind;
    RunFolder folder;
    int additions = 0;
    RunConditions conditions;
    DatabaseAccess database;
    // Starts after the program's path and steps over option and value together; the bound i + 1
    // keeps a last option without a value from being read past the end.
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString &option = arguments.at(i);
        const QString &value = arguments.at(i + 1);
        if (option == QLatin1String("--child"))
            kind = value;
        else if (option == QLatin1String("--folder"))
            folder.path = value;
        else if (option == QLatin1String("--additions"))
            additions = value.toInt();
        else if (option == QLatin1String("--journal"))
            conditions.journal = parseJournal(value);
        else if (option == QLatin1String("--latency-ms"))
            conditions.latencyMs = value.toInt();
        else if (option == QLatin1String("--plain-records"))
            conditions.plainRecords = value == QLatin1String("durable");
        else if (option == QLatin1String("--plain-archive"))
            conditions.plainArchive = value == QLatin1String("files");
        else if (option == QLatin1String("--program-dir"))
            folder.programDir = value;
        else if (option == QLatin1String("--server"))
            database.server = value;
        else if (option == QLatin1String("--scheme"))
            conditions.https = value == QLatin1String("https");
        else if (option == QLatin1String("--log"))
            conditions.realLog = value == QLatin1String("real");
    }
    // An unknown or absent kind throws instead of returning 0, so the parent does not take a run
    // that did nothing for a success.
    if (kind == QLatin1String("prepare"))
        prepareRun(folder, additions, conditions);
    else if (kind == QLatin1String("cycle"))
        cycleRun(folder, database, conditions);
    else if (kind == QLatin1String("plain"))
        plainRun(folder, database, conditions);
    else if (kind == QLatin1String("selection"))
        selectionRun(folder, database);
    else
        throw std::invalid_argument("unknown child run " + kind.toStdString());
    return 0;
}

} // namespace

// The same executable is both parent and child: the parent starts it again with `--child` as its
// first argument, and the process then does a single run and exits.
int main(int argc, char **argv)
{
    // Has to exist before QCoreApplication::arguments() is called.
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1 && arguments.at(1) == QLatin1String("--child")) {
        try {
            return childMain(arguments);
        } catch (const std::exception &e) {
            // value(2) gives an empty string when no kind follows `--child`, where at(2) would be
            // out of range.
            std::fprintf(stderr, "veltrano-bench-cycle (%s run): %s\n", qPrintable(arguments.value(2)), e.what());
            return 1;
        }
    }
    return parentMain(arguments);
}
