#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace veltrano {

class EngineHost;

// The jobs the engine runs, one at a time.
enum class Job {
    Cycle,        // automatic mode: export, title status update, operation status acknowledgement
    CycleManual,  // "Atualizar Aditivos": export only
    Merchants,    // "Atualizar Cedente"
    Buyers,       // "Atualizar Sacados"
    Operations,   // "Operações"
};

QString jobName(Job job);

// The engine thread. It owns the back-office connection, the shared queries and the platform request objects
// (created by the job body inside the thread), and runs one job at a time. A job asked for while another runs
// is refused; the caller shows the refusal.
class Engine : public QObject {
    Q_OBJECT
public:
    // What a job does, run on the engine thread. It throws on a failure that ends the job.
    using JobBody = std::function<void(Job job)>;

    explicit Engine(JobBody body, QObject *parent = nullptr);
    ~Engine() override; // waits for the running job to end

    // Starts the job on the engine thread. Returns false, with the reason in refusal, when a job is running.
    bool start(Job job, QString *refusal = nullptr);
    bool isBusy() const;

    // Blocks until no job runs (for the headless runner and tests).
    void waitUntilIdle();

    static QString busyRefusal(Job running);

signals:
    // Emitted on the engine thread when a job has ended; failure is empty when it ran to its end.
    void jobFinished(veltrano::Job job, bool completed, const QString &failure);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace veltrano
