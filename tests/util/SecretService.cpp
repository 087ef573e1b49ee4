/*
 * Runs a D-Bus session bus and a GNOME Keyring daemon as child processes for tests, and questions
 * them through command-line tools. The bus has to be built first and outlive the keyring: the
 * keyring copies its environment, bus address included, from the bus, and its destructor still
 * asks the bus about a name. Both constructors block until their daemon is usable or a time limit
 * passes. Failures to start are recorded as test failures, not thrown.
 */
#include "util/SecretService.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <string>

namespace testutil {

namespace {

const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");

// Waits up to 10 seconds after the polite request and again after the kill, so one call can block
// for about 20 seconds. A process that never started is left alone, so the destructors can call
// this after a failed start.
void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

} // namespace

PrivateSessionBus::PrivateSessionBus()
{
    const QString socket = m_folder.file(QStringLiteral("bus"));
    const QString config = m_folder.file(QStringLiteral("session.conf"));
    // No <servicedir>: nothing is started on demand, not even the keyring or its password prompt.
    writeFileBytes(config,
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n  <type>session</type>\n  <listen>unix:path=%1</listen>\n"
                       "  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n    <allow eavesdrop=\"true\"/>\n"
                       "    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n")
            .arg(socket)
            .toUtf8());
    // Forwards stderr alone: stdout has to stay readable here, because the daemon prints its
    // address there.
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
    if (!m_daemon.waitForStarted(10000)) {
        ADD_FAILURE() << "dbus-daemon does not start (scripts/install-deps installs it): "
                      << m_daemon.errorString().toStdString();
        return;
    }
    // A started process has not yet printed its address. The loop waits in steps of up to a second
    // for a complete line, for about 30 seconds at most; with no output by then, readLine gives an
    // empty address and the check below fails.
    QDeadlineTimer deadline(30000);
    while (!m_daemon.canReadLine() && !deadline.hasExpired())
        m_daemon.waitForReadyRead(1000);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    EXPECT_FALSE(m_address.isEmpty()) << "dbus-daemon printed no address";
}

PrivateSessionBus::~PrivateSessionBus()
{
    stop(m_daemon);
}

QProcessEnvironment PrivateSessionBus::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    return environment;
}

// Runs dbus-send and searches its printed reply. A tool that cannot start, takes over 10 seconds
// or exits with an error counts as no owner, so false does not prove that the name is free.
bool PrivateSessionBus::nameHasOwner(const QString &name) const
{
    QProcess query;
    query.setProcessEnvironment(environment());
    query.start(QStringLiteral("dbus-send"),
        { QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
            QStringLiteral("string:") + name });
    if (!query.waitForFinished(10000) || query.exitCode() != 0)
        return false;
    return query.readAllStandardOutput().contains("boolean true");
}

// Keeps a reference to the bus, not a copy. An empty password differs from nullopt: it still
// passes --unlock and unlocks with zero bytes of input.
KeyringDaemon::KeyringDaemon(
    const PrivateSessionBus &bus, const QString &dataFolder, std::optional<QByteArray> unlockPassword)
    : m_bus(bus)
    , m_environment(bus.environment())
{
    const QString runtime = QDir(dataFolder).filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    // The XDG rules ask that the runtime folder be open to its owner alone.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Its keyrings go to the test's folder, never to the user's, and no prompt looks for a display.
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), dataFolder);
    m_environment.insert(QStringLiteral("HOME"), dataFolder);
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    m_environment.remove(QStringLiteral("DISPLAY"));
    m_environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_daemon.setProcessEnvironment(m_environment);
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments { QStringLiteral("--foreground"), QStringLiteral("--components=secrets") };
    if (unlockPassword)
        arguments << QStringLiteral("--unlock");
    m_daemon.start(QStringLiteral("gnome-keyring-daemon"), arguments);
    if (!m_daemon.waitForStarted(10000)) {
        ADD_FAILURE() << "gnome-keyring-daemon does not start (scripts/install-deps installs it): "
                      << m_daemon.errorString().toStdString();
        return;
    }
    // The daemon reads the password up to the end of its input; the wait puts the bytes out without an event loop.
    if (unlockPassword) {
        m_daemon.write(*unlockPassword);
        m_daemon.waitForBytesWritten(10000);
    }
    // Closing the channel is what ends the daemon's input; without it, the daemon would keep
    // waiting for more of the password.
    m_daemon.closeWriteChannel();
    QDeadlineTimer deadline(30000);
    // Owning the name is the sign that the service can be reached, so tests may use it once this
    // returns without a failure. Each round starts a dbus-send process.
    while (!bus.nameHasOwner(kSecretsName) && !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_TRUE(bus.nameHasOwner(kSecretsName))
        << "gnome-keyring-daemon took no Secret Service name; "
        << (m_daemon.state() == QProcess::NotRunning ? "it ended with status " + std::to_string(m_daemon.exitCode())
                                                     : std::string("it runs"));
}

KeyringDaemon::~KeyringDaemon()
{
    stop(m_daemon);
    // The next daemon must not find this one's name still taken.
    QDeadlineTimer deadline(10000);
    while (m_bus.nameHasOwner(kSecretsName) && !deadline.hasExpired())
        QThread::msleep(50);
}

// Hands the service a list with one object path. A slow or failed call marks the test as failed
// but does not stop it.
void KeyringDaemon::lockLoginKeyring() const
{
    QProcess call;
    call.setProcessEnvironment(m_environment);
    call.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    call.start(QStringLiteral("gdbus"),
        { QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), kSecretsName,
            QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("--method"),
            QStringLiteral("org.freedesktop.Secret.Service.Lock"),
            QStringLiteral("['/org/freedesktop/secrets/collection/login']") });
    EXPECT_TRUE(call.waitForFinished(30000));
    EXPECT_EQ(call.exitCode(), 0) << "the keyring was not locked";
}

// The attributes go to the tool as separate arguments, alternating name and value, so spaces in
// them need no quoting.
std::optional<QString> KeyringDaemon::lookup(const QStringList &attributes) const
{
    QProcess tool;
    tool.setProcessEnvironment(m_environment);
    tool.start(QStringLiteral("secret-tool"), QStringList { QStringLiteral("lookup") } + attributes);
    if (!tool.waitForFinished(30000)) {
        ADD_FAILURE() << "secret-tool does not answer";
        return std::nullopt;
    }
    const QByteArray found = tool.readAllStandardOutput();
    // Empty output counts as not found, so a secret stored as an empty text also gives nullopt.
    if (tool.exitCode() != 0 || found.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(found);
}

} // namespace testutil
