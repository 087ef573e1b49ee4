/*
 * Runs a real nginx or Varnish as a child process that forwards requests from one loopback port to
 * another. The constructor checks the program and prepares a temporary folder, then start() writes
 * a configuration there, forks, executes the gateway and polls until it has either ended or taken
 * a connection. The child's process id is the shared state: start() sets it, and it goes back to
 * -1 once the child has been waited for, which makes stop() harmless to repeat. The folder holds
 * configuration and logs, so the child has to be stopped before the folder goes away.
 */
#include "faults/Gateway.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace faults {

namespace {

std::string text(const QString &s)
{
    return s.toStdString();
}

// A port of 127.0.0.1 that nobody listens on now. Another program may take it before the gateway does; start()
// then fails and the next port is tried.
int unusedPort()
{
    // The port in the address stays zero, which makes bind() pick a free one; getsockname() then
    // reads back which one it was. The socket is closed before the result is checked, so the
    // descriptor is released on the throwing path too.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!bound)
        throw std::runtime_error("no free port on 127.0.0.1 for the gateway");
    return ntohs(address.sin_port);
}

bool takesConnections(int port)
{
    // Only the connection is tried and no request is sent, so a probe adds nothing to what the
    // upstream receives. A port without a listener refuses at once on loopback, which keeps the
    // polling in start() quick.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return connected;
}

void writeText(const QString &path, const QString &content)
{
    // Opening with WriteOnly truncates, so a retry with another port replaces the previous
    // configuration. The file is flushed and closed when this function returns, before the gateway
    // is forked to read it.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content.toUtf8()) < 0)
        throw std::runtime_error("cannot write " + text(path));
}

QString nginxConfiguration(const QString &folder, int port, int upstreamPort, int timeoutSeconds, bool keepAlive)
{
    // Bodies are kept in memory (a document is a few kB); the temporary folders are the instance's own all the same.
    QString temporary;
    // For "proxy" this yields "proxy_temp_path FOLDER/tmp/proxy;".
    for (const char *kind : { "client_body", "proxy", "fastcgi", "uwsgi", "scgi" })
        temporary += QStringLiteral("    %1_temp_path %2/tmp/%1;\n").arg(QLatin1String(kind), folder);
    // Each single arg() call fills the lowest marker still left, so the calls must stay in the
    // order of the numbers: %3 upstream port, %4 connection pool, %5 listening port, %6 proxy
    // headers, %7 timeout in all three places. The pool and the headers depend on the same flag
    // because nginx can reuse an upstream connection only when the request does not ask for it to
    // be closed. "daemon off" keeps nginx in the forked process, whose id start() waits on.
    return QStringLiteral("worker_processes 1;\n"
                          "daemon off;\n"
                          "pid %1/nginx.pid;\n"
                          "error_log %1/error.log info;\n"
                          "events { worker_connections 64; }\n"
                          "http {\n"
                          "    access_log %1/access.log;\n"
                          "%2"
                          "    client_body_buffer_size 1m;\n"
                          "    client_max_body_size 8m;\n"
                          "    upstream platform {\n"
                          "        server 127.0.0.1:%3;\n"
                          "%4"
                          "    }\n"
                          "    server {\n"
                          "        listen 127.0.0.1:%5;\n"
                          "        location / {\n"
                          "            proxy_pass http://platform;\n"
                          "%6"
                          "            proxy_connect_timeout %7s;\n"
                          "            proxy_send_timeout %7s;\n"
                          "            proxy_read_timeout %7s;\n"
                          "        }\n"
                          "    }\n"
                          "}\n")
        .arg(folder, temporary)
        .arg(upstreamPort)
        .arg(keepAlive ? QStringLiteral("        keepalive 4;\n") : QString())
        .arg(port)
        .arg(keepAlive ? QStringLiteral("            proxy_http_version 1.1;\n"
                                        "            proxy_set_header Connection \"\";\n")
                       : QString())
        .arg(timeoutSeconds);
}

QString varnishConfiguration(int upstreamPort, int timeoutSeconds)
{
    // Varnish's own rules otherwise: a POST or PUT is passed to the platform, never cached.
    return QStringLiteral("vcl 4.1;\n"
                          "backend platform {\n"
                          "    .host = \"127.0.0.1\";\n"
                          "    .port = \"%1\";\n"
                          "    .connect_timeout = %2s;\n"
                          "    .first_byte_timeout = %2s;\n"
                          "    .between_bytes_timeout = %2s;\n"
                          "}\n")
        .arg(upstreamPort)
        .arg(timeoutSeconds);
}

} // namespace

QString Gateway::programOf(Kind kind)
{
    // Both nginx kinds share one program; they differ only in the configuration written for them.
    return kind == Kind::Varnish ? QStringLiteral("/usr/sbin/varnishd") : QStringLiteral("/usr/sbin/nginx");
}

QString Gateway::packageOf(Kind kind)
{
    return kind == Kind::Varnish ? QStringLiteral("varnish") : QStringLiteral("nginx-light");
}

