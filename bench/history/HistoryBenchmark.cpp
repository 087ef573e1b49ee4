// veltrano-bench-history: what one idle automatic cycle costs the database as history grows. For each size it
// builds a back office of that many historic additions (sent long ago, 5 titles and one done operation each)
// and a handful pending, runs a first cycle that sends and reports those, then measures idle cycles, first
// without and then with the two indexes of the feedback phases, from the engine's monitoring tables (what the
// agent's attachment did) and the CPU time of the process that ran the engine.

#include "BenchOptions.h"
#include "ChildRuns.h"
#include "DatabaseAccess.h"
#include "DiscardingHost.h"
#include "StandInPlatform.h"
#include "backoffice/BackofficeConnection.h"
#include "backoffice/Statement.h"
#include "context/JobContext.h"
#include "cycle/CycleStatementPlans.h"
#include "cycle/ProcessingCycle.h"
#include "db/DemoDatabase.h"
#include "db/DemoHistory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

using namespace veltrano;
using namespace veltrano::bench;

namespace {

using Clock = std::chrono::steady_clock;

// The common options and the database access take their values from the command line. The cycles
// are the idle ones averaged per measurement; the pending additions are what the first, unmeasured
// cycle has to send.
struct Options {
    CommonOptions common;
    DatabaseAccess database;
    int cycles = 5;
    int pending = 5;
};

// What the engine counted for one attachment so far.
struct AttachmentCounters {
    qint64 pageFetches = 0;
    qint64 pageReads = 0;
    qint64 recordReads = 0; // sequential and by index

    // The engine's counters are running totals, so only the difference of two readings says what a
    // stretch of work cost.
    AttachmentCounters operator-(const AttachmentCounters &o) const
    {
        return { pageFetches - o.pageFetches, pageReads - o.pageReads, recordReads - o.recordReads };
    }
};

// Reads the totals of one attachment through another connection, so that the query does not add to
// the figures it reads. Firebird fixes its monitoring snapshot at a transaction's first read of
// these tables, so two readings to be compared must come from different transactions.
AttachmentCounters countersOf(BackofficeConnection &observer, qint64 attachment)
{
    const SelectedRows rows = selectRows(observer,
        Statement({ QStringLiteral("select io.mon$page_fetches as fetches, io.mon$page_reads as reads,"),
                      QStringLiteral("       r.mon$record_seq_reads + r.mon$record_idx_reads as records"),
                      QStringLiteral("  from mon$attachments a"),
                      QStringLiteral("  join mon$io_stats io on io.mon$stat_id = a.mon$stat_id"),
                      QStringLiteral("  join mon$record_stats r on r.mon$stat_id = a.mon$stat_id"),
                      QStringLiteral(" where a.mon$attachment_id = :id") })
            .bind(QStringLiteral("id"), attachment));
    if (rows.isEmpty())
        throw std::runtime_error("the agent's attachment is not in mon$attachments");
    const Row row = rows.first();
    return { row.fieldAsInteger(QStringLiteral("fetches")), row.fieldAsInteger(QStringLiteral("reads")),
        row.fieldAsInteger(QStringLiteral("records")) };
}

// CPU seconds of the Firebird server's process (user and system, from /proc), or -1 when it cannot be found.
double serverCpuSeconds()
{
    // Entries of /proc that are not processes have no comm file and drop out at the open. The
    // first process of the right name is taken.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        // The kernel ends comm with a newline, hence the trimming.
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "firebird")
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // A command name may itself hold spaces or parentheses, so fields are counted from the
        // last closing one. In "812 (firebird) S 1 ..." index 0 is the state S, which puts utime
        // at 11 and stime at 12.
        const QByteArray text = stat.readAll();
        // Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            continue;
        // The kernel counts in clock ticks: at 100 ticks a second, 150 user and 50 system ticks
        // make 2.0 seconds.
        return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
    }
    return -1;
}

struct IdleFigures {
    AttachmentCounters perCycle; // mean over the cycles
    double cpuSeconds = 0; // per cycle: the server's, or this process's when embedded
    double statementSeconds = 0; // per cycle, as the agent's connection measured its statements
};

