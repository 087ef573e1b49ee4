#include "VeltranoVersion.h"
#include "app/log/PersistentLog.h"
#include "app/runtime/CycleEndRecorder.h"
#include "app/runtime/Engine.h"
#include "app/status/LastCycle.h"
#include "export/AdditionsInFlight.h"
#include "export/SentWithoutIdentifier.h"

#include "util/PrometheusText.h"
#include "util/QtPrinters.h"
#include "util/RecordingHost.h"
#include "util/TempDir.h"
#include "util/Utf8Text.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>

using namespace veltrano;

namespace {

using testutil::s;

// An engine whose jobs do what the test says, with the recorder attached as the program attaches it.
class RecordedEngine {
public:
    explicit RecordedEngine(const QString &home, const QString &metricsFile = {})
        : log(PersistentLog::Options { PersistentLog::filePathIn(home) })
        , engine([this](Job) {
            if (!failure.isEmpty())
                throw std::runtime_error(failure.toStdString());
            if (body)
                body();
        })
        , recorder(engine, host, log, home, metricsFile)
    {
        QObject::connect(
            &engine, &Engine::jobFinished, &engine,
            [this](Job, bool, const QString &) {
                std::lock_guard lock(mutex);
                ++finished;
                done.notify_all();
            },
            Qt::DirectConnection);
    }

    // Runs a job and returns once everyone has heard of its end.
    void run(Job job)
    {
        // The count is taken before the start, because a short job may end before the wait begins.
        // Comparing counts also notices an end whose notification came too early.
        int before;
        {
            std::lock_guard lock(mutex);
            before = finished;
        }
        // In a helper, a failed assertion leaves only run() and not the test that called it.
        ASSERT_TRUE(engine.start(job));
        {
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return finished > before; });
        }
        engine.waitUntilIdle(); // the engine is free once all who listen have heard of the end
    }

    testutil::RecordingHost host;
    PersistentLog log;
    QString failure; // thrown by the next jobs when not empty
    std::function<void()> body; // what the next jobs do when they do not fail
    Engine engine;
    CycleEndRecorder recorder;

private:
    std::mutex mutex;
    std::condition_variable done;
    int finished = 0;
};

struct EndCase {
    const char *name;
    Job job;
    const char *failure;
    bool stopRequested;
    LastCycle::Outcome outcome;
    const char *record; // the log's record, after the time
};

// Without this, googletest would print a failing case as its raw bytes.
void PrintTo(const EndCase &c, std::ostream *out)
{
    *out << c.name;
}

class CycleEnd : public ::testing::TestWithParam<EndCase> { };

// In the failed case, the message holds a real carriage return and line feed, while the raw string
// of the record holds backslashes and letters: the breaks must arrive escaped.
const EndCase endCases[] = {
    { "AutomaticCompleted", Job::Cycle, "", false, LastCycle::Outcome::Completed, "info Ciclo automático concluído" },
    { "ManualCompleted", Job::CycleManual, "", false, LastCycle::Outcome::Completed, "info Ciclo manual concluído" },
    { "AutomaticFailed", Job::Cycle, "Sem resposta do servidor\r\nsegunda linha", false, LastCycle::Outcome::Failed,
        R"(error Ciclo automático terminou com falha: Sem resposta do servidor\r\nsegunda linha)" },
    { "StoppedByTheEndOfTheProgram", Job::Cycle, "", true, LastCycle::Outcome::Stopped,
        "warning Ciclo automático interrompido: o programa foi encerrado durante o ciclo" },
};

TEST_P(CycleEnd, IsRecordedInTheLogAndTheStateFile)
{
    const EndCase &c = GetParam();
    testutil::TempDir home;
    RecordedEngine world(home.path());
    world.failure = s(c.failure);
    // The job itself ends normally here; the host's stop request alone turns the outcome from
    // completed to stopped.
    world.host.stop = c.stopRequested;
    world.run(c.job);

    const std::optional<LastCycle> last = LastCycle::read(home.path());
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->outcome, c.outcome);
    EXPECT_EQ(last->automatic, c.job == Job::Cycle);
    // Line breaks of the message stay inside its one line of the state file.
    EXPECT_EQ(last->message, QString(s(c.failure)).replace(s("\r"), s("\\r")).replace(s("\n"), s("\\n")));
    const QString log = QString::fromUtf8(testutil::readFileBytes(PersistentLog::filePathIn(home.path())));
    // One line for one cycle: neither a second record nor a line break within the message may add
    // another.
    EXPECT_EQ(log.count(u'\n'), 1) << log.toStdString();
    // Drops the first field, which is the time and differs at each run, and then the line end.
    EXPECT_EQ(log.section(u' ', 1).trimmed(), s(c.record));
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, CycleEnd, ::testing::ValuesIn(endCases),
    [](const ::testing::TestParamInfo<EndCase> &info) { return std::string(info.param.name); });

