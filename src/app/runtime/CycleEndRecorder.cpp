#include "app/runtime/CycleEndRecorder.h"

#include "api/LoginRefusals.h"
#include "app/log/PersistentLog.h"
#include "app/runtime/Engine.h"
#include "app/status/LastCycle.h"
#include "app/status/MetricsFile.h"
#include "context/EngineHost.h"
#include "export/AdditionsInFlight.h"
#include "export/DuplicateAlarms.h"
#include "export/SentWithoutIdentifier.h"
#include "text/AnsiTextFile.h"
#include "text/Failure.h"

#include <QDir>
#include <QElapsedTimer>

#include <algorithm>

namespace veltrano {

namespace {

// A file written at every cycle's end whose failure is told once, until it is written again.
class FailureOnce {
public:
    explicit FailureOnce(QString what)
        : m_what(std::move(what))
    {
    }
    template <typename Write> void attempt(PersistentLog &log, Write write)
    {
        try {
            write();
            m_failing = false;
        } catch (const FileWriteError &e) {
            if (!m_failing)
                log.reportFailure(QStringLiteral("Não foi possível gravar %1. %2. O processamento continua.")
                                      .arg(m_what, e.message()));
            m_failing = true;
        }
    }

private:
    QString m_what;
    bool m_failing = false;
};

// What the engine thread uses. Shared with the connection, so that a report of a job's end that is under way
// while the recorder goes away still finds it; the host and the log outlive the engine.
struct RecorderState {
    EngineHost &host;
    PersistentLog &log;
    QString homeFolder;
    QString metricsFile;
    FailureOnce stateFile { QStringLiteral("o estado do último ciclo") };
    FailureOnce metrics { QStringLiteral("o arquivo de métricas") };
    qint64 exportedSinceStart = 0;
    QElapsedTimer cycleTime {}; // since the cycle that is running began

    // What the folder's own records say at the cycle's end: files in the program's folder, no statement.
    void addFolderFacts(LastCycle &cycle)
    {
        const QList<InFlightAddition> records = AdditionsInFlight(homeFolder).all();
        cycle.additionsInDoubt = int(std::count_if(records.begin(), records.end(),
            [](const InFlightAddition &r) { return r.state == InFlightAddition::State::InDoubt; }));
        // This program holds the folder: a record "enviando" is stale only after a request's longest time.
        cycle.staleSending = staleCount(records, InFlightAddition::State::Sending, true, cycle.endedAt);
        cycle.staleOnPlatform = staleCount(records, InFlightAddition::State::OnPlatform, true, cycle.endedAt);
        cycle.sentWithoutIdentifier = int(additionsSentWithoutIdentifier(homeFolder).size());
        cycle.duplicates = int(duplicateAlarms(homeFolder).size());
        try {
            if (const auto refusal = LoginRefusals::readRecord(LoginRefusals::recordPath(homeFolder))) {
                cycle.loginRefusals = refusal->refusals;
                cycle.nextLogin = refusal->nextLogin;
            }
        } catch (const std::runtime_error &e) {
            cycle.loginRecordProblem = log.scrubber().scrub(messageOf(e));
        }
    }

    void cycleEnded(Job job, bool completed, const QString &failure)
    {
        LastCycle cycle;
        cycle.endedAt = QDateTime::currentDateTime();
        cycle.automatic = job == Job::Cycle;
        if (!completed) {
            cycle.outcome = LastCycle::Outcome::Failed;
            cycle.message = log.scrubber().scrub(failure);
        } else if (host.stopRequested()) {
            cycle.outcome = LastCycle::Outcome::Stopped;
        }
        PersistentLog::Severity severity = PersistentLog::Severity::Info;
        if (cycle.outcome == LastCycle::Outcome::Failed)
            severity = PersistentLog::Severity::Error;
        else if (cycle.outcome == LastCycle::Outcome::Stopped)
            severity = PersistentLog::Severity::Warning;
        log.record(severity, cycle.description());

        // A job that failed before the cycle began leaves no figures: cleared after each cycle, they are none.
        const CycleFigures figures = std::exchange(host.cycleFigures(), CycleFigures {});
        cycle.additionsExported = figures.additionsExported;
        cycle.pendingAdditions = figures.pendingLeft();
        cycle.exportSuspended = figures.exportSuspended;
        exportedSinceStart += figures.additionsExported;
        addFolderFacts(cycle);
        if (figures.additionsInDoubt)
            cycle.additionsInDoubt = *figures.additionsInDoubt; // the database's count, every installation's

        stateFile.attempt(log, [&] { cycle.write(homeFolder); });
        if (!metricsFile.isEmpty())
            metrics.attempt(log, [&] {
                MetricsFile::write(metricsFile, cycle, { exportedSinceStart, cycleTime.elapsed() / 1000.0 });
            });
    }
};

} // namespace

CycleEndRecorder::CycleEndRecorder(
    Engine &engine, EngineHost &host, PersistentLog &log, const QString &homeFolder, const QString &metricsFile)
{
    auto state = std::make_shared<RecorderState>(RecorderState { host, log, homeFolder, metricsFile });
    m_startConnection = QObject::connect(
        &engine, &Engine::jobStarted, &engine,
        [state](Job job) {
            if (job == Job::Cycle || job == Job::CycleManual)
                state->cycleTime.start();
        },
        Qt::DirectConnection);
    m_connection = QObject::connect(
        &engine, &Engine::jobFinished, &engine,
        [state](Job job, bool completed, const QString &failure) {
            if (job == Job::Cycle || job == Job::CycleManual)
                state->cycleEnded(job, completed, failure);
        },
        Qt::DirectConnection);
}

CycleEndRecorder::~CycleEndRecorder()
{
    QObject::disconnect(m_startConnection);
    QObject::disconnect(m_connection);
}

} // namespace veltrano
