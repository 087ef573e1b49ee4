/*
 * Decides how a run reaches its database copy, prepares files for the server's account and
 * confirms the route afterwards. An empty server name makes the permission steps and the advance
 * check return at once. Through a server, the settings come from the environment, the folder and
 * the file are opened to the account, and the engine's own attachment table is then asked which
 * protocol was really used.
 */
#include "DatabaseAccess.h"

#include "backoffice/BackofficeConnection.h"
#include "backoffice/Statement.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrano::bench {

namespace {

constexpr const char *serverAccount = "firebird";

struct ServerIds {
    uid_t user;
    gid_t group;
};

ServerIds serverIds()
{
    const passwd *account = ::getpwnam(serverAccount);
    if (!account)
        throw std::runtime_error("there is no user firebird on this machine: --server needs the Firebird server "
                                 "running here as user firebird, since it opens the database copies by their path");
    return { account->pw_uid, account->pw_gid };
}

// Reads errno, so it belongs directly after the call that failed.
std::string systemError(const char *what, const QString &path)
{
    return std::string(what) + " " + path.toStdString() + ": " + std::strerror(errno);
}

} // namespace

QString DatabaseAccess::description() const
{
    if (!throughServer())
        return QStringLiteral("embedded engine in each run's process");
    return QStringLiteral("through the Firebird server on %1 (the engine's memory and CPU are the server's)")
        .arg(server);
}

void DatabaseAccess::check() const
{
    if (!throughServer())
        return;
    // Called only for its exception on a missing password; the settings are dropped and the empty
    // path is not opened.
    settingsFor(QString());
    serverIds();
}

ConnectionSettings DatabaseAccess::settingsFor(const QString &path) const
{
    ConnectionSettings settings;
    settings.database = path;
    if (!throughServer())
        return settings;
    settings.server = server;
    // An unset or empty variable leaves the user that ConnectionSettings starts with.
    const QString user = qEnvironmentVariable("VELTRANO_DBUSER");
    if (!user.isEmpty())
        settings.user = user;
    settings.password = qEnvironmentVariable("VELTRANO_DBPASSWORD");
    if (settings.password.isEmpty())
        settings.password = qEnvironmentVariable("VELTRANO_TEST_FB_PASSWORD");
    if (settings.password.isEmpty())
        throw std::runtime_error("--server needs the database password in VELTRANO_DBPASSWORD or "
                                 "VELTRANO_TEST_FB_PASSWORD (for the test server: source scripts/firebird-server-env)");
    return settings;
}

void DatabaseAccess::openFolderToServer(const QString &folder) const
{
    if (!throughServer())
        return;
    const QByteArray native = folder.toLocal8Bit();
    struct stat info { };
    if (::stat(native.constData(), &info) != 0)
        throw std::runtime_error(systemError("cannot read the permissions of", folder));
    // The mask keeps the permission bits and drops the file type that st_mode also holds. A folder
    // with mode 0700 becomes 0701: others can reach a file whose name they know but cannot list
    // the folder.
    if (::chmod(native.constData(), (info.st_mode & 07777) | S_IXOTH) != 0)
        throw std::runtime_error(systemError("cannot let the Firebird server through", folder));
}

void DatabaseAccess::handOverDatabase(const QString &path) const
{
    if (!throughServer())
        return;
    const ServerIds ids = serverIds();
    const QByteArray native = path.toLocal8Bit();
    const bool root = ::geteuid() == 0;
    // Only root may give a file away. For other users the uid -1 leaves the owner as it is and
    // only the group changes.
    if (::chown(native.constData(), root ? ids.user : uid_t(-1), ids.group) != 0) {
        // Kept before the message is built, since building it could change errno.
        const std::string reason = std::strerror(errno);
        throw std::runtime_error("cannot give the database copy " + path.toStdString()
            + (root ? " to user firebird: " : " to group firebird (run as root or as a member of that group): ")
            + reason);
    }
    // Mode 0660. The group needs write access too, because without root the server reaches the
    // file only through its group.
    if (::chmod(native.constData(), S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP) != 0)
        throw std::runtime_error(systemError("cannot set the permissions of", path));
}

QString DatabaseAccess::checkAttachment(BackofficeConnection &connection) const
{
    const SelectedRows rows = selectRows(connection,
        Statement({ QStringLiteral("select mon$remote_protocol as protocol from mon$attachments"),
            QStringLiteral(" where mon$attachment_id = current_connection") }));
    if (rows.isEmpty())
        throw std::runtime_error("the engine does not list the run's own attachment");
    const Row attachment = rows.first();
    // The engine leaves the protocol null for an embedded attachment. The column comes back in
    // upper case because its alias is unquoted.
    const bool remote = !attachment.fieldIsNull(QStringLiteral("PROTOCOL"));
    QString protocol
        = remote ? attachment.fieldAsText(QStringLiteral("PROTOCOL")).trimmed() : QStringLiteral("embedded");
    // Fails in both directions, so embedded figures cannot be reported as the server's, nor the
    // reverse.
    if (remote != throughServer())
        throw std::runtime_error("the run reached its database through " + protocol.toStdString() + " instead of "
            + (throughServer() ? "the server on " + server.toStdString() : std::string("the embedded engine")));
    return protocol;
}

} // namespace veltrano::bench
