#pragma once

#include "backoffice/ConnectionSettings.h"

#include <QString>

namespace veltrano {
class BackofficeConnection;
}

namespace veltrano::bench {

// How every measured run reaches its copy of the database: the embedded engine inside the run's own process
// (the default), or the Firebird server on `server`, as an installation does through "HostLedora". Through a
// server the engine's page cache, its sorts and its CPU time belong to the server's process, not the run's.
//
// The server opens the copies by their path, so it must run on this machine, as user firebird (the Debian
// package's account); the copies are handed to that user before each run.
struct DatabaseAccess {
    QString server; // empty: the embedded engine

    bool throughServer() const { return !server.isEmpty(); }

    // One line for the report: which mode the runs use.
    QString description() const;

    // Through a server: throws std::runtime_error when no password is set (see settingsFor) or when this machine
    // has no user firebird. Nothing to check for the embedded engine.
    void check() const;

    // How a run opens the database file at `path`. Through a server the account comes from the environment, as
    // the program takes it: VELTRANO_DBUSER (SYSDBA when unset or empty), and the password from VELTRANO_DBPASSWORD
    // or else VELTRANO_TEST_FB_PASSWORD. Never from the command line, where other users could read it.
    ConnectionSettings settingsFor(const QString &path) const;

    // Through a server: lets user firebird pass through `folder` (search permission for others, nothing more).
    void openFolderToServer(const QString &folder) const;

    // Through a server: gives the database file at `path` to user firebird, readable and writable by it and its
    // group only. As root the file goes to user firebird; otherwise to group firebird, which the user running
    // the benchmark must belong to. Throws std::runtime_error when neither is possible.
    void handOverDatabase(const QString &path) const;

    // Throws std::runtime_error when `connection` did not reach its database the way this access says: through
    // the server, a network protocol must show in the engine's view of the attachment; embedded, none. Returns
    // that protocol ("TCPv4", ...) or "embedded".
    QString checkAttachment(BackofficeConnection &connection) const;
};

} // namespace veltrano::bench
