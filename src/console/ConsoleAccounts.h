#pragma once

#include "text/Failure.h"

#include <QString>
#include <QStringList>

namespace veltrano {

// The operators' accounts of the console: the file "console/contas" of the program's folder, one line per
// operator, "name<TAB>hash", the hash libsodium's Argon2id string (salt and costs inside it). The folder is made
// 0700 and the file written 0600 through a temporary file renamed into place: only the program's user reads
// them. The file is read at every login, so an account made or removed while the program runs counts at once.
class ConsoleAccounts {
public:
    // The file cannot be read or written, or a name or password is refused; message() is for the operator.
    class Error : public Failure {
    public:
        using Failure::Failure;
    };

    static constexpr qsizetype maxNameLength = 64;
    static constexpr qsizetype maxPasswordBytes = 1024;
    static constexpr qsizetype minPasswordLength = 8;

    explicit ConsoleAccounts(const QString &programFolder);

    QString filePath() const { return m_filePath; }

    // Letters, digits and ".-_@", 1 to maxNameLength characters.
    static bool isValidName(const QString &name);

    QStringList names() const; // sorted
    bool any() const { return !names().isEmpty(); }
    // Makes the account or gives it a new password. True when it was new.
    bool set(const QString &name, const QString &password) const;
    // False when there was no such account.
    bool remove(const QString &name) const;
    // Whether the password is the account's. An unknown name costs the same time as a known one.
    bool verify(const QString &name, const QString &password) const;

private:
    struct Line {
        QString name;
        QByteArray hash;
    };
    QList<Line> read() const;
    void write(const QList<Line> &lines) const;

    QString m_folder;
    QString m_filePath;
};

} // namespace veltrano