TEST(CycleEndRecorder, OtherJobsLeaveTheStateAsItWas)
{
    testutil::TempDir home;
    RecordedEngine world(home.path());
    // The record an older program kept in log/ goes with the first cycle's end.
    QDir().mkpath(home.file(s("log")));
    testutil::writeFileBytes(home.file(s("log/last-cycle.ini")), "[UltimoCiclo]\r\n");
    world.run(Job::CycleManual);
    EXPECT_FALSE(QFile::exists(home.file(s("log/last-cycle.ini"))));
    world.failure = s("falhou");
    for (const Job job : { Job::Merchants, Job::Buyers, Job::Operations })
        world.run(job);
    const std::optional<LastCycle> last = LastCycle::read(home.path());
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->outcome, LastCycle::Outcome::Completed);
    EXPECT_FALSE(last->automatic);
}

TEST(CycleEndRecorder, AStateFileThatCannotBeWrittenIsToldOnceAndJobsGoOn)
{
    testutil::TempDir home;
    testutil::writeFileBytes(home.file(s("log")), "not a folder");
    testutil::writeFileBytes(home.file(s("monitor")), "not a folder");
    RecordedEngine world(home.path());
    QStringList reports;
    world.log.setFailureReporter([&](const QString &message) { reports << message; });
    world.run(Job::Cycle);
    world.run(Job::Cycle);
    EXPECT_EQ(reports.filter(s("estado do último ciclo")).size(), 1) << reports.join(u'\n').toStdString();
    EXPECT_EQ(reports.filter(s("registro de eventos")).size(), 1) << reports.join(u'\n').toStdString();

    // Once the folder is back, the state is written again.
    ASSERT_TRUE(QFile::remove(home.file(s("log"))));
    ASSERT_TRUE(QFile::remove(home.file(s("monitor"))));
    world.run(Job::CycleManual);
    ASSERT_TRUE(LastCycle::read(home.path()).has_value());
    EXPECT_FALSE(LastCycle::read(home.path())->automatic);
}

TEST(LastCycle, AFileThatIsNoCycleEndReadsAsNone)
{
    testutil::TempDir home;
    EXPECT_FALSE(LastCycle::read(home.path()).has_value());
    QDir().mkpath(LastCycle::monitorFolderIn(home.path()));
    const QByteArray cycleEnd = "[UltimoCiclo]\r\nFim=2024-06-28T17:45:03.250-03:00\r\nModo=manual\r\n"
                                "Resultado=concluido\r\n";
    for (const QByteArray &content : QList<QByteArray> { "[UltimoCiclo]\r\nFim=ontem\r\nModo=manual\r\n",
             // A figure that is not a count makes the whole record unreadable, never a zero.
             cycleEnd + "AditivosEmDuvida=muitos\r\n", cycleEnd + "AditivosPendentes=-1\r\n",
             cycleEnd + "Duplicados=dois\r\n" }) {
        testutil::writeFileBytes(LastCycle::filePathIn(home.path()), content);
        EXPECT_FALSE(LastCycle::read(home.path()).has_value()) << content.toStdString();
    }
    // A record of an older program, without the figures, reads with none.
    testutil::writeFileBytes(LastCycle::filePathIn(home.path()), cycleEnd);
    const std::optional<LastCycle> old = LastCycle::read(home.path());
    ASSERT_TRUE(old.has_value());
    EXPECT_FALSE(old->pendingAdditions.has_value());
    EXPECT_EQ(old->additionsInDoubt, 0);
}

// What a cycle counts when its selection finds 9 additions: one held by an earlier record, 3 exported, one left
// in doubt; 4 stay pending. `inDoubt`: the database's count of doubts after phase 1, when it got that far.
void countNine(CycleFigures &f, std::optional<int> inDoubt = std::nullopt)
{
    f.pendingSelected = 9;
    f.heldInSelection = 1;
    f.additionsExported = 3;
    f.additionsLeftInFlight = 1;
    f.additionsInDoubt = inDoubt;
}