Gateway::Gateway(Kind kind, int upstreamPort, int upstreamTimeoutSeconds)
    : m_kind(kind)
    , m_upstreamPort(upstreamPort)
    , m_upstreamTimeoutSeconds(upstreamTimeoutSeconds)
{
    // When the constructor throws, the destructor does not run, so start() must leave no child
    // behind when it returns false.
    if (!QFileInfo(programOf(kind)).isExecutable())
        throw std::runtime_error(text(programOf(kind)) + " is missing: install the Debian package "
            + text(packageOf(kind)) + " (scripts/install-deps does)");
    if (!m_folder.isValid())
        throw std::runtime_error("cannot make a temporary folder for the gateway");
    // A gateway started as root hands its work to an unprivileged user, which must reach its folders.
    QFile::setPermissions(m_folder.path(), QFileDevice::Permissions(0x7755));
    // nginx creates its own temporary folders under "tmp" but not the parent, so that has to exist
    // first.
    QDir(m_folder.path()).mkpath(QStringLiteral("tmp"));
    // Each attempt asks for a fresh port, since the last one may have been taken in the meantime.
    // An attempt that neither ends nor answers lasts 30 seconds, so three can take about a minute
    // and a half.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (start(unusedPort()))
            return;
    }
    throw std::runtime_error(text(programOf(kind)) + " did not start:\n" + text(log()));
}

Gateway::~Gateway()
{
    // Members are destroyed after this body, so the gateway has ended before its temporary folder
    // is removed.
    stop();
}

QString Gateway::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/api/v1/").arg(m_port);
}

QString Gateway::log() const
{
    QString all;
    // A file that cannot be opened is skipped: Varnish is given no error.log, so its text comes
    // from output.log alone.
    for (const char *name : { "output.log", "error.log" }) {
        QFile file(m_folder.filePath(QLatin1String(name)));
        if (file.open(QIODevice::ReadOnly))
            all += QStringLiteral("--- %1\n").arg(QLatin1String(name)) + QString::fromUtf8(file.readAll());
    }
    return all;
}

bool Gateway::start(int port)
{
    const QString folder = m_folder.path();
    QStringList arguments { programOf(m_kind) };
    if (m_kind == Kind::Varnish) {
        const QString vcl = m_folder.filePath(QStringLiteral("platform.vcl"));
        writeText(vcl, varnishConfiguration(m_upstreamPort, m_upstreamTimeoutSeconds));
        // In the foreground, without a jail (no users to switch to) or management port, its state in the folder.
        arguments << QStringLiteral("-F") << QStringLiteral("-j") << QStringLiteral("none") << QStringLiteral("-n")
                  << m_folder.filePath(QStringLiteral("state")) << QStringLiteral("-a")
                  << QStringLiteral("127.0.0.1:%1").arg(port) << QStringLiteral("-f") << vcl << QStringLiteral("-s")
                  << QStringLiteral("malloc,16m") << QStringLiteral("-T") << QStringLiteral("none");
    } else {
        const QString configuration = m_folder.filePath(QStringLiteral("nginx.conf"));
        writeText(configuration,
            nginxConfiguration(folder, port, m_upstreamPort, m_upstreamTimeoutSeconds, m_kind == Kind::NginxKeepAlive));
        // -e: the error log before the configuration is read is the instance's too, not /var/log/nginx.
        arguments << QStringLiteral("-p") << folder << QStringLiteral("-c") << configuration << QStringLiteral("-e")
                  << m_folder.filePath(QStringLiteral("error.log"));
    }

    // Everything the child needs is made before fork(): after it, only calls that are safe in a forked copy of a
    // process with threads.
    std::vector<std::string> storage;
    for (const QString &a : arguments)
        storage.push_back(QFile::encodeName(a).toStdString());
    // The pointers are taken only once storage is complete, because a growing vector moves its
    // strings and would leave earlier pointers dangling.
    std::vector<char *> argv;
    argv.reserve(storage.size() + 1);
    for (std::string &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string output = QFile::encodeName(m_folder.filePath(QStringLiteral("output.log"))).toStdString();

    // If execv() fails, the child leaves with _exit(127), without running the test's exit
    // handlers, and the polling below sees it as a gateway that ended.
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("cannot fork for the gateway");
    if (m_pid == 0) {
        // The gateway ends with the test, however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Opened for appending, so the output of a failed attempt is still there when the
        // constructor quotes the log.
        const int log = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (log >= 0) {
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
        }
        const int nothing = ::open("/dev/null", O_RDONLY);
        if (nothing >= 0)
            ::dup2(nothing, STDIN_FILENO);
        ::closefrom(STDERR_FILENO + 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // With WNOHANG the call returns 0 while the child runs and its id once it has ended. The
        // child is then reaped and its id may be reused, so it is forgotten here.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        // Varnish listens before its worker process runs; it says when that one has started.
        const bool running = m_kind != Kind::Varnish || log().contains(QLatin1String("Child launched OK"));
        if (running && takesConnections(port)) {
            m_port = port;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Out of time with the child still running: it is ended first, so that the next attempt does
    // not share the folder with it.
    stop();
    return false;
}

void Gateway::stop()
{
    // Besides skipping a gateway that is not running, this keeps -1 and 0 away from kill(), where
    // they address whole groups of processes.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    int status = 0;
    // Zero means still running; the child's id or an error ends the loop. After 15 seconds SIGKILL
    // follows, and the blocking wait then reaps the child so that no zombie stays.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_pid = -1;
}

} // namespace faults
