/*
 * Turns the end of a cycle job into one log record and one write of the state file. The
 * constructor hooks a lambda to jobFinished. The lambda ignores jobs other than the two cycle
 * kinds and hands those to a RecorderState, which works out the outcome, logs it and then writes
 * the file.
 */
#include "app/CycleEndRecorder.h"

#include "api/AnsiTextFile.h"
#include "app/Engine.h"
#include "app/LastCycle.h"
#include "app/PersistentLog.h"
#include "jobs/EngineHost.h"

namespace veltrano {

namespace {

// What the engine thread uses. Shared with the connection, so that a report of a job's end that is under way
// while the recorder goes away still finds it; the host and the log outlive the engine.
struct RecorderState {
    EngineHost &host;
    PersistentLog &log;
    QString homeFolder;
    // Needs no lock: it is touched only in cycleEnded(), which runs on the thread that emits
    // jobFinished.
    bool stateFailing = false;

    void cycleEnded(Job job, bool completed, const QString &failure)
    {
        LastCycle cycle;
        cycle.endedAt = QDateTime::currentDateTime();
        cycle.automatic = job == Job::Cycle;
        // A failure outranks a stop request: a cycle that threw while stopRequested() was true is
        // recorded as Failed, not Stopped.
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

        try {
            cycle.write(homeFolder);
            stateFailing = false;
        } catch (const FileWriteError &e) {
            // One report per run of failures: writes that go fail, fail, success, fail give two
            // reports, for the first and the fourth, because a success clears the flag.
            if (!stateFailing)
                log.reportFailure(
                    QStringLiteral("Não foi possível gravar o estado do último ciclo. %1. O processamento "
                                   "continua.")
                        .arg(QString::fromUtf8(e.what())));
            stateFailing = true;
        }
    }
};

} // namespace

CycleEndRecorder::CycleEndRecorder(Engine &engine, EngineHost &host, PersistentLog &log, const QString &homeFolder)
{
    auto state = std::make_shared<RecorderState>(RecorderState { host, log, homeFolder });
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
    QObject::disconnect(m_connection);
}

} // namespace veltrano
