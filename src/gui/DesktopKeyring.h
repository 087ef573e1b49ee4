#pragma once

#include "app/secrets/PasswordKeyring.h"

#include <chrono>

namespace veltrano {

// The user's keyring in the desktop session through QtKeychain: the Secret Service (GNOME Keyring, KWallet) on
// D-Bus. Entries are kept under the service name "Veltrano". Never falls back to a file of its own: a keyring
// that cannot be used is Unavailable. Each call waits in a local event loop for the keyring's answer, at most
// timeout (a locked keyring may ask the user to unlock it), so it needs a QCoreApplication.
class DesktopKeyring : public PasswordKeyring {
public:
    explicit DesktopKeyring(std::chrono::milliseconds timeout = std::chrono::seconds(60));

    QString read(const QString &entry) const override;
    void write(const QString &entry, const QString &password) override;

    static QString serviceName() { return QStringLiteral("Veltrano"); }

private:
    std::chrono::milliseconds m_timeout;
};

} // namespace veltrano
