#include "StandInPlatform.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace veltrano::bench {

namespace {

void runOpenssl(const QStringList &arguments)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    // The wait also returns false when openssl cannot be started or runs longer than 60 seconds.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        throw std::runtime_error(
            "openssl " + arguments.first().toStdString() + " failed: " + openssl.readAllStandardError().toStdString());
}

// A test CA (ca.pem) and a certificate it signed for 127.0.0.1 (server.pem, server.key), made once per folder.
void makeCertificates(const QString &folder)
{
    const QDir dir(folder);
    // server.pem is the last file made, so its presence stands for the whole set; if an earlier
    // attempt failed before it, all the steps run again.
    if (QFile::exists(dir.filePath(QStringLiteral("server.pem"))))
        return;
    dir.mkpath(QStringLiteral("."));
    const QStringList key { QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes") };
    runOpenssl(QStringList { QStringLiteral("req"), QStringLiteral("-x509") } + key
        + QStringList { QStringLiteral("-keyout"), dir.filePath(QStringLiteral("ca.key")), QStringLiteral("-out"),
            dir.filePath(QStringLiteral("ca.pem")), QStringLiteral("-days"), QStringLiteral("2"),
            QStringLiteral("-subj"), QStringLiteral("/CN=Veltrano Bench CA"), QStringLiteral("-addext"),
            QStringLiteral("basicConstraints=critical,CA:TRUE") });
    runOpenssl(QStringList { QStringLiteral("req"), QStringLiteral("-new") } + key
        + QStringList { QStringLiteral("-keyout"), dir.filePath(QStringLiteral("server.key")), QStringLiteral("-out"),
            dir.filePath(QStringLiteral("server.csr")), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1") });
    QFile extensions(dir.filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly)
        || extensions.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n") < 0)
        throw std::runtime_error("cannot write " + extensions.fileName().toStdString());
    // Closing flushes the text to disk before openssl reads the file.
    extensions.close();
    runOpenssl({ QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
        dir.filePath(QStringLiteral("server.csr")), QStringLiteral("-CA"), dir.filePath(QStringLiteral("ca.pem")),
        QStringLiteral("-CAkey"), dir.filePath(QStringLiteral("ca.key")), QStringLiteral("-CAcreateserial"),
        QStringLiteral("-out"), dir.filePath(QStringLiteral("server.pem")), QStringLiteral("-days"),
        QStringLiteral("2"), QStringLiteral("-extfile"), extensions.fileName() });
}

} // namespace

StandInPlatform::StandInPlatform(const QString &journalPath, int latencyMs, const QString &certificateFolder)
{
    // Port 0 lets the system pick a free port, so the real one is known only from the child's
    // output.
    std::vector<std::string> arguments { VELTRANO_PLATFORM_SIM_PATH, "--port", "0", "--latency-ms",
        std::to_string(latencyMs), "--login",
        QString(loginEmail() + QLatin1Char(':') + loginPassword()).toStdString() };
    if (!certificateFolder.isEmpty()) {
        makeCertificates(certificateFolder);
        const QDir dir(certificateFolder);
        m_caFile = dir.filePath(QStringLiteral("ca.pem"));
        // The character after the two dashes picks the file: 'c' in "--cert" gives server.pem, 'k'
        // in "--key" gives server.key.
        for (const char *option : { "--cert", "--key" }) {
            arguments.emplace_back(option);
            arguments.push_back(
                dir.filePath(QLatin1String(option[2] == 'c' ? "server.pem" : "server.key")).toStdString());
        }
    }
    if (!journalPath.isEmpty()) {
        arguments.emplace_back("--journal");
        arguments.push_back(journalPath.toStdString());
    }
    // The pointers lead into the strings of arguments, so nothing may be added to it after this.
    std::vector<char *> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string &a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("cannot make a pipe for the stand-in platform");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in this order in the child: the pipe's write end becomes its stdout first,
    // then both original ends are closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    // Closes whatever else this process has open above stderr, so that the child does not hold it.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent kept its own write end open, the read below would never see the end of the
    // pipe if the child died early.
    close(out[1]);
    // posix_spawn returns the error number itself, hence strerror(spawned) and not errno. The pid
    // is reset because its value is unspecified after a failure.
    if (spawned != 0) {
        close(out[0]);
        m_pid = -1;
        throw std::runtime_error(
            std::string("cannot start ") + VELTRANO_PLATFORM_SIM_PATH + ": " + std::strerror(spawned));
    }

    // Its first line says the port: "listening on PORT".
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd readable { out[0], POLLIN, 0 };
        // Waits in steps of 100 ms so that the 15-second deadline is checked even when the child
        // stays silent. The line may arrive in several pieces.
        if (poll(&readable, 1, 100) <= 0)
            continue;
        char buffer[128];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, std::size_t(n));
    }
    close(out[0]);
    const std::string prefix = "listening on ";
    if (line.rfind(prefix, 0) != 0) {
        // The destructor does not run for an object whose constructor throws, so the child has to
        // be stopped here.
        stop();
        throw std::runtime_error("the stand-in platform did not start (it said \"" + line + "\")");
    }
    // "listening on 40123" gives 40123; stoi ends at the line break.
    m_port = std::stoi(line.substr(prefix.size()));
}

StandInPlatform::~StandInPlatform()
{
    stop();
}

QString StandInPlatform::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2/api/v1/")
        .arg(m_caFile.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"))
        .arg(m_port);
}

bool StandInPlatform::stop()
{
    // Makes a second call harmless, as when the destructor follows an explicit stop. It also keeps
    // -1 away from kill, which would signal every process this user may signal.
    if (m_pid <= 0)
        return true;
    kill(m_pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pid_t done = 0;
    // WNOHANG gives 0 while the child still runs, so this looks every 10 ms for up to 10 seconds.
    while ((done = waitpid(m_pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool clean = done == m_pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Still running at the deadline: it is killed and reaped so that no zombie stays behind, and
    // the result is false.
    if (done == 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    return clean;
}

} // namespace veltrano::bench
