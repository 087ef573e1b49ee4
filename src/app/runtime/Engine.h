#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace veltrano {

class EngineHost;

// The jobs the engine runs, one at a time.
enum class Job {
    Cycle, // automatic mode: export, title status update, operation status acknowledgement
    CycleManual, // "Atualizar Aditivos": export only
    Merchants, // "Atualizar Cedente"
    Buyers, // "Atualizar Sacados"
    Operations, // "Operações"
};

QString jobName(Job job);

// When a job's end is over, so that the next job may start.
enum class JobEnd {
    Immediate, // once jobFinished has been emitted (the headless runner, tests)
    WhenHandled, // once the host has acted on jobFinished and called Engine::endHandled (the window)
};

// The engine thread. It owns the back-office connection and the platform session
// (created by the job body inside the thread, released there when the engine stops), and runs one job at a
// time. A job asked for while another runs, or while the end of the last one is not over, is refused; the
// caller shows the refusal.
class Engine : public QObject {
    Q_OBJECT
public:
    // What a job does, run on the engine thread. It throws on a failure that ends the job.
    using JobBody = std::function<void(Job job)>;

    explicit Engine(JobBody body, JobEnd jobEnd = JobEnd::Immediate, QObject *parent = nullptr);
    ~Engine() override; // stop()

    // Starts the job on the engine thread. Returns false, with the reason in refusal, when a job is running.
    bool start(Job job, QString *refusal = nullptr);
    bool isBusy() const;
    // The job that runs (or whose end is not over yet); nothing when idle.
    std::optional<Job> runningJob() const;

    // Blocks until no job runs (for the headless runner and tests).
    void waitUntilIdle();

    // With JobEnd::WhenHandled: the host has acted on the end of the job (set its timer, shown the failure), so
    // the next job may start. A tick or click handled before that finds the engine busy.
    void endHandled();

    // Takes no job any more, waits for the running one (the host tells it to stop after its item), and
    // releases the job body on the engine thread: the back-office connection detaches there. Once; any thread.
    void stop();

    static QString busyRefusal(Job running);

signals:
    // Emitted on the engine thread as a job begins.
    void jobStarted(veltrano::Job job);
    // Emitted on the engine thread when a job has ended; failure is empty when it ran to its end.
    void jobFinished(veltrano::Job job, bool completed, const QString &failure);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace veltrano
