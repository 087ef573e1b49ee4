/*
 * Checks that the end of each cycle is recorded twice, as a record in the log and as the state of
 * the last cycle in a file. RecordedEngine joins a real engine, a recording host and the recorder;
 * a test sets the failure or the stop request, calls run(), and then reads both files from a
 * temporary home folder. Jobs run on the engine's thread, so run() returns only once the engine is
 * idle and the files can be read.
 */
#include "app/CycleEndRecorder.h"
#include "app/Engine.h"
#include "app/LastCycle.h"
#include "app/PersistentLog.h"

#include "util/QtPrinters.h"
#include "util/RecordingHost.h"
#include "util/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

using namespace veltrano;

namespace {

QString s(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// An engine whose jobs do what the test says, with the recorder attached as the program attaches it.
class RecordedEngine {
public:
    explicit RecordedEngine(const QString &home)
        : log(PersistentLog::Options { PersistentLog::filePathIn(home) })
        , engine([this](Job) {
            // The exception is what makes the job fail; its text comes back as the message of the
            // job's end.
            if (!failure.isEmpty())
                throw std::runtime_error(failure.toStdString());
        })
        , recorder(engine, host, log, home)
    {
        // A direct connection runs the slot on the thread that emits the signal. A queued one
        // would need an event loop, which these tests do not run.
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
    // Change it only between runs: the engine's thread reads it without a lock while a job is
    // running.
    QString failure; // thrown by the next jobs when not empty
    Engine engine;
    // Declared after the host, the log and the engine, which it is given when constructed. Members
    // are destroyed in the reverse order, so the recorder goes before what it uses.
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

// The failure is set only after the manual cycle. If one of the other jobs wrote the state, the
// outcome would read as failed.
TEST(CycleEndRecorder, OtherJobsLeaveTheStateAsItWas)
{
    testutil::TempDir home;
    RecordedEngine world(home.path());
    world.run(Job::CycleManual);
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
    // A file takes the name of the folder that both the log and the state file need, so neither
    // can be written.
    testutil::writeFileBytes(home.file(s("log")), "not a folder");
    RecordedEngine world(home.path());
    QStringList reports;
    world.log.setFailureReporter([&](const QString &message) { reports << message; });
    world.run(Job::Cycle);
    world.run(Job::Cycle);
    // Both cycles meet both failures, yet each kind is reported a single time.
    EXPECT_EQ(reports.filter(s("estado do último ciclo")).size(), 1) << reports.join(u'\n').toStdString();
    EXPECT_EQ(reports.filter(s("registro de eventos")).size(), 1) << reports.join(u'\n').toStdString();

    // Once the folder is back, the state is written again.
    ASSERT_TRUE(QFile::remove(home.file(s("log"))));
    // The test only removes the obstacle; the folder itself has to be made by the writing.
    world.run(Job::CycleManual);
    ASSERT_TRUE(LastCycle::read(home.path()).has_value());
    EXPECT_FALSE(LastCycle::read(home.path())->automatic);
}

// An absent file and a file whose end time cannot be read give the same answer, so callers never
// get a half-filled record.
TEST(LastCycle, AFileThatIsNoCycleEndReadsAsNone)
{
    testutil::TempDir home;
    EXPECT_FALSE(LastCycle::read(home.path()).has_value());
    QDir().mkpath(home.file(s("log")));
    testutil::writeFileBytes(LastCycle::filePathIn(home.path()), "[UltimoCiclo]\r\nFim=ontem\r\nModo=manual\r\n");
    EXPECT_FALSE(LastCycle::read(home.path()).has_value());
}

} // namespace
