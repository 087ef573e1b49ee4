/*
 * Runs jobs one at a time on a thread of its own. start hands a job over through pending and marks
 * it in running under one mutex; the thread takes it, emits jobStarted, calls the body and emits
 * jobFinished. running is cleared after that by the thread itself or by endHandled, depending on
 * JobEnd, and until then start refuses further jobs. stop sets quit, wakes the thread and waits
 * for it.
 */
#include "app/runtime/Engine.h"

#include "text/Failure.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace veltrano {

QString jobName(Job job)
{
    switch (job) {
    case Job::Cycle:
        return QStringLiteral("Processamento automático");
    case Job::CycleManual:
        return QStringLiteral("Atualizar Aditivos");
    case Job::Merchants:
        return QStringLiteral("Atualizar Cedente");
    case Job::Buyers:
        return QStringLiteral("Atualizar Sacados");
    case Job::Operations:
        return QStringLiteral("Operações");
    }
    return QString();
}

struct Engine::Private {
    JobBody body;
    JobEnd jobEnd = JobEnd::Immediate;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    // pending is only the handover and is emptied as the thread takes the job; running stays set
    // from start until endJob, so it is what tells whether the engine is busy.
    std::optional<Job> pending;
    std::optional<Job> running;
    bool quit = false;
    std::thread thread;
    std::once_flag stopped;

    void endJob()
    {
        {
            // Cleared under the mutex, so a thread in waitUntilIdle cannot check the old value and
            // then miss the wake-up.
            std::lock_guard lock(mutex);
            running.reset();
        }
        idle.notify_all();
    }
};

Engine::Engine(JobBody body, JobEnd jobEnd, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->body = std::move(body);
    d->jobEnd = jobEnd;
    d->thread = std::thread([this] {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(d->mutex);
                d->wake.wait(lock, [this] { return d->quit || d->pending.has_value(); });
                // quit alone ends the loop only when nothing is pending: a job accepted just
                // before stop still runs, and the next pass leaves.
                if (!d->pending)
                    break;
                job = *d->pending;
                d->pending.reset();
            }
            emit jobStarted(job);
            QString failure;
            bool completed = true;
            try {
                d->body(job);
            } catch (const std::exception &e) {
                completed = false;
                failure = messageOf(e);
            } catch (...) {
                completed = false;
                failure = QStringLiteral("Falha inesperada em %1.").arg(jobName(job));
            }
            // Whoever listens hears of the end before the next job can start.
            emit jobFinished(job, completed, failure);
            // With WhenHandled, running stays set here, and the thread goes back to waiting until
            // endHandled frees the engine.
            if (d->jobEnd == JobEnd::Immediate)
                d->endJob();
        }
        // What the jobs hold (the back-office attachment among it) belongs to this thread.
        d->body = nullptr;
    });
}

Engine::~Engine()
{
    stop();
}

void Engine::stop()
{
    // The destructor calls stop again after an explicit one, and call_once makes that a no-op; a
    // second caller meanwhile waits until the first is through.
    std::call_once(d->stopped, [this] {
        {
            std::lock_guard lock(d->mutex);
            d->quit = true;
        }
        d->wake.notify_all();
        if (d->thread.get_id() == std::this_thread::get_id())
            d->thread.detach(); // a job that ends the program: the thread ends by itself after it
        else if (d->thread.joinable())
            d->thread.join();
    });
}

void Engine::endHandled()
{
    if (d->jobEnd == JobEnd::WhenHandled)
        d->endJob();
}

QString Engine::busyRefusal(Job running)
{
    return QStringLiteral("Já existe um processo em andamento (%1). Aguarde o término e tente novamente.")
        .arg(jobName(running));
}

bool Engine::start(Job job, QString *refusal)
{
    {
        std::lock_guard lock(d->mutex);
        if (d->running) {
            if (refusal)
                *refusal = busyRefusal(*d->running);
            return false;
        }
        // Set here and not on the engine thread: a second start is refused even before the thread
        // has woken.
        d->running = job;
        d->pending = job;
    }
    d->wake.notify_all();
    return true;
}

bool Engine::isBusy() const
{
    std::lock_guard lock(d->mutex);
    return d->running.has_value();
}

std::optional<Job> Engine::runningJob() const
{
    std::lock_guard lock(d->mutex);
    return d->running;
}

void Engine::waitUntilIdle()
{
    // With WhenHandled this also waits for endHandled, so the thread that is to call endHandled
    // must not block here.
    std::unique_lock lock(d->mutex);
    d->idle.wait(lock, [this] { return !d->running.has_value(); });
}

} // namespace veltrano
