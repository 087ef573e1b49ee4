/*
 * Makes, renews or removes one operator's account of the console. The ownership of the accounts
 * file is checked first in either case; removal then needs only the name, while the other path
 * checks the name, reads the password and stores it. A std::runtime_error from any of these steps
 * becomes one line on err and the result 1.
 */
#include "console/ConsoleUserCommand.h"

#include "app/commands/ProtectPasswordCommand.h"
#include "app/secrets/PasswordInput.h"
#include "console/ConsoleAccounts.h"
#include "text/Failure.h"

#include <QDir>

namespace veltrano {

int ConsoleUserCommand::run(
    const QString &programFolder, const QString &name, bool remove, int inputFd, QTextStream &err)
{
    const ConsoleAccounts accounts(programFolder);
    try {
        ProtectPasswordCommand::requireOwnedByCaller(accounts.filePath(),
            QStringLiteral("O programa lê as contas do console com o seu próprio usuário, e um arquivo de outro "
                           "usuário, só legível por ele, o console não leria"));
        // A name without an account is not an exception: it gets its own message and the result 1.
        if (remove) {
            if (!accounts.remove(name)) {
                err << "veltrano: não há conta \"" << name << "\" no console (" << accounts.filePath() << ")\n";
                return 1;
            }
            err << "veltrano: a conta \"" << name << "\" do console foi apagada; as sessões abertas com ela terminam "
                << "no seu próximo pedido.\n";
            return 0;
        }
        // Checked before the prompt, so nobody types a password for a name that will be refused.
        if (!ConsoleAccounts::isValidName(name))
            throw ConsoleAccounts::Error(QStringLiteral("\"%1\" não serve de nome de operador: use de 1 a %2 letras "
                                                        "sem acento, algarismos ou os sinais . - _ @")
                                             .arg(name)
                                             .arg(ConsoleAccounts::maxNameLength));
        QString password = PasswordInput::readLine(
            inputFd, err, QStringLiteral("Senha do operador \"%1\" no console (ela não aparece): ").arg(name));
        const bool made = accounts.set(name, password);
        // Overwrites the characters in this variable as soon as the account is stored, before the
        // closing message is written.
        password.fill(QChar(u'\0'));
        err << "veltrano: " << (made ? "conta \"" : "nova senha da conta \"") << name << "\" do console gravada em "
            << QDir::toNativeSeparators(accounts.filePath()) << ".\n";
    } catch (const std::runtime_error &e) {
        err << "veltrano: " << messageOf(e) << "\n";
        err.flush();
        return 1;
    }
    err.flush();
    return 0;
}

} // namespace veltrano
