/*
 * Stores one password setting in its protected form and proves that it can be revealed again.
 * run() resolves the settings file, checks its owner, reads the password, and hands it to
 * protectInto(), which protects, writes and reads back. The owner check comes first, so nobody
 * types a password that would then be refused. Failures travel as exceptions up to run(), which
 * turns them into a line on err and status 1. The table in settings() decides which keys exist and
 * which file and section each one goes to.
 */
#include "app/commands/ProtectPasswordCommand.h"

#include "app/secrets/PasswordInput.h"
#include "app/settings/AppSettings.h"
#include "app/settings/IniFile.h"
#include "app/settings/InstallationSettings.h"
#include "text/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace veltrano {

namespace {

QString userName(uid_t uid)
{
    struct passwd entry { };
    struct passwd *found = nullptr;
    std::vector<char> buffer(16384);
    // getpwuid_r returns 0 also when the user does not exist, and then leaves found null, so both
    // are tested. A user id without an entry, say 1234, is shown as "user 1234".
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("user %1").arg(uid);
}

// Files made here hold a password, protected or not: for their owner only.
class OwnerOnlyFileMode {
public:
    // With the mask 0077, a file created with mode 0666 gets 0600. The mask belongs to the whole
    // process, so files made by other threads meanwhile are affected too; the destructor puts the
    // previous one back.
    OwnerOnlyFileMode()
        : m_previous(::umask(0077))
    {
    }
    OwnerOnlyFileMode(const OwnerOnlyFileMode &) = delete;
    OwnerOnlyFileMode &operator=(const OwnerOnlyFileMode &) = delete;
    ~OwnerOnlyFileMode() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

// Overwrites the text's characters when it goes out of scope.
class WipedText {
public:
    explicit WipedText(QString text)
        : m_text(std::move(text))
    {
    }
    WipedText(const WipedText &) = delete;
    WipedText &operator=(const WipedText &) = delete;
    // fill() writes to this object's own characters. If another QString still shares them, Qt
    // detaches first and the shared ones stay as they were, so users of text() should not keep a
    // copy.
    ~WipedText() { m_text.fill(QChar(u'\0')); }
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

// Protects the password and writes it; returns the file's full path.
QString protectInto(const QString &filePath, const ProtectPasswordCommand::Setting &setting, const QString &password,
    const ProtectedPassword &passwords)
{
    // The limit applies to the protected form, not to the password as typed, so it can be checked
    // only after protecting. A form of exactly maxValueLength characters is still accepted.
    const QString stored = passwords.protect(password);
    // The settings files cut longer values when they are read: a longer value would not read back.
    if (stored.size() > IniFile::maxValueLength)
        throw ProtectPasswordCommand::Error(
            QStringLiteral("A senha é longa demais: a sua forma protegida ocupa %1 caracteres, e um valor do "
                           "arquivo de configurações, no máximo %2. Nada foi gravado.")
                .arg(stored.size())
                .arg(IniFile::maxValueLength));

    IniFile file(filePath);
    file.writeString(setting.section, setting.key, stored);

    const std::optional<QString> readBack = file.readValue(setting.section, setting.key);
    // The order matters: the value must exist before it is dereferenced, and it is revealed only
    // once it equals what was written. The revealed copy is a temporary that lives until the
    // comparison ends and is then wiped. A failure here comes after the write, and nothing is
    // rolled back.
    if (!readBack || *readBack != stored || WipedText(passwords.reveal(*readBack)).text() != password)
        throw ProtectPasswordCommand::Error(QStringLiteral(
            "O valor de \"%1\" foi gravado em %2, mas não é lido de volta como a senha dada; proteja-a de novo.")
                                                .arg(setting.key, filePath));
    return filePath;
}

} // namespace

void ProtectPasswordCommand::requireOwnedByCaller(const QString &filePath, const QString &why)
{
    QString path = filePath;
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        // From here on path names the folder, so the message below blames what was really
        // examined.
        path = QFileInfo(filePath).absolutePath();
        // A folder that is not there: the write says so.
        if (::stat(QFile::encodeName(path).constData(), &status) != 0)
            return;
    }
    // The effective user is the one that will own the files this process creates, which is why it
    // is compared rather than the real one.
    const uid_t caller = ::geteuid();
    if (status.st_uid == caller)
        return;
    const QString owner = userName(status.st_uid);
    throw Error(QStringLiteral("%1 é do usuário %2, e este comando é executado como %3. %4: execute o comando como %2 "
                               "(por exemplo com sudo -u %2 ou runuser -u %2 --). Nada foi gravado.")
                    .arg(path, owner, userName(caller), why));
}

const QList<ProtectPasswordCommand::Setting> &ProtectPasswordCommand::settings()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<Setting> all {
        { QStringLiteral("PassAut"), AppSettings::fileName(), AppSettings::sectionName() },
        { QStringLiteral("DbPassword"), InstallationSettings::fileName(), InstallationSettings::sectionName() },
        { QStringLiteral("FallbackPassword"), InstallationSettings::fileName(), InstallationSettings::sectionName() },
        { QStringLiteral("DefaultPassword"), InstallationSettings::fileName(), InstallationSettings::sectionName() },
        { QStringLiteral("MailPassword"), InstallationSettings::fileName(), InstallationSettings::sectionName() },
    };
    return all;
}

QStringList ProtectPasswordCommand::keyNames()
{
    QStringList names;
    for (const Setting &setting : settings())
        names << setting.key;
    return names;
}

std::optional<ProtectPasswordCommand::Setting> ProtectPasswordCommand::settingFor(const QString &key)
{
    for (const Setting &setting : settings()) {
        // The entry is returned with the table's spelling: "passaut" finds "PassAut", and that is
        // the key later written and shown.
        if (setting.key.compare(key, Qt::CaseInsensitive) == 0)
            return setting;
    }
    return std::nullopt;
}

int ProtectPasswordCommand::run(const QString &homeFolder, const Setting &setting, int inputFd, QTextStream &err,
    const ProtectedPassword &passwords)
{
    // Made absolute so that the messages name the same file whatever the current folder is.
    const QString filePath = QFileInfo(QDir(homeFolder).filePath(setting.fileName)).absoluteFilePath();
    try {
        requireOwnedByCaller(filePath,
            QStringLiteral("Uma senha é protegida com o arquivo de chave do usuário que executa o comando, e só o "
                           "programa desse usuário consegue lê-la"));
        const WipedText password(PasswordInput::readLine(
            inputFd, err, QStringLiteral("Senha de \"%1\" (ela não aparece enquanto é digitada): ").arg(setting.key)));
        if (password.text().isEmpty())
            throw Error(QStringLiteral("Nenhuma senha na entrada padrão (uma linha vazia ou nenhuma): \"%1\" ficou "
                                       "como estava.")
                            .arg(setting.key));
        // Lives until the end of the try block, so it covers whatever protectInto() creates. The
        // password, declared before it, is wiped at the same point, before the success line is
        // written.
        const OwnerOnlyFileMode ownerOnly;
        protectInto(filePath, setting, password.text(), passwords);
    } catch (const std::runtime_error &error) {
        err << "veltrano: " << messageOf(error) << "\n";
        err.flush();
        return 1;
    }
    err << QStringLiteral("veltrano: \"%1\" em %2 (seção %3) agora guarda a senha na forma protegida; só "
                          "o arquivo de chave %4 a revela.\n")
               .arg(setting.key, filePath, setting.section, passwords.keyFilePath());
    err.flush();
    return 0;
}

} // namespace veltrano
