#pragma once

#include "text/Failure.h"

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace veltrano {

// The passwords that systemd hands to the service: the unit's LoadCredentialEncrypted= (or LoadCredential=)
// lines make systemd decrypt each one into a private folder that only the service's user can read, named by
// $CREDENTIALS_DIRECTORY, one file per credential, named by the settings key ("PassAut", "DbPassword", ...).
// A credential takes the place of the settings files' value and of the environment's.
class ServiceCredentials {
public:
    // A credential that is there but cannot be used. The message names the file, never its content.
    class CredentialError : public Failure {
    public:
        using Failure::Failure;
    };

    ServiceCredentials() = default; // no credentials folder
    explicit ServiceCredentials(QString folder);
    static ServiceCredentials fromEnvironment(
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

    bool available() const { return !m_folder.isEmpty(); }
    QString filePath(const QString &key) const;

    // The credential of that key, its UTF-8 text with one line break at its end dropped (systemd-ask-password and
    // echo end the password with one); nullopt when the unit passes no such credential. Throws CredentialError
    // for a file that cannot be read, is not UTF-8 or is empty, and for a link whose target is missing.
    std::optional<QString> read(const QString &key) const;

    // How --check and the messages name where a password came from.
    QString sourceDescription(const QString &key) const;

private:
    QString m_folder;
};

} // namespace veltrano
