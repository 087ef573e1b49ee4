#pragma once

#include "app/runtime/Engine.h"
#include "console/ConsoleControl.h"

#include <mutex>

namespace veltrano {

// What the console shows of the engine, for either host: the job that runs (from the engine) and how the last
// one ended (heard on the engine's thread), and the jobs the console may ask for, as the engine names them.
class ConsoleJobState {
public:
    explicit ConsoleJobState(Engine &engine);
    ~ConsoleJobState();
    ConsoleJobState(const ConsoleJobState &) = delete;
    ConsoleJobState &operator=(const ConsoleJobState &) = delete;

    // The state with the running job and the last job's end filled in.
    ConsoleControl::EngineState state() const;

    static Job engineJob(ConsoleJob job);

private:
    Engine &m_engine;
    mutable std::mutex m_mutex;
    ConsoleControl::EngineState m_last;
    QMetaObject::Connection m_connection;
};

} // namespace veltrano
