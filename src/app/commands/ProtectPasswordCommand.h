#pragma once

#include "app/secrets/ProtectedPassword.h"
#include "text/Failure.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>

namespace veltrano {

// `veltrano --protect-password KEY`: writes a password, read from standard input, in the protected form into the
// settings file of the program's folder that holds KEY, so that an installation without a window (the service)
// need not keep it in the clear. It is protected with the key file of the user who runs the command (made when
// missing): only a program run by that user with that key file can read it back.
class ProtectPasswordCommand {
public:
    // Something the administrator must correct. Nothing was written.
    class Error : public Failure {
    public:
        using Failure::Failure;
    };

    // A password setting and where it lives.
    struct Setting {
        QString key; // "PassAut", "DbPassword", "FallbackPassword", "DefaultPassword" or "MailPassword"
        QString fileName; // "Veltrano.ini" or "Veltrano.install.ini"
        QString section; // "Geral" or "Instalacao"
    };

    // The file, or its folder while there is none, must belong to the user who runs the command: a file made or
    // replaced by another user is not that user's program's to read. Throws Error naming both users; why says
    // what would go wrong.
    static void requireOwnedByCaller(const QString &filePath, const QString &why);

    static const QList<Setting> &settings();
    static QStringList keyNames();
    // The setting of this key, matched without regard to case as the settings files match keys.
    static std::optional<Setting> settingFor(const QString &key);

    // Reads the password from inputFd (see PasswordInput: a prompt on err when it is a terminal), protects it
    // with passwords, writes it as the setting's key in its file of homeFolder, changing no other line, and
    // checks that it reads back. Returns the exit status: 0, with one line on err naming the file and the key;
    // 1 when it could not be done, with the reason on err. The password never appears on err.
    // Refuses, before reading anything, a settings file (or, while there is none, a folder) that belongs to
    // another user: that user's program could not reveal the password, nor, after the file is replaced, read
    // the file.
    static int run(const QString &homeFolder, const Setting &setting, int inputFd, QTextStream &err,
        const ProtectedPassword &passwords);
};

} // namespace veltrano
