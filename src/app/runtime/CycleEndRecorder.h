#pragma once

#include <QMetaObject>
#include <QString>

namespace veltrano {

class Engine;
class EngineHost;
class PersistentLog;

// Records how every processing cycle ended, automatic or manual, whoever hosts the engine: a record in the
// persistent log, the monitoring record of LastCycle in the program's folder (with the figures the cycle left in
// the host's CycleFigures and what the folder's records of additions hold), and, when the installation names
// one ("MetricsFile"), the metrics file. It listens to the engine's report of a job's end, on the engine thread,
// before anyone else hears of it: when a one-job run returns, its state is already written. A cycle that
// returned while the program was being told to end counts as stopped.
// A file that cannot be written is reported like a log that cannot be written, once until it is written again,
// and never stops a job.
class CycleEndRecorder {
public:
    // The host and the log must outlive the engine. metricsFile: an absolute path, or empty for none.
    CycleEndRecorder(Engine &engine, EngineHost &host, PersistentLog &log, const QString &homeFolder,
        const QString &metricsFile = {});
    ~CycleEndRecorder();
    CycleEndRecorder(const CycleEndRecorder &) = delete;
    CycleEndRecorder &operator=(const CycleEndRecorder &) = delete;

private:
    QMetaObject::Connection m_startConnection; // a cycle's start: its duration for the metrics file
    QMetaObject::Connection m_connection;
};

} // namespace veltrano
