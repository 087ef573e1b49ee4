#include "BenchRuns.h"

#include "ChildRuns.h"

#include "BenchDatabase.h"
#include "DatabaseAccess.h"
#include "DiscardingHost.h"
#include "PlainLogFile.h"
#include "PlainLoop.h"
#include "PreparedRequests.h"
#include "ProgramLogHost.h"
#include "RunResult.h"
#include "StandInPlatform.h"

#include "backoffice/BackofficeConnection.h"
#include "backoffice/Statement.h"
#include "context/JobContext.h"
#include "cycle/ProcessingCycle.h"
#include "export/ArchiveFolder.h"
#include "export/PendingAdditions.h"

#include <QDir>
#include <QFile>

#include <QFileInfo>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <sys/resource.h>

namespace veltrano::bench {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Shared by the preparation, the recording of log lines and the measured cycle, so that the
// prepared requests and lines come from the same settings as the cycle's own.
AgentEnvironment benchEnvironment(const RunFolder &folder)
{
    AgentEnvironment env;
    env.programFolder = folder.programFolder();
    env.workingFolder = folder.workingFolder();
    env.regional = RegionalSettings::brazilian();
    env.fallbackEmail = QStringLiteral("cadastro@ledora.example");
    env.fallbackPassword = QStringLiteral("fallback-pass");
    return env;
}

void copyFile(const QString &from, const QString &to)
{
    // QFile::copy refuses to overwrite, so a copy left by an earlier run has to go first.
    QFile::remove(to);
    if (!QFile::copy(from, to))
        throw std::runtime_error("cannot copy " + from.toStdString() + " to " + to.toStdString());
}

// Additions that carry a platform identifier and the sent mark.
qint64 writtenBackAdditions(BackofficeConnection &connection)
{
    // An aggregate without grouping gives exactly one row, even for an empty table, so first() has
    // something to return. The unquoted alias comes back as SENT. The count covers the whole
    // table, so it matches one run's work only if the copy held no sent additions before.
    return selectRows(connection,
        Statement({ QStringLiteral(
            "select count(*) as sent from aditivos where atualizado_web = 'S' and uuid is not null") }))
        .first()
        .fieldAsInteger(QStringLiteral("SENT"));
}

// The stand-in of a measured run: HTTPS with the run folder's test certificate when asked.
QString certificateFolderFor(const RunFolder &folder, const RunConditions &conditions)
{
    return conditions.https ? folder.certificateFolder() : QString();
}

// Without HTTPS the CA file is empty and the options name no CA.
HttpOptions httpOptionsFor(const StandInPlatform &sim)
{
    HttpOptions options;
    options.caFile = sim.caFile();
    return options;
}

// A host that keeps what the cycle logs.
class RecordingHost : public DiscardingHost {
public:
    using DiscardingHost::DiscardingHost;
    // Replaces the counting of the base class, so logEntries and logCharacters stay 0 here;
    // messages are still counted.
    void addLogEntry(const QString &entry) override { lines << entry; }
    QStringList lines;
};

// The lines one cycle logs over a copy of the master, for the plain loop to write as its log.
void recordLogLines(const RunFolder &folder)
{
    const QString scratch = folder.file("log-lines.fdb");
    copyFile(folder.masterDatabase(), scratch);
    {
        // The block ends the connection and the platform before the scratch database is removed
        // below.
        const AgentEnvironment env = benchEnvironment(folder);
        QDir().mkpath(archiveFolderPath(env.programFolder));
        QDir().mkpath(env.workingFolder);
        // No journal, latency or HTTPS here, whatever the run's conditions, as only the logged
        // lines are wanted.
        StandInPlatform sim(QString(), 0);
        BackofficeConnection connection(DatabaseAccess {}.settingsFor(scratch));
        PlatformSession rest;
        RecordingHost host(sim.login());
        JobContext ctx { connection, rest, host, env };
        runCycle(ctx, CycleMode::Manual);
        // A shown message means that the cycle did not go as planned, and its log would be no fair
        // model for the plain loop.
        if (host.messages > 0)
            throw std::runtime_error("the cycle that records the log lines showed: " + host.lastMessage.toStdString());
        PlainLogFile::saveLines(folder.logLines(), host.lines);
        // The archive files of this cycle are only a by-product.
        QDir(archiveFolderPath(env.programFolder)).removeRecursively();
    }
    QFile::remove(scratch);
}

// Linux gives ru_maxrss in kB, the unit of the VmHWM figure it is stored beside.
qint64 maxResidentKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

// Builds the master database and everything derived from it, and records how large the data is and
// how long the steps took. It throws when the number of prepared requests differs from the
// additions asked for.
void prepareRun(const RunFolder &folder, int additions, const RunConditions &conditions)
{
    RunResult result;
    const BenchDatabaseShape shape = BenchDatabaseShape::forAdditions(additions);
    auto start = Clock::now();
    createBenchDatabase(folder.masterDatabase(), shape);
    result.set(QStringLiteral("generate_seconds"), secondsSince(start));
    result.set(QStringLiteral("additions"), qint64(shape.additions));
    result.set(QStringLiteral("titles_per_addition"), qint64(shape.titlesPerAddition));
    result.set(QStringLiteral("merchants"), qint64(shape.merchants));
    result.set(QStringLiteral("buyers"), qint64(shape.buyers));
    result.set(QStringLiteral("database_bytes"), qint64(QFile(folder.masterDatabase()).size()));

    // The requests come from a copy, so that the master stays as generated.
    const QString scratch = folder.file("prepare.fdb");
    copyFile(folder.masterDatabase(), scratch);
    // The clock restarts after the copy, so prepare_seconds covers building and saving the
    // requests and, with a real log, the recording cycle, but not the generation.
    start = Clock::now();
    {
        // Not measured: the embedded engine, whatever the runs use.
        BackofficeConnection connection(DatabaseAccess {}.settingsFor(scratch));
        const QList<PreparedAddition> prepared = prepareRequests(connection, benchEnvironment(folder));
        // Every generated addition should be pending: asking for 1000 and getting 998 requests
        // would make the plain loop do less work than the cycle.
        if (prepared.size() != additions)
            throw std::runtime_error("the generated database has " + std::to_string(prepared.size())
                + " pending additions instead of " + std::to_string(additions));
        qint64 documentBytes = 0;
        // Counts UTF-8 bytes, not QString characters: "ç" is one character but two bytes.
        for (const PreparedAddition &p : prepared)
            documentBytes += p.document.toUtf8().size();
        result.set(QStringLiteral("document_bytes"), documentBytes);
        savePreparedRequests(folder.preparedRequests(), prepared);
    }
    QFile::remove(scratch);
    if (conditions.realLog)
        recordLogLines(folder);
    result.set(QStringLiteral("prepare_seconds"), secondsSince(start));
    result.save(folder.result("prepare"));
}

// Measures one real processing cycle. The run database must already be in place, as it is not
// copied here, and must be a copy with nothing written back yet, or the final count would be too
// high.
void cycleRun(const RunFolder &folder, const DatabaseAccess &access, const RunConditions &conditions)
{
    const AgentEnvironment env = benchEnvironment(folder);
    // Empty at every run's start, as the plain loop's: a folder that grew with earlier rounds would make each
    // cycle add its files to a larger one than the loop's.
    QDir(archiveFolderPath(env.programFolder)).removeRecursively();
    QDir().mkpath(archiveFolderPath(env.programFolder));
    QDir().mkpath(env.workingFolder);

    // Started before the clock, so its start-up and any certificate making stay out of the
    // measured time.
    StandInPlatform sim(folder.journalPath("cycle", conditions.journal), conditions.latencyMs,
        certificateFolderFor(folder, conditions));
    BackofficeConnection connection(access.settingsFor(folder.runDatabase()));
    PlatformSession rest(httpOptionsFor(sim));
    // Cleared before the host is created, so that the log of an earlier round is gone when the
    // real log begins.
    QDir(QFileInfo(PersistentLog::filePathIn(env.programFolder)).absolutePath()).removeRecursively();
    // With a real log the host also writes what the program would; otherwise the entries are only
    // counted.
    std::unique_ptr<DiscardingHost> host = conditions.realLog
        ? std::make_unique<ProgramLogHost>(sim.login(), env.programFolder)
        : std::make_unique<DiscardingHost>(sim.login());
    JobContext ctx { connection, rest, *host, env };

    RunResult result;
    // VmHWM is a peak, so later figures include whatever was reached before the cycle. With 60000
    // kB before and 90000 kB after, the cycle raised the peak by 30000 kB.
    result.set(QStringLiteral("rss_before_kb"), processStatusKb("VmRSS"));
    result.set(QStringLiteral("hwm_before_kb"), processStatusKb("VmHWM"));
    const double cpuBefore = processCpuSeconds();
    // Started last and read first after the cycle, so that reading the other figures adds nothing
    // to the seconds.
    const auto start = Clock::now();
    runCycle(ctx, CycleMode::Manual);
    result.set(QStringLiteral("seconds"), secondsSince(start));
    result.set(QStringLiteral("cpu_seconds"), processCpuSeconds() - cpuBefore);
    // Taken before the checks below, whose queries could raise the peak themselves.
    result.set(QStringLiteral("hwm_kb"), processStatusKb("VmHWM"));
    result.set(QStringLiteral("maxrss_kb"), maxResidentKb());

    // What the cycle did, checked after the clock stopped.
    result.set(QStringLiteral("attachment"), access.checkAttachment(connection));
    const qint64 writtenBack = writtenBackAdditions(connection);
    const int stillPending = selectPendingAdditions(connection, std::nullopt).size();
    result.set(QStringLiteral("written_back"), writtenBack);
    result.set(QStringLiteral("still_pending"), qint64(stillPending));
    result.set(QStringLiteral("log_entries"), host->logEntries);
    result.set(QStringLiteral("log_characters"), host->logCharacters);
    result.set(QStringLiteral("messages"), qint64(host->messages));
    result.set(QStringLiteral("rows"), qint64(host->progressTotal));
    // Has to come before the children's CPU time is read, since the system counts a child there
    // only once it has ended and been waited for.
    const bool stoppedCleanly = sim.stop();
    result.set(QStringLiteral("platform_cpu_seconds"), endedChildrenCpuSeconds());
    result.save(folder.result("cycle"));

    if (host->messages > 0)
        throw std::runtime_error("the cycle showed " + std::to_string(host->messages)
            + " message(s), the last: " + host->lastMessage.toStdString());
    // Both sides must agree: with 1000 rows, 1000 written back and none pending passes, while 998
    // written back throws. The total comes from the cycle's own progress reports.
    if (stillPending != 0 || writtenBack != host->progressTotal)
        throw std::runtime_error("the cycle wrote back " + std::to_string(writtenBack) + " of "
            + std::to_string(host->progressTotal) + " additions");
    if (!stoppedCleanly)
        throw std::runtime_error("the stand-in platform did not stop cleanly after the cycle");
}

// Measures how far the selection of pending additions alone raises the peak memory, without a
// platform or any sending. It takes no times.
void selectionRun(const RunFolder &folder, const DatabaseAccess &access)
{
    BackofficeConnection connection(access.settingsFor(folder.runDatabase()));
    RunResult result;
    result.set(QStringLiteral("hwm_before_kb"), processStatusKb("VmHWM"));
    const int rows = selectPendingAdditions(connection, std::nullopt).size();
    result.set(QStringLiteral("hwm_kb"), processStatusKb("VmHWM"));
    result.set(QStringLiteral("rows"), qint64(rows));
    // Queried after the peak has been read, so that the check is not part of it.
    result.set(QStringLiteral("attachment"), access.checkAttachment(connection));
    result.save(folder.result("selection"));
}

// Measures the plain loop over requests prepared earlier, the counterpart to the cycle. Like the
// cycle's run it needs a fresh run database already in place.
void plainRun(const RunFolder &folder, const DatabaseAccess &access, const RunConditions &conditions)
{
    // Loaded before the clock starts, as are the log lines below, so the loop is not charged for
    // reading its input.
    const QList<PreparedAddition> prepared = loadPreparedRequests(folder.preparedRequests());
    StandInPlatform sim(folder.journalPath("plain", conditions.journal), conditions.latencyMs,
        certificateFolderFor(folder, conditions));
    // On the file system of the cycle's records (the program folder), fresh for each run.
    const QString recordFolder = conditions.plainRecords ? folder.plainRecordFolder() : QString();
    // The test matters: a QDir made from an empty path is the current directory, which would then
    // be removed.
    if (!recordFolder.isEmpty())
        QDir(recordFolder).removeRecursively();
    const QString archiveFolder = conditions.plainArchive ? folder.plainArchiveFolder() : QString();
    if (!archiveFolder.isEmpty())
        QDir(archiveFolder).removeRecursively();
    BackofficeConnection connection(access.settingsFor(folder.runDatabase()));
    PlatformSession rest(httpOptionsFor(sim));
    // In the program folder, where the cycle's log goes.
    const QString logPath = QDir(folder.programFolder()).filePath(QStringLiteral("plain-log.txt"));
    // A plain run may come before any cycle has made this folder.
    QDir().mkpath(folder.programFolder());
    QFile::remove(logPath);
    // Stays null without a real log, and the loop is then handed a null pointer.
    std::unique_ptr<PlainLogFile> log;
    if (conditions.realLog)
        log = std::make_unique<PlainLogFile>(logPath, PlainLogFile::loadLines(folder.logLines()), prepared.size());

    RunResult result;
    const double cpuBefore = processCpuSeconds();
    const auto start = Clock::now();
    // Receives the same regional settings that the requests were prepared with.
    const PlainLoopResult loop = runPlainLoop(
        connection, rest, sim.login(), RegionalSettings::brazilian(), prepared, recordFolder, archiveFolder, log.get());
    result.set(QStringLiteral("seconds"), secondsSince(start));
    result.set(QStringLiteral("cpu_seconds"), processCpuSeconds() - cpuBefore);

    result.set(QStringLiteral("attachment"), access.checkAttachment(connection));
    const qint64 writtenBack = writtenBackAdditions(connection);
    result.set(QStringLiteral("sent"), qint64(loop.sent));
    result.set(QStringLiteral("requests"), qint64(loop.requests));
    result.set(QStringLiteral("written_back"), writtenBack);
    const bool stoppedCleanly = sim.stop();
    result.set(QStringLiteral("platform_cpu_seconds"), endedChildrenCpuSeconds());
    result.save(folder.result("plain"));

    // Compares the loop's own count and the database's with the number of requests, so a
    // write-back that the loop counted but the table does not show is noticed too.
    if (loop.writtenBack != prepared.size() || writtenBack != prepared.size())
        throw std::runtime_error("the plain loop wrote back " + std::to_string(writtenBack) + " of "
            + std::to_string(prepared.size()) + " additions");
    if (!stoppedCleanly)
        throw std::runtime_error("the stand-in platform did not stop cleanly after the plain loop");
}

} // namespace veltrano::bench
