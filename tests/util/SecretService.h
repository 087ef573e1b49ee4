#pragma once

#include "util/TempDir.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <optional>

namespace testutil {

// A D-Bus session bus of the test's own, with no services to start on demand: a Secret Service is on it only
// while a test runs one (KeyringDaemon), so "no keyring" is really none.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    QString address() const { return m_address; }
    // The system environment with DBUS_SESSION_BUS_ADDRESS set to this bus.
    QProcessEnvironment environment() const;
    // Whether a program owns the name on this bus.
    bool nameHasOwner(const QString &name) const;

private:
    TempDir m_folder;
    QProcess m_daemon;
    QString m_address;
};

// GNOME Keyring's Secret Service on a private bus, keeping its keyrings in dataFolder. With an unlock password,
// the "login" keyring is made (or opened) with it and unlocked; without one, a keyring made earlier stays locked,
// and nothing can be stored, as when the user has not unlocked it. A program that talks to the keyring keeps its
// session with this daemon: a test program uses one daemon for its whole run.
class KeyringDaemon {
public:
    KeyringDaemon(const PrivateSessionBus &bus, const QString &dataFolder, std::optional<QByteArray> unlockPassword);
    ~KeyringDaemon();
    KeyringDaemon(const KeyringDaemon &) = delete;
    KeyringDaemon &operator=(const KeyringDaemon &) = delete;

    // Locks the "login" keyring, as the desktop does after a time or when the screen locks. No one can be asked to
    // unlock it: the private bus starts no password prompt.
    void lockLoginKeyring() const;

    // What secret-tool finds in the keyring under those attributes ("server" "Veltrano" ...), or nullopt.
    std::optional<QString> lookup(const QStringList &attributes) const;

private:
    const PrivateSessionBus &m_bus;
    QProcessEnvironment m_environment;
    QProcess m_daemon;
};

} // namespace testutil
