/*
 * Takes one password from the input and stores it in protected form under a known key of a
 * settings file. run() drives the steps in a fixed order: check who owns the target, read the
 * password, narrow the file mode, then protect, write and read back. The helpers signal failure by
 * throwing, and run() turns that into a message and exit code 1. The plain password lives in a
 * wrapper that overwrites it when the scope is left, on success and failure alike.
 */
#include "app/ProtectPasswordCommand.h"

#include "app/AppSettings.h"
#include "app/IniFile.h"
#include "app/InstallationSettings.h"
#include "app/PasswordInput.h"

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
    // getpwuid_r puts the strings that entry points to in this buffer, so the name is copied into
    // a QString before the buffer goes. A uid without an account gives text such as "user 1001".
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("user %1").arg(uid);
}

// The settings file, or its folder while there is no file, must belong to the user who runs the command.
void requireOwnedByCaller(const QString &filePath)
{
    QString path = filePath;
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        path = QFileInfo(filePath).absolutePath();
        // A folder that is not there: the write says so.
        if (::stat(QFile::encodeName(path).constData(), &status) != 0)
            return;
    }
    // The effective user, so that a run under sudo -u counts as the user named there.
    const uid_t caller = ::geteuid();
    if (status.st_uid == caller)
        return;
    const QString owner = userName(status.st_uid);
    throw ProtectPasswordCommand::Error(
        QStringLiteral("%1 belongs to %2, and this command runs as %3. A password is protected with the key file "
                       "of the user who runs the command, and only that user's program can read it back: run the "
                       "command as %2 (for example with sudo -u %2 or runuser -u %2 --). Nothing was written.")
            .arg(path, owner, userName(caller))
            .toStdString());
}

// Files made here hold a password, protected or not: for their owner only.
class OwnerOnlyFileMode {
public:
    // Clears the group and other bits of files created while this object lives: a file asked for
    // with 0666 gets 0600. Files that already exist keep their mode. The mask belongs to the whole
    // process, hence the restore in the destructor.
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
    ~WipedText() { m_text.fill(QChar(u'\0')); }
    // By reference, because a QString copy shares its characters: fill() would then detach and
    // leave the copy's text as it was.
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

// Protects the password and writes it; returns the file's full path.
QString protectInto(const QString &filePath, const ProtectPasswordCommand::Setting &setting, const QString &password,
    const ProtectedPassword &passwords)
{
    // Protected before the file is opened for writing, so that a value over the limit is refused
    // with the old setting still in place.
    const QString stored = passwords.protect(password);
    // The settings files cut longer values when they are read: a longer value would not read back.
    if (stored.size() > IniFile::maxValueLength)
        throw ProtectPasswordCommand::Error(
            QStringLiteral("The password is too long: its protected form takes %1 characters and a value of the "
                           "settings file at most %2. Nothing was written.")
                .arg(stored.size())
                .arg(IniFile::maxValueLength)
                .toStdString());

    IniFile file(filePath);
    file.writeString(setting.section, setting.key, stored);

    const std::optional<QString> readBack = file.readValue(setting.section, setting.key);
    // The order matters: the value must exist before it is dereferenced, and must equal what was
    // stored before it is revealed. Revealing it proves that the key opens it again, and the
    // revealed text is wiped at the end of the condition.
    if (!readBack || *readBack != stored || WipedText(passwords.reveal(*readBack)).text() != password)
        throw ProtectPasswordCommand::Error(
            QStringLiteral("\"%1\" was written in %2 but does not read back as the password given; protect it again.")
                .arg(setting.key, filePath)
                .toStdString());
    return filePath;
}

} // namespace

const QList<ProtectPasswordCommand::Setting> &ProtectPasswordCommand::settings()
{
    // Built at first use and kept until exit, so the returned reference stays valid. A row added
    // here is also listed by keyNames() and found by settingFor().
    static const QList<Setting> all {
        { QStringLiteral("PassAut"), AppSettings::fileName(), AppSettings::sectionName() },
        { QStringLiteral("DbPassword"), InstallationSettings::fileName(), InstallationSettings::sectionName() },
        { QStringLiteral("FallbackPassword"), InstallationSettings::fileName(), InstallationSettings::sectionName() },
        { QStringLiteral("DefaultPassword"), InstallationSettings::fileName(), InstallationSettings::sectionName() },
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
        // Case does not matter: "passaut" finds PassAut. The table's own row is returned, so the
        // file is written with the table's spelling.
        if (setting.key.compare(key, Qt::CaseInsensitive) == 0)
            return setting;
    }
    return std::nullopt;
}

int ProtectPasswordCommand::run(const QString &homeFolder, const Setting &setting, int inputFd, QTextStream &err,
    const ProtectedPassword &passwords)
{
    const QString filePath = QFileInfo(QDir(homeFolder).filePath(setting.fileName)).absoluteFilePath();
    try {
        // Comes before the prompt, so that the wrong user is turned away without typing a
        // password.
        requireOwnedByCaller(filePath);
        const WipedText password(PasswordInput::readLine(
            inputFd, err, QStringLiteral("Password for \"%1\" (it is not shown as you type): ").arg(setting.key)));
        // Only a line with no characters stops here; one made of blanks is a password and is
        // protected as given.
        if (password.text().isEmpty())
            throw Error(QStringLiteral("No password on standard input (an empty line or none): \"%1\" was left as "
                                       "it was.")
                            .arg(setting.key)
                            .toStdString());
        // Must be in place before protectInto() runs, since a file is created with the mask in
        // force at that moment.
        const OwnerOnlyFileMode ownerOnly;
        protectInto(filePath, setting, password.text(), passwords);
    } catch (const std::runtime_error &error) {
        // Leaving the try block has already restored the mask and wiped the password. Errors from
        // PasswordInput::readLine() arrive here as well.
        err << "veltrano: " << QString::fromUtf8(error.what()) << "\n";
        err.flush();
        return 1;
    }
    err << QStringLiteral("veltrano: \"%1\" in %2 (section %3) now holds the password in the protected form; only "
                          "the key file %4 reveals it.\n")
               .arg(setting.key, filePath, setting.section, passwords.keyFilePath());
    err.flush();
    return 0;
}

} // namespace veltrano
