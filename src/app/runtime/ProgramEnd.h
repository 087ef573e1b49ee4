#pragma once

#include <QString>

#include <functional>

namespace veltrano::ProgramEnd {

// However the process ends (return from main, SIGTERM or SIGINT, "Encerrar o Integrador", or exit() called
// inside a library, as Qt does when the display goes away), it ends in order, once: the work under way stops
// after its item, the back-office connection detaches on the engine thread, then the Firebird client shuts
// down, so that no embedded database or lock file stays held and no exit-time shutdown of the client is left
// waiting on an attachment.

// From main, before anything else: registers finish() to run at exit.
void install();

// The work under way (the host and the engine of this run): finish() calls end() on it first. Registered while
// it lives; one at a time.
class Work {
public:
    // stop: tells the host to stop, stops the engine and records the end; the reason, when not empty, says why
    // the program ends other than by its own commands.
    explicit Work(std::function<void(const QString &reason)> stop);
    ~Work();
    Work(const Work &) = delete;
    Work &operator=(const Work &) = delete;

    // Runs the stop function, once.
    void end(const QString &reason = {});

private:
    std::function<void(const QString &)> m_stop;
    bool m_ended = false;
};

// Once per process: ends the registered work, then shuts the Firebird client down. Later calls do nothing.
void finish(const QString &reason = {});

} // namespace veltrano::ProgramEnd
