#pragma once

#include <QMetaObject>
#include <QString>

namespace veltrano {

class Engine;
class EngineHost;
class PersistentLog;

// Records how every processing cycle ended, automatic or manual, whoever hosts the engine: a record in the
// persistent log and the state file of LastCycle in the program's folder. It listens to the engine's report of
// a job's end, on the engine thread, before anyone else hears of it: when a one-job run returns, its state is
// already written. A cycle that returned while the program was being told to end counts as stopped.
// A state file that cannot be written is reported like a log that cannot be written, once, and never stops a job.
class CycleEndRecorder {
public:
    // The host and the log must outlive the engine.
    CycleEndRecorder(Engine &engine, EngineHost &host, PersistentLog &log, const QString &homeFolder);
    ~CycleEndRecorder();
    CycleEndRecorder(const CycleEndRecorder &) = delete;
    CycleEndRecorder &operator=(const CycleEndRecorder &) = delete;

private:
    QMetaObject::Connection m_connection;
};

} // namespace veltrano
