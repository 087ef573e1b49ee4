#pragma once

#include "api/PlatformLogin.h"

#include <QString>

#include <sys/types.h>

namespace veltrano::bench {

// The stand-in platform (veltrano-platform-sim) as a child process on a free port of 127.0.0.1, accepting one
// login, holding each answer `latencyMs` milliseconds (0: answering at once). Its journal goes to `journalPath` (a
// file, or /dev/null); an empty path starts it without a journal. With a certificate folder it speaks HTTPS, with a
// certificate for 127.0.0.1 from a test CA that it makes there (the openssl command line) unless that folder holds
// them already. Throws std::runtime_error when it does not start; the destructor stops it.
class StandInPlatform {
public:
    static QString loginEmail() { return QStringLiteral("agent@example.com"); }
    static QString loginPassword() { return QStringLiteral("bench pass"); }

    explicit StandInPlatform(const QString &journalPath, int latencyMs = 0, const QString &certificateFolder = {});
    ~StandInPlatform();
    StandInPlatform(const StandInPlatform &) = delete;
    StandInPlatform &operator=(const StandInPlatform &) = delete;

    // "http://127.0.0.1:PORT/api/v1/" ("https" with a certificate folder).
    QString baseUrl() const;
    // The test CA to trust (HTTPS only; empty otherwise).
    QString caFile() const { return m_caFile; }
    // Its address with the one login it accepts.
    PlatformLogin login() const { return { baseUrl(), loginEmail(), loginPassword() }; }

    // Sends SIGTERM and waits for the process; true when it stopped cleanly.
    bool stop();

private:
    pid_t m_pid = -1;
    int m_port = 0;
    QString m_caFile;
};

} // namespace veltrano::bench