// The cycle's figures and what the folder's records hold reach the monitoring record and the metrics file; the
// failure's secret does not; the files are readable by the folder's group whatever the umask.
TEST(CycleEndRecorder, WritesTheFiguresForMonitorsWithoutSecretsAndGroupReadable)
{
    testutil::TempDir home;
    const QString metrics = home.file(s("textfile/veltrano.prom"));
    QDir().mkpath(home.file(s("textfile")));
    InFlightAddition inDoubt;
    inDoubt.key = { 1, 2, 3, 1 };
    inDoubt.state = InFlightAddition::State::InDoubt;
    inDoubt.sentAt = QDateTime::currentDateTime();
    inDoubt.reason = s("sem resposta");
    AdditionsInFlight(home.path()).put(inDoubt);
    recordSentWithoutIdentifier(home.path(), { 7, 1, 1, 1 }, s("{}"), QDateTime::currentDateTime());
    recordSentWithoutIdentifier(home.path(), { 7, 2, 1, 1 }, s("{}"), QDateTime::currentDateTime());

    RecordedEngine world(home.path(), metrics);
    world.log.scrubber().setSecret(s("DbPassword"), s("s3gr3d0-do-banco"));
    world.body = [&] { countNine(world.host.cycleFigures()); };
    const mode_t umaskBefore = ::umask(077);
    world.run(Job::Cycle);
    world.failure = s("login recusado: password=s3gr3d0-do-banco");
    world.run(Job::Cycle);
    ::umask(umaskBefore);

    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(LastCycle::monitorFolderIn(home.path())).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    ASSERT_EQ(::stat(QFile::encodeName(LastCycle::filePathIn(home.path())).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat(QFile::encodeName(metrics).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    const QByteArray record = testutil::readFileBytes(LastCycle::filePathIn(home.path()));
    EXPECT_FALSE(record.contains("s3gr3d0")) << record.toStdString();
    const std::optional<LastCycle> last = LastCycle::read(home.path());
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->outcome, LastCycle::Outcome::Failed);
    EXPECT_TRUE(last->message.startsWith(s("login recusado"))) << last->message.toStdString();
    // The second cycle failed before it counted anything: no figures of the first one stay.
    EXPECT_EQ(last->additionsExported, 0);
    EXPECT_FALSE(last->pendingAdditions.has_value());
    EXPECT_TRUE(last->exportSuspended.isEmpty());
    EXPECT_EQ(last->additionsInDoubt, 1) << "the folder's record, as the cycle counted none";
    EXPECT_EQ(last->sentWithoutIdentifier, 2);

    const QByteArray text = testutil::readFileBytes(metrics);
    EXPECT_FALSE(text.contains("s3gr3d0"));
    const testutil::PrometheusSamples samples = testutil::parsePrometheusText(text);
    EXPECT_EQ(samples.value("veltrano_last_cycle_result{result=\"failed\"}"), 1) << text.toStdString();
    EXPECT_EQ(samples.value("veltrano_last_cycle_result{result=\"completed\"}"), 0);
    EXPECT_EQ(samples.value("veltrano_additions_exported_total"), 3); // the first cycle's, kept since start
    EXPECT_EQ(samples.value("veltrano_last_cycle_additions_exported"), 0);
    EXPECT_FALSE(samples.contains("veltrano_additions_pending"));
    EXPECT_EQ(samples.value("veltrano_additions_in_doubt"), 1);
    EXPECT_EQ(samples.value("veltrano_additions_sent_without_identifier"), 2);
    EXPECT_NEAR(double(samples.value("veltrano_last_cycle_end_timestamp_seconds")),
        double(QDateTime::currentSecsSinceEpoch()), 60.0);
}

TEST(CycleEndRecorder, TheFirstCyclesFiguresGiveThePendingLeft)
{
    testutil::TempDir home;
    const QString metrics = home.file(s("veltrano.prom"));
    RecordedEngine world(home.path(), metrics);
    world.body = [&] {
        countNine(world.host.cycleFigures(), 2);
        world.host.cycleFigures().exportSuspended = s("exportação suspensa: 2 aditivos em dúvida aguardam resposta");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };
    world.run(Job::CycleManual);
    const std::optional<LastCycle> last = LastCycle::read(home.path());
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->pendingAdditions, std::optional<int>(4));
    EXPECT_EQ(last->additionsExported, 3);
    EXPECT_EQ(last->additionsInDoubt, 2) << "the database's count, every installation's doubts";
    EXPECT_EQ(last->exportSuspended, s("exportação suspensa: 2 aditivos em dúvida aguardam resposta"));
    const testutil::PrometheusSamples samples = testutil::parsePrometheusText(testutil::readFileBytes(metrics));
    EXPECT_EQ(samples.value("veltrano_additions_pending"), 4);
    EXPECT_EQ(samples.value("veltrano_additions_in_doubt"), 2);
    EXPECT_EQ(samples.value("veltrano_export_suspended"), 1);
    EXPECT_EQ(samples.value("veltrano_last_cycle_automatic"), 0);
    EXPECT_EQ(samples.value("veltrano_build_info{version=\"" VELTRANO_VERSION "\"}"), 1);
    const double seconds = samples.value("veltrano_last_cycle_duration_seconds", -1);
    EXPECT_GE(seconds, 0.15);
    EXPECT_LT(seconds, 30.0);
}

// A metrics file that cannot be written is told once, not at every cycle, and the state is still written.
TEST(CycleEndRecorder, AMetricsFileThatCannotBeWrittenIsToldOnce)
{
    testutil::TempDir home;
    RecordedEngine world(home.path(), home.file(s("missing-folder/veltrano.prom")));
    QStringList reports;
    world.log.setFailureReporter([&](const QString &message) { reports << message; });
    for (int cycle = 0; cycle < 3; ++cycle)
        world.run(Job::Cycle);
    EXPECT_EQ(reports.filter(s("arquivo de métricas")).size(), 1) << reports.join(u'\n').toStdString();
    EXPECT_TRUE(reports.filter(s("arquivo de métricas")).first().contains(s("missing-folder")));
    EXPECT_TRUE(LastCycle::read(home.path()).has_value());
}

} // namespace