// Runs one cycle to use up the pending work, then takes readings around a series of cycles that
// should find nothing to do, and divides by their number. An exception ends the measurement if the
// first cycle showed a message or a later one found work.
IdleFigures measureIdleCycles(const QString &path, const Options &options, const QString &programFolder)
{
    StandInPlatform sim(QStringLiteral("/dev/null"));
    BackofficeConnection connection(options.database.settingsFor(path));
    // A second attachment to the same database, used only to read the counters of the first.
    BackofficeConnection observer(options.database.settingsFor(path));
    PlatformSession rest;
    DiscardingHost host(sim.login());
    AgentEnvironment env;
    env.programFolder = programFolder;
    env.workingFolder = programFolder;
    env.regional = RegionalSettings::brazilian();
    JobContext ctx { connection, rest, host, env };

    // Must come before the readings, or the cost of sending would be spread over the idle cycles.
    runCycle(ctx, CycleMode::Automatic); // sends the pending additions, reports their operations
    if (host.messages > 0)
        throw std::runtime_error("the first cycle showed a message: " + host.lastMessage.toStdString());
    options.database.checkAttachment(connection);
    // CURRENT_CONNECTION is the attachment's number as mon$attachments lists it, and rdb$database
    // is a table of one row.
    const qint64 attachment
        = selectRows(connection, Statement({ QStringLiteral("select current_connection as id from rdb$database") }))
              .first()
              .fieldAsInteger(QStringLiteral("id"));

    // Through a server the engine works in the server's process; embedded, it works inside this
    // one, so the cycle's own CPU time is part of that figure.
    const auto cpu = [&] { return options.database.throughServer() ? serverCpuSeconds() : processCpuSeconds(); };
    connection.resetStatementTime();
    // The counters are read outside the two CPU readings, before the first and after the second,
    // which keeps the observer's own query out of the CPU time.
    const AttachmentCounters before = countersOf(observer, attachment);
    const double cpuBefore = cpu();
    for (int i = 0; i < options.cycles; ++i)
        runCycle(ctx, CycleMode::Automatic);
    const double cpuAfter = cpu();
    const AttachmentCounters spent = countersOf(observer, attachment) - before;
    // Any progress total left by the loop means that the figures are not those of idle cycles.
    if (host.progressTotal != 0)
        throw std::runtime_error("an idle cycle found work to do");

    IdleFigures figures;
    // Whole-number division: 1003 fetches over 5 cycles show as 200.
    figures.perCycle
        = { spent.pageFetches / options.cycles, spent.pageReads / options.cycles, spent.recordReads / options.cycles };
    figures.cpuSeconds = (cpuAfter - cpuBefore) / options.cycles;
    // The total is divided by 1e9 to turn nanoseconds into seconds, then by the cycles.
    figures.statementSeconds = double(connection.statementTime().total.count()) / 1e9 / options.cycles;
    return figures;
}

// The column widths must match those of the heading that main prints. The flush shows each row as
// soon as it is measured, even when the output goes to a pipe or a file.
void printFigures(int size, const char *indexes, const IdleFigures &f)
{
    std::printf("%9d  %-16s %14lld %11lld %14lld %12.3f %14.3f\n", size, indexes,
        static_cast<long long>(f.perCycle.pageFetches), static_cast<long long>(f.perCycle.pageReads),
        static_cast<long long>(f.perCycle.recordReads), f.cpuSeconds, f.statementSeconds);
    std::fflush(stdout);
}

