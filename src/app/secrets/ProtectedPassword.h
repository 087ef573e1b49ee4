#pragma once

#include "text/Failure.h"

#include <QProcessEnvironment>
#include <QString>

namespace veltrano {

// The protected form in which passwords are kept in the settings files: "enc1:" followed by the base64 of a
// random 24-byte nonce and the password's UTF-8 sealed with libsodium's crypto_secretbox (XSalsa20-Poly1305),
// so a changed or foreign value is detected rather than read as some other password.
//
// The key is 32 random bytes in a key file of the user who runs the program, made on the first protect(), with
// mode 0600 in a folder with mode 0700. The file is found through VELTRANO_KEY_FILE, else at
// $XDG_CONFIG_HOME/veltrano/secret.key, else at $HOME/.config/veltrano/secret.key. A value protected by one
// user can be revealed only with that user's key file.
class ProtectedPassword {
public:
    // The key file is missing, unreadable, readable by other users, or not a key.
    class KeyFileError : public Failure {
    public:
        using Failure::Failure;
    };
    // A value in the protected form that cannot be revealed with this key. The message never holds the value.
    class RevealError : public Failure {
    public:
        using Failure::Failure;
    };

    explicit ProtectedPassword(QString keyFilePath);

    static QString defaultKeyFilePath(
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    static bool isProtected(const QString &text);

    const QString &keyFilePath() const { return m_keyFilePath; }

    // The protected form of the password; an empty password stays empty. Makes the key file when there is none.
    QString protect(const QString &plain) const;
    // The password: a text in the protected form is decrypted (RevealError when it cannot be), any other text is
    // a plain password and comes back as it is. Never makes a key file.
    QString reveal(const QString &text) const;

private:
    QString m_keyFilePath;
};

} // namespace veltrano
