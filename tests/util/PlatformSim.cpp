/*
 * Runs the simulated platform as a child process on loopback and reads back the requests it
 * recorded. The constructor writes the child's input files into a temporary folder, spawns it and
 * blocks until it announces its port, which baseUrl then uses. Requests come back through a
 * journal file in that folder, parsed afresh on each call and filtered by path in requestsTo.
 * Ending the child goes through stop, which the destructor also calls.
 */
#include "util/PlatformSim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program. Both spawn calls pass it on, so children inherit
// the test's environment.
extern char **environ;

namespace testutil {

namespace {

std::string text(const QString &s)
{
    return s.toStdString();
}

// argv for posix_spawn; the strings live as long as the object.
struct Argv {
    explicit Argv(const QStringList &arguments)
    {
        for (const QString &a : arguments)
            storage.push_back(a.toLocal8Bit().toStdString());
        // Pointers are taken in a second pass, once storage has stopped growing: a reallocation
        // would move the strings, and short ones keep their characters inside the object.
        for (auto &s : storage)
            pointers.push_back(s.data());
        // The spawn functions find the end of the arguments by this null pointer.
        pointers.push_back(nullptr);
    }
    std::vector<std::string> storage;
    std::vector<char *> pointers;
};

// Polls every 10 ms instead of blocking, so the limit can be enforced. Gives the exit code, or 128
// plus the signal number for a killed child (SIGKILL, 9, gives 137), -1 when waitpid fails, and -2
// when time runs out with the child not yet reaped.
int waitForExit(pid_t pid, std::chrono::milliseconds limit)
{
    // The steady clock keeps the limit right even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0)
            return -1;
        if (std::chrono::steady_clock::now() > deadline)
            return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

// Returns the first match, ignoring case. An absent header and one with an empty value both give
// an empty array; hasHeader tells them apart.
QByteArray JournalEntry::header(const QByteArray &name) const
{
    for (const auto &[headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool JournalEntry::hasHeader(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Finds the program through PATH and waits up to 60 seconds. Anything but exit code 0 throws,
// including the negative results of waitForExit.
void runProgram(const QStringList &arguments)
{
    Argv argv(arguments);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv.pointers[0], nullptr, nullptr, argv.pointers.data(), environ) != 0)
        throw std::runtime_error("cannot run " + text(arguments.join(QLatin1Char(' '))));
    const int status = waitForExit(pid, std::chrono::seconds(60));
    if (status != 0)
        throw std::runtime_error(
            text(arguments.join(QLatin1Char(' '))) + " failed with status " + std::to_string(status));
}

// Makes a throwaway authority, then a server key with a signing request, then the certificate
// signed by that authority. The order matters, as each openssl run reads files left by the ones
// before.
TestCertificates::TestCertificates(const QString &dir, const QString &serverName)
    : caFile(dir + QStringLiteral("/test-ca.pem"))
    , serverCert(dir + QStringLiteral("/server.pem"))
    , serverKey(dir + QStringLiteral("/server.key"))
{
    const QString caKey = dir + QStringLiteral("/test-ca.key");
    const QString request = dir + QStringLiteral("/server.csr");
    const QString extensions = dir + QStringLiteral("/server.ext");
    // The -nodes option leaves the private keys unencrypted, so openssl does not stop to ask for a
    // passphrase.
    const QStringList ecKey = { QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes") };
    runProgram(QStringList { QStringLiteral("openssl"), QStringLiteral("req"), QStringLiteral("-x509") } + ecKey
        + QStringList { QStringLiteral("-keyout"), caKey, QStringLiteral("-out"), caFile, QStringLiteral("-days"),
            QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Veltrano Test CA"),
            QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
            QStringLiteral("keyUsage=critical,keyCertSign,cRLSign") });
    runProgram(QStringList { QStringLiteral("openssl"), QStringLiteral("req"), QStringLiteral("-new") } + ecKey
        + QStringList { QStringLiteral("-keyout"), serverKey, QStringLiteral("-out"), request, QStringLiteral("-subj"),
            QStringLiteral("/CN=") + serverName });
    const bool isAddress = !serverName.isEmpty() && serverName.front().isDigit();
    QFile ext(extensions);
    if (!ext.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + text(extensions));
    ext.write(QStringLiteral("subjectAltName=%1:%2\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                             "extendedKeyUsage=serverAuth\n")
                  .arg(isAddress ? QStringLiteral("IP") : QStringLiteral("DNS"), serverName)
                  .toUtf8());
    // Closing flushes the buffered text to disk before openssl reads it.
    ext.close();
    runProgram({ QStringLiteral("openssl"), QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
        request, QStringLiteral("-CA"), caFile, QStringLiteral("-CAkey"), caKey, QStringLiteral("-CAcreateserial"),
        QStringLiteral("-out"), serverCert, QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
        extensions });
}

// Looks in three places in turn: the environment variable, which wins without a check that the
// file exists, then the build folder compiled in, then the folders above the running program.
QString PlatformSim::executablePath()
{
    QString relative = QStringLiteral("/tools/platform-sim/veltrano-platform-sim");
    const QByteArray buildDir = qgetenv("VELTRANO_BUILD_DIR");
    if (!buildDir.isEmpty())
        return QString::fromLocal8Bit(buildDir) + relative;
    if (QFileInfo::exists(QStringLiteral(VELTRANO_TEST_BUILD_DIR) + relative))
        return QStringLiteral(VELTRANO_TEST_BUILD_DIR) + relative;
    // Run by hand, outside ctest: the build tree that holds this test program.
    QDir dir = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).dir();
    // A program in /b/tests/unit tries /b/tests/unit, /b/tests, /b and then the root, where cdUp
    // returns false and ends the loop.
    do {
        if (QFileInfo::exists(dir.path() + relative))
            return dir.path() + relative;
    } while (dir.cdUp());
    return relative;
}

PlatformSim::PlatformSim(const PlatformSimOptions &options)
    : m_https(options.https)
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder for the stand-in platform");
    // The first element serves both as the program to spawn and as its argv[0].
    QStringList arguments = { executablePath(), QStringLiteral("--parent-pid"), QString::number(getpid()),
        QStringLiteral("--port"), QString::number(options.port), QStringLiteral("--journal"),
        m_dir.filePath(QStringLiteral("journal.jsonl")) };
    for (const QString &login : options.logins)
        arguments << QStringLiteral("--login") << login;
    if (!options.faults.isEmpty()) {
        const QString faults = m_dir.filePath(QStringLiteral("faults.json"));
        QFile file(faults);
        // A short write counts as failure too. The file closes at the end of this block, so its
        // content is on disk before the child starts.
        if (!file.open(QIODevice::WriteOnly) || file.write(options.faults) != options.faults.size())
            throw std::runtime_error("cannot write the fault script");
        arguments << QStringLiteral("--faults") << faults;
    }
    if (options.latencyMs > 0)
        arguments << QStringLiteral("--latency-ms") << QString::number(options.latencyMs);
    if (options.https) {
        // This object holds just paths; the files stay in the temporary folder after it goes out
        // of scope.
        const TestCertificates certificates(m_dir.path(), options.certificateName);
        m_caFile = certificates.caFile;
        arguments << QStringLiteral("--cert") << certificates.serverCert << QStringLiteral("--key")
                  << certificates.serverKey;
    }

    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in the order they are added, so the pipe's write end is
    // copied to standard output before the original descriptor is closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Its complaints go to a file of its own, not to the test's output that ctest waits on.
    const QByteArray errorLog = QFile::encodeName(m_dir.filePath(QStringLiteral("stderr.log")));
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorLog.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    // The test's own connections (to other instances) stay out of the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    Argv argv(arguments);
    const int spawned = posix_spawn(&m_pid, argv.pointers[0], &actions, nullptr, argv.pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy closed, a child that dies early produces end of file on the pipe;
    // otherwise the loop below would wait out its full 15 seconds.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        // After a failed spawn the pid's value is unspecified, so it is reset to the mark for no
        // child. The error comes from the return value, not errno.
        m_pid = -1;
        throw std::runtime_error("cannot start " + text(executablePath()) + ": " + std::strerror(spawned));
    }

    // The first line says the port: "listening on PORT".
    QByteArray line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The line may arrive in pieces, so they are collected until a newline. Polling in slices of
    // 100 ms lets the deadline be checked even when the child stays silent.
    while (!line.contains('\n') && std::chrono::steady_clock::now() < deadline) {
        pollfd readable { out[0], POLLIN, 0 };
        if (poll(&readable, 1, 100) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        // End of file or a read error: no more text will come, and the prefix check below decides
        // whether startup succeeded.
        if (n <= 0)
            break;
        line.append(buffer, n);
    }
    close(out[0]);
    const QByteArray prefix = "listening on ";
    if (!line.startsWith(prefix)) {
        // A constructor that throws gets no destructor call, so the child has to be ended here.
        // Doing it before reading the log also lets its last complaints be included.
        stop();
        QFile errors(m_dir.filePath(QStringLiteral("stderr.log")));
        const QByteArray said = errors.open(QIODevice::ReadOnly) ? errors.readAll() : QByteArray();
        throw std::runtime_error(
            "the stand-in platform did not start (it said \"" + line.toStdString() + said.toStdString() + "\")");
    }
    // For "listening on 40123" the 13 characters of the prefix are skipped, and trimming drops the
    // newline before the conversion to 40123.
    m_port = line.mid(prefix.size()).trimmed().toInt();
}

PlatformSim::~PlatformSim()
{
    stop();
}

QString PlatformSim::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2/api/v1/")
        .arg(m_https ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port);
}

// Asks politely with SIGTERM, then forces with SIGKILL after 10 seconds. Returns the child's exit
// status, 0 when there was no child to stop, and -1 when it had to be forced.
int PlatformSim::stop()
{
    if (m_pid <= 0)
        return 0;
    kill(m_pid, SIGTERM);
    int status = waitForExit(m_pid, std::chrono::seconds(10));
    if (status == -2) {
        kill(m_pid, SIGKILL);
        // Waiting again reaps the killed child, which would otherwise remain as a zombie.
        waitForExit(m_pid, std::chrono::seconds(10));
        status = -1;
    }
    // Makes a repeated call harmless, such as the destructor after an explicit stop: the system
    // may have given the old pid to another process.
    m_pid = -1;
    return status;
}

// The result is a snapshot; requests recorded later need another call.
QList<JournalEntry> PlatformSim::journal() const
{
    return readJournalFile(m_dir.filePath(QStringLiteral("journal.jsonl")));
}

// Expects one JSON object per line. A file that cannot be opened gives an empty list, while a
// malformed line throws. Missing keys become 0, false or empty values.
QList<JournalEntry> readJournalFile(const QString &path)
{
    QList<JournalEntry> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Splitting text that ends in a newline leaves an empty last piece, which is not an entry.
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError error {};
        const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
        if (error.error != QJsonParseError::NoError)
            throw std::runtime_error("the journal holds a line that is not JSON: " + line.toStdString());
        JournalEntry entry;
        entry.seq = object.value(QLatin1String("seq")).toInt();
        entry.resource = object.value(QLatin1String("resource")).toString();
        entry.ordinal = object.value(QLatin1String("ordinal")).toInt();
        entry.method = object.value(QLatin1String("method")).toString();
        entry.path = object.value(QLatin1String("path")).toString();
        // Headers are stored as name and value pairs in an array, which keeps their order and any
        // repeated names.
        for (const QJsonValue header : object.value(QLatin1String("headers")).toArray()) {
            const QJsonArray pair = header.toArray();
            entry.headers.append({ pair.at(0).toString().toUtf8(), pair.at(1).toString().toUtf8() });
        }
        // Base64 carries the body's exact bytes through JSON, even those that are not valid UTF-8.
        entry.body = QByteArray::fromBase64(object.value(QLatin1String("body_base64")).toString().toLatin1());
        entry.status = object.value(QLatin1String("status")).toInt();
        entry.outcome = object.value(QLatin1String("outcome")).toString();
        entry.answer = object.value(QLatin1String("answer")).toString();
        entry.processed = object.value(QLatin1String("processed")).toBool();
        entry.platformStatus = object.value(QLatin1String("platform_status")).toInt();
        entry.platformAnswer = object.value(QLatin1String("platform_answer")).toString();
        entries.append(entry);
    }
    return entries;
}

// The whole path must match: "a" finds /api/v1/a but not /api/v1/a/1. Matches keep the journal's
// order.
QList<JournalEntry> requestsTo(const PlatformSim &sim, const QString &resource)
{
    QList<JournalEntry> found;
    for (const JournalEntry &entry : sim.journal()) {
        if (entry.path == QStringLiteral("/api/v1/") + resource)
            found << entry;
    }
    return found;
}

} // namespace testutil