// Generates one database, measures it, adds the two indexes and measures the same file again, so
// both rows of a size rest on the same history. Notes on the preparation go to stderr and leave
// the table on stdout alone.
void benchmarkSize(const QString &root, int size, const Options &options)
{
    const QString path = QDir(root).filePath(QStringLiteral("history-%1.fdb").arg(size));
    const QString programFolder = QDir(root).filePath(QStringLiteral("program-%1").arg(size));
    QDir().mkpath(programFolder);

    auto start = Clock::now();
    DemoDatabaseOptions demo;
    demo.merchants = 20;
    demo.buyers = 60;
    demo.additions = options.pending;
    // Five titles for each pending addition: the default of 5 additions gives 25.
    demo.titles = options.pending * 5;
    demo.operations = 0;
    DemoDatabase::create(path, demo);
    {
        // History is added through a default DatabaseAccess, whatever the options say. The block
        // closes this connection before the file is handed over for the measurements.
        BackofficeConnection connection(DatabaseAccess {}.settingsFor(path));
        DemoHistoryOptions history;
        history.additions = size;
        addDemoHistory(connection, history);
    }
    const double generated = std::chrono::duration<double>(Clock::now() - start).count();
    options.database.handOverDatabase(path);
    std::fprintf(
        stderr, "  %d historic additions generated in %.1f s (%.1f MB)\n", size, generated, QFile(path).size() / 1e6);

    // Has to be measured first, as the indexes made below stay in the file.
    printFigures(size, "without", measureIdleCycles(path, options, programFolder));
    {
        // Taken before the indexes exist, so that the growth printed below is theirs.
        const qint64 bytesBefore = QFile(path).size();
        start = Clock::now();
        BackofficeConnection connection(options.database.settingsFor(path));
        for (const QString &sql :
            { QStringLiteral("create index IX_OP_TITULOS_OPERATIONS_ID on operacoes_titulos (operations_id)"),
                QStringLiteral("create index IX_OP_ADITIVOS_ATUALIZADO on operacoes_aditivos (atualizado)") })
            executeStatement(connection, Statement({ sql }));
        std::fprintf(stderr, "  the two indexes made in %.1f s; the database grew by %.1f MB\n",
            std::chrono::duration<double>(Clock::now() - start).count(), (QFile(path).size() - bytesBefore) / 1e6);
        // Lists the statements of the cycle that still draw a full scan warning with both indexes
        // in place.
        const PlanReview review = reviewCycleStatementPlans(connection);
        for (const FullScanWarning &warning : review.warnings)
            std::fprintf(stderr, "  with the indexes, still: %s\n", qPrintable(warning.text()));
    }
    printFigures(size, "with the two", measureIdleCycles(path, options, programFolder));
    // Removed before the next size starts, so the work folder holds the database of one size at a
    // time.
    QFile::remove(path);
    QDir(programFolder).removeRecursively();
}

} // namespace

// Reads the options, prints the heading and runs each size in turn; an exception from any step
// ends the run with a message and exit code 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    options.common.sizes = { 10000, 100000 };
    try {
        readOptions(QCoreApplication::arguments(), [&](const QString &option, const QString &value) {
            // The common options get the first look. Returning false says that neither they nor
            // this program know the option.
            if (options.common.take(option, value))
                return true;
            if (option == QLatin1String("--server"))
                options.database.server = value;
            else if (option == QLatin1String("--cycles"))
                options.cycles = parseCount(value, "--cycles", 1, 1000);
            else if (option == QLatin1String("--pending"))
                options.pending = parseCount(value, "--pending", 0, 1000);
            else
                return false;
            return true;
        });
        options.database.check();
        // Lives inside the try block, so the folder and what is left in it are removed when a size
        // fails too.
        QTemporaryDir root(QDir(options.common.workDir).filePath(QStringLiteral("veltrano-bench-history-XXXXXX")));
        if (!root.isValid())
            throw std::runtime_error("cannot make a work folder in " + options.common.workDir.toStdString());
        // QTemporaryDir makes its folder accessible to its owner alone, while a database server
        // may run as another user.
        options.database.openFolderToServer(root.path());

        std::printf("%s; %d idle automatic cycles per measurement, after one that sent what was pending (%d demo "
                    "additions); load "
                    "%s\n",
            qPrintable(options.database.description()), options.cycles, options.pending, qPrintable(loadAverage()));
        std::printf("%9s  %-16s %14s %11s %14s %12s %14s\n", "history", "indexes", "page fetches", "page reads",
            "record reads", options.database.throughServer() ? "server CPU s" : "process CPU s", "statements s");
        for (int size : options.common.sizes)
            benchmarkSize(root.path(), size, options);
        std::printf("per idle cycle, the mean of the cycles; load at the end %s\n", qPrintable(loadAverage()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "veltrano-bench-history: %s\n", e.what());
        return 1;
    }
    return 0;
}
