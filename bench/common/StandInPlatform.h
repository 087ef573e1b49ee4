#pragma once

#include "api/PlatformLogin.h"

#include <QString>

#include <sys/types.h>

namespace veltrano::bench {

// The stand-in platform (veltrano-platform-sim) as a child process on a free port of 127.0.0.1, accepting one
// login, holding each answer `latencyMs` milliseconds (0: answering at once). Its journal goes to `journalPath` (a
// file, or /dev/null); an empty path starts it without a journal. Throws std::runtime_error when it does not start; the
// destructor stops it.
class StandInPlatform {
public:
    static QString loginEmail() { return QStringLiteral("agent@example.com"); }
    static QString loginPassword() { return QStringLiteral("bench pass"); }

    explicit StandInPlatform(const QString &journalPath, int latencyMs = 0);
    ~StandInPlatform();
    StandInPlatform(const StandInPlatform &) = delete;
    StandInPlatform &operator=(const StandInPlatform &) = delete;

    // "http://127.0.0.1:PORT/api/v1/".
    QString baseUrl() const;
    // Its address with the one login it accepts.
    PlatformLogin login() const { return { baseUrl(), loginEmail(), loginPassword() }; }

    // Sends SIGTERM and waits for the process; true when it stopped cleanly.
    bool stop();

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace veltrano::bench
