/*
 * Keeps how the last job ended and joins it, on request, with the job the engine reports as
 * running. The end is written on the engine's thread by a direct connection to jobFinished and
 * read under m_mutex by whichever thread calls state.
 */
#include "app/runtime/ConsoleJobState.h"

namespace veltrano {

ConsoleJobState::ConsoleJobState(Engine &engine)
    : m_engine(engine)
{
    m_connection = QObject::connect(
        &engine, &Engine::jobFinished, &engine,
        [this](Job job, bool completed, const QString &failure) {
            std::lock_guard lock(m_mutex);
            m_last.lastJob = jobName(job);
            m_last.lastOutcome = completed ? QStringLiteral("concluído") : QStringLiteral("falhou: ") + failure;
            m_last.lastEnded = QDateTime::currentDateTime();
        },
        Qt::DirectConnection);
}

ConsoleJobState::~ConsoleJobState()
{
    QObject::disconnect(m_connection);
}

ConsoleControl::EngineState ConsoleJobState::state() const
{
    ConsoleControl::EngineState state;
    {
        std::lock_guard lock(m_mutex);
        // The lock is released before the engine is asked, so m_mutex and the engine's own mutex
        // are not held together here.
        state = m_last;
    }
    if (const std::optional<Job> running = m_engine.runningJob())
        state.runningJob = jobName(*running);
    return state;
}

Job ConsoleJobState::engineJob(ConsoleJob job)
{
    switch (job) {
    case ConsoleJob::ManualCycle:
        return Job::CycleManual;
    case ConsoleJob::Merchants:
        return Job::Merchants;
    case ConsoleJob::Buyers:
        return Job::Buyers;
    case ConsoleJob::Operations:
        return Job::Operations;
    }
    return Job::CycleManual;
}

} // namespace veltrano
