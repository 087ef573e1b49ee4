#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

namespace testutil {

// One request as the stand-in platform recorded it, bytes as they came over the wire.
struct JournalEntry {
    int seq = 0; // the order the stand-in took the requests in
    QString resource; // the path below the API root, e.g. "merchant"
    int ordinal = 0; // the request's number among those to its resource
    QString method;
    QString path; // the request target, e.g. "/api/v1/merchant"
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int status = 0; // the answer's status; 0 when the request was dropped or held
    QString outcome; // "answered", "dropped", "held" or "exited"
    QString answer; // the answer's body, for answered requests
    // Whether the platform processed the request (stored an addition...), and what it made of it: also for a
    // request whose answer a fault then withheld or replaced.
    bool processed = false;
    int platformStatus = 0;
    QString platformAnswer;

    // The first value of the header (name matched without regard to case), or an empty array.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

// A test CA and a server certificate it signed, made with the openssl command line in dir.
struct TestCertificates {
    // serverName: an IP address or a DNS name for the certificate's subjectAltName.
    TestCertificates(const QString &dir, const QString &serverName = QStringLiteral("127.0.0.1"));
    QString caFile;
    QString serverCert;
    QString serverKey;
};

struct PlatformSimOptions {
    bool https = false;
    // Accepted logins, "EMAIL:PASSWORD".
    QStringList logins { QStringLiteral("agent@example.com:s3cret pass") };
    QByteArray faults; // the fault script (JSON); empty for none
    int latencyMs = 0;
    // For HTTPS: the server's certificate names this host (an IP address or a DNS name).
    QString certificateName = QStringLiteral("127.0.0.1");
    // The port on 127.0.0.1; 0 for a free one. A platform started again where a gateway expects it names the
    // port of the one before.
    int port = 0;
};

// The stand-in platform (tools/platform-sim) as a child process on a free port of 127.0.0.1, with its journal
// in a temporary folder. Throws std::runtime_error when it cannot start. Stopped by the destructor.
class PlatformSim {
public:
    static QString defaultEmail() { return QStringLiteral("agent@example.com"); }
    static QString defaultPassword() { return QStringLiteral("s3cret pass"); }

    explicit PlatformSim(const PlatformSimOptions &options = {});
    ~PlatformSim();
    PlatformSim(const PlatformSim &) = delete;
    PlatformSim &operator=(const PlatformSim &) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:PORT/api/v1/" (https for HTTPS).
    QString baseUrl() const;
    // The CA that signed the server's certificate (HTTPS only).
    QString caFile() const { return m_caFile; }
    QString folder() const { return m_dir.path(); }

    // Every request recorded so far, in order.
    QList<JournalEntry> journal() const;

    // Sends SIGTERM and waits; returns the exit status (0 for a clean stop), -1 when it had to be killed.
    int stop();

    static QString executablePath();

private:
    QTemporaryDir m_dir;
    bool m_https = false;
    pid_t m_pid = -1;
    int m_port = 0;
    QString m_caFile;
};

// The recorded requests whose target is "/api/v1/" followed by the resource, in order.
QList<JournalEntry> requestsTo(const PlatformSim &sim, const QString &resource);

// The entries of a stand-in's journal file, in the order they were written (a request is written when done with,
// so a held one can come after later ones); none when the file is not there. Throws std::runtime_error on a line
// that is not JSON.
QList<JournalEntry> readJournalFile(const QString &path);

// Runs a program (looked up in PATH) and waits for it; throws std::runtime_error when it fails.
void runProgram(const QStringList &arguments);

} // namespace testutil
