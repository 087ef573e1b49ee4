/*
 * Checks how a password piped in on standard input ends up protected in one of the two settings
 * files and is revealed again when the settings are loaded. Each command test builds a throwaway
 * program folder with known bytes, feeds the command through a real pipe, then compares whole
 * files, messages and exit codes. The key file lies in a second folder, so damage done to the
 * program folder leaves the key alone. Further tests drive the line reader and the command-line
 * parser directly, without the command.
 */
#include "app/commands/CommandLine.h"
#include "app/commands/ProtectPasswordCommand.h"
#include "app/secrets/PasswordInput.h"
#include "app/secrets/ProtectedPassword.h"
#include "app/settings/AppSettings.h"
#include "app/settings/IniFile.h"
#include "app/settings/InstallationSettings.h"

#include "util/QtPrinters.h"
#include "util/TempDir.h"
#include "util/Utf8Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace veltrano;

namespace {

using testutil::s;

// The read end of a pipe that holds the bytes and then ends, as `printf ... | veltrano` gives standard input.
class PipedInput {
public:
    // The bytes are written before anyone reads, so they must fit in the pipe's buffer or the
    // write would block. The longest input here is a little over PasswordInput::maxBytes, which a
    // default Linux pipe holds. Closing the write end lets a reader of an input without a newline
    // see the end instead of waiting.
    explicit PipedInput(const QByteArray &bytes)
    {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        m_read = ends[0];
        EXPECT_EQ(::write(ends[1], bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(ends[1]);
    }
    // The destructor closes the descriptor, so a copy would close the same number twice, perhaps
    // after it had been given to another file.
    PipedInput(const PipedInput &) = delete;
    PipedInput &operator=(const PipedInput &) = delete;
    ~PipedInput() { ::close(m_read); }
    int fd() const { return m_read; }
    // What is left unread.
    QByteArray rest() const
    {
        QByteArray bytes;
        char buffer[256];
        ssize_t n;
        // Stops at the end of the pipe (0) or on an error (-1). The bytes returned are consumed,
        // so a second call gives nothing.
        while ((n = ::read(m_read, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, n);
        return bytes;
    }

private:
    int m_read = -1;
};

// Holds what an INI file could mangle: blanks at both ends, an equals sign, comment signs, quotes
// and a letter outside ASCII.
const QString kPassword = s(" S\u00eanha=;\"x\" # ");

// The first PassAut is in the wrong section and must stay as it is. The right one has its section
// and key in lower case and blanks around the equals sign, so finding it takes a match that
// ignores case. One line ends in LF alone, to show that the endings of other lines are kept.
const QByteArray kSettingsFile = "; written by hand\r\n"
                                 "[Outra]\r\n"
                                 "PassAut=not this section\r\n"
                                 "[geral]\r\n"
                                 "BaseUrl=http://127.0.0.1:9/api/v1/\r\n"
                                 "passaut = plain old\r\n"
                                 "HostLedora=localhost\n"
                                 "\r\n";
// DbPassword is there to be replaced, while FallbackPassword is absent and must be added.
// DefaultPassword occurs as a comment and in another section, and neither may be taken for the
// real setting.
const QByteArray kInstallationFile = "[Instalacao]\r\n"
                                     "DbUser=SYSDBA\r\n"
                                     "DbPassword=in the clear\r\n"
                                     "FallbackEmail=cadastro@ledora.example\r\n"
                                     "; DefaultPassword=commented out\r\n"
                                     "\r\n"
                                     "[Outra]\r\n"
                                     "DefaultPassword=not this section\r\n";

// A program folder with both settings files and a key file of its own.
struct ProgramFolder {
    ProgramFolder()
    {
        testutil::writeFileBytes(settingsFile(), kSettingsFile);
        testutil::writeFileBytes(installationFile(), kInstallationFile);
    }
    QString settingsFile() const { return home.file(AppSettings::fileName()); }
    QString installationFile() const { return home.file(InstallationSettings::fileName()); }

    struct Run {
        int exitCode = -1;
        QString err;
    };
    // The key must be one that settingFor knows, since its result is dereferenced here. The pipe
    // stays with the caller, who can ask afterwards what was left unread.
    Run protect(const QString &key, const PipedInput &input) const
    {
        const auto setting = ProtectPasswordCommand::settingFor(key);
        EXPECT_TRUE(setting) << key.toStdString();
        Run run;
        QTextStream err(&run.err);
        run.exitCode = ProtectPasswordCommand::run(home.path(), *setting, input.fd(), err, passwords);
        return run;
    }
    // The temporary pipe lives until the whole call has returned, so its descriptor stays open
    // while the command reads.
    Run protect(const QString &key, const QByteArray &input) const { return protect(key, PipedInput(input)); }

    testutil::TempDir home;
    // Must be declared before passwords, whose initialiser asks this folder for a path; members
    // are initialised in the order of declaration.
    testutil::TempDir keys;
    ProtectedPassword passwords { keys.file(QStringLiteral("veltrano.key")) };
};

} // namespace

TEST(ProtectPasswordCommand, EachKeyLandsProtectedInItsFileAndSectionAndIsRevealedWhereItIsRead)
{
    // The value's line as it is after the command; "%1" stands for the protected value.
    struct Case {
        // Typed in another case than the stored key in three of the four cases; the expected file
        // shows the spelling that must be written.
        const char *typedKey;
        bool inSettingsFile;
        QByteArray expectedFile;
        std::function<QString(const InstallationSettings &, const AppSettings &)> readByProgram;
    };
    // An existing line is replaced where it stands, so "passaut = plain old" becomes "PassAut="
    // plus the value. A missing key goes after the last line of its section that is not blank:
    // here below the commented DefaultPassword and above the empty line.
    const Case cases[] = {
        { "passaut", true, QByteArray(kSettingsFile).replace("passaut = plain old\r\n", "PassAut=%1\r\n"),
            [](const InstallationSettings &, const AppSettings &settings) { return settings.platformPassword; } },
        { "DBPASSWORD", false,
            QByteArray(kInstallationFile).replace("DbPassword=in the clear\r\n", "DbPassword=%1\r\n"),
            [](const InstallationSettings &installation, const AppSettings &) { return installation.dbPassword; } },
        { "fallbackPassword", false,
            QByteArray(kInstallationFile)
                .replace("; DefaultPassword=commented out\r\n",
                    "; DefaultPassword=commented out\r\nFallbackPassword=%1\r\n"),
            [](const InstallationSettings &installation, const AppSettings &) {
                return installation.fallbackPassword;
            } },
        { "DefaultPassword", false,
            QByteArray(kInstallationFile)
                .replace(
                    "; DefaultPassword=commented out\r\n", "; DefaultPassword=commented out\r\nDefaultPassword=%1\r\n"),
            [](const InstallationSettings &installation, const AppSettings &) {
                return installation.defaultPassword;
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typedKey);
        // A fresh folder for each case, because the expected bytes are derived from the untouched
        // constants.
        const ProgramFolder folder;
        const ProtectPasswordCommand::Setting setting = *ProtectPasswordCommand::settingFor(s(c.typedKey));
        const QString written = c.inSettingsFile ? folder.settingsFile() : folder.installationFile();
        // The command must change one file only, so the other is compared too.
        const QString untouched = c.inSettingsFile ? folder.installationFile() : folder.settingsFile();

        const ProgramFolder::Run run = folder.protect(s(c.typedKey), kPassword.toUtf8() + "\n");
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // Success is told in a single line that names the file and the key.
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(written)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(u'"' + setting.key + u'"')) << run.err.toStdString();
        // Searched for without its outer blanks, so a message that had trimmed the password would
        // be caught as well.
        EXPECT_FALSE(run.err.contains(kPassword.trimmed())) << run.err.toStdString();

        const std::optional<QString> stored = IniFile(written).readValue(setting.section, setting.key);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(ProtectedPassword::isProtected(*stored)) << stored->toStdString();
        // Comparing the whole file also proves that the other lines, their order and their endings
        // survived. Latin-1 maps each byte to one character and back, so the detour through
        // QString changes nothing.
        EXPECT_EQ(testutil::readFileBytes(written), QString::fromLatin1(c.expectedFile).arg(*stored).toLatin1());
        EXPECT_EQ(testutil::readFileBytes(untouched), c.inSettingsFile ? kInstallationFile : kSettingsFile);
        EXPECT_FALSE(testutil::readFileBytes(written).contains(kPassword.trimmed().toUtf8()));

        // Blanks around the password survive: the protected form has none for the file to drop.
        EXPECT_EQ(folder.passwords.reveal(*stored), kPassword);
        // The empty environment keeps the variables of whoever runs the tests out of the loaded
        // settings.
        const InstallationSettings installation
            = InstallationSettings::load(folder.home.path(), folder.passwords, QProcessEnvironment());
        const AppSettings settings
            = AppSettings::read(IniFile(folder.settingsFile()), installation, folder.home.path(), folder.passwords);
        EXPECT_EQ(c.readByProgram(installation, settings), kPassword);
        EXPECT_TRUE(settings.platformPasswordError.isEmpty()) << settings.platformPasswordError.toStdString();

        // Another user's key, or another machine's, does not reveal it.
        const ProtectedPassword otherKey(folder.keys.file(QStringLiteral("other.key")));
        // Called for its side effect: with a key file in place, the failure below comes from a
        // wrong key and not from a missing one.
        otherKey.protect(QStringLiteral("makes the other key"));
        EXPECT_THROW(otherKey.reveal(*stored), ProtectedPassword::RevealError);
    }
}

// One file is removed so that the command has to create it, the other gets a mode that differs
// from both the default and the private one.
TEST(ProtectPasswordCommand, NewFileIsMadeForItsOwnerOnlyAndAnExistingOneKeepsItsMode)
{
    const ProgramFolder folder;
    ASSERT_TRUE(QFile::remove(folder.installationFile()));
    ASSERT_EQ(::chmod(QFile::encodeName(folder.settingsFile()).constData(), 0640), 0);
    // Under this mask a plainly created file would be 0644, so the 0600 expected below has to come
    // from the command itself.
    const mode_t callersMask = ::umask(0022);

    ASSERT_EQ(folder.protect(QStringLiteral("DbPassword"), "segredo\n").exitCode, 0);
    ASSERT_EQ(folder.protect(QStringLiteral("PassAut"), "segredo\n").exitCode, 0);

    // umask returns the old mask while setting the new one, so this one call both checks the
    // command's effect and restores the caller's mask.
    EXPECT_EQ(::umask(callersMask), mode_t(0022)) << "the command leaves the file mode mask as it found it";
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(folder.installationFile()).constData(), &status), 0);
    // The mask 0777 drops the file type bits that st_mode also carries.
    EXPECT_EQ(status.st_mode & 0777, mode_t(0600));
    ASSERT_EQ(::stat(QFile::encodeName(folder.settingsFile()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, mode_t(0640));
    const QByteArray made = testutil::readFileBytes(folder.installationFile());
    EXPECT_TRUE(made.startsWith("[Instalacao]\r\nDbPassword=enc1:")) << made.toStdString();
}

TEST(ProtectPasswordCommand, FailuresExitWithOneSayWhyAndLeaveTheFilesAsTheyWere)
{
    struct Case {
        const char *what;
        QByteArray input;
        std::function<void(const ProgramFolder &)> prepare;
        const char *messagePart;
        // Cases that give no fifth value keep this default.
        const char *keyFile = "veltrano.key"; // from the folder of key files
    };
    const auto nothing = [](const ProgramFolder &) {};
    const QString password = s("segredo-da-plataforma");
    const QByteArray line = password.toUtf8() + "\n";
    // The two long inputs fail at different steps: 1600 bytes pass the line reader's limit but are
    // too long to store, while maxBytes + 1 is refused by the reader. In the case that is not
    // UTF-8, \xe9 opens a three-byte character and the newline cannot continue it.
    const Case cases[] = {
        { "no input", "", nothing, "Nenhuma senha na entrada padrão" },
        { "an empty line", "\n", nothing, "Nenhuma senha na entrada padrão" },
        { "an empty line ended by CR LF", "\r\n", nothing, "Nenhuma senha na entrada padrão" },
        { "not UTF-8", "segredo \xe9\n", nothing, "não está em UTF-8" },
        { "too long for the file", QByteArray(1600, 'x') + "\n", nothing, "longa demais" },
        { "longer than a line may be", QByteArray(PasswordInput::maxBytes + 1, 'x'), nothing,
            "tem mais de 4096 bytes" },
        { "the settings file is a folder", line,
            [](const ProgramFolder &f) {
                // A folder in the file's place makes the write fail for root too, whom permission
                // bits would not stop.
                QFile::remove(f.settingsFile());
                QDir().mkdir(f.settingsFile());
            },
            "Unable to write to" },
        { "no program folder", line, [](const ProgramFolder &f) { QDir(f.home.path()).removeRecursively(); },
            "Unable to write to" },
        { "a key file in a folder where no file can be made", line, nothing,
            "Não foi possível criar o arquivo de chave", "/proc/veltrano-test.key" },
        { "a key file under a plain file", line,
            [](const ProgramFolder &f) { testutil::writeFileBytes(f.keys.file(QStringLiteral("plain-file")), "x"); },
            "plain-file/veltrano.key: Not a directory", "plain-file/veltrano.key" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramFolder folder;
        c.prepare(folder);
        // filePath joins a relative name to the folder of keys but returns an absolute one
        // unchanged, which is how the /proc case gets its path.
        const ProtectedPassword passwords(QDir(folder.keys.path()).filePath(s(c.keyFile)));
        QString err;
        QTextStream errStream(&err);
        const auto setting = ProtectPasswordCommand::settingFor(QStringLiteral("PassAut"));
        const PipedInput input(c.input);
        EXPECT_EQ(ProtectPasswordCommand::run(folder.home.path(), *setting, input.fd(), errStream, passwords), 1);
        EXPECT_TRUE(err.contains(s(c.messagePart))) << err.toStdString();
        EXPECT_TRUE(err.startsWith(QStringLiteral("veltrano: "))) << err.toStdString();
        EXPECT_FALSE(err.contains(password)) << err.toStdString();
        // Some cases have removed the file or put a folder in its place, which leaves nothing to
        // compare.
        if (QFileInfo(folder.settingsFile()).isFile()) {
            EXPECT_EQ(testutil::readFileBytes(folder.settingsFile()), kSettingsFile);
        }
        if (QFileInfo(folder.installationFile()).isFile()) {
            EXPECT_EQ(testutil::readFileBytes(folder.installationFile()), kInstallationFile);
        }
    }
}

// Proves the order of the steps: ownership is checked first, so a refusal leaves the pipe full,
// the file unchanged and no key file made.
TEST(ProtectPasswordCommand, AFileOfAnotherUserIsRefusedBeforeThePasswordIsRead)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const uid_t nobody = 65534;
    const ProgramFolder folder;
    ASSERT_EQ(::chown(QFile::encodeName(folder.installationFile()).constData(), nobody, nobody), 0);
    // Kept in a variable, unlike in most tests, so that rest() can be asked after the command has
    // run.
    const PipedInput input("segredo\n");
    const ProgramFolder::Run run = folder.protect(QStringLiteral("FallbackPassword"), input);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(folder.installationFile() + QStringLiteral(" é do usuário ")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("execute o comando como"))) << run.err.toStdString();
    EXPECT_EQ(input.rest(), QByteArray("segredo\n")) << "the password was read before the refusal";
    EXPECT_EQ(testutil::readFileBytes(folder.installationFile()), kInstallationFile);
    EXPECT_FALSE(QFileInfo::exists(folder.passwords.keyFilePath()));

    // While there is no settings file, the folder that would hold it counts.
    ASSERT_TRUE(QFile::remove(folder.settingsFile()));
    ASSERT_EQ(::chown(QFile::encodeName(folder.home.path()).constData(), nobody, nobody), 0);
    // PassAut belongs to the settings file, so the installation file, still owned by the other
    // user, plays no part and the message names the folder.
    const ProgramFolder::Run second = folder.protect(QStringLiteral("PassAut"), "segredo\n");
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.err.contains(folder.home.path() + QStringLiteral(" é do usuário "))) << second.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder.settingsFile()));
}

// The line ends at the first LF, and a CR just before it or at the end of the input goes too,
// while a CR inside the line stays. The limit does not count the line end: maxBytes characters
// plus a newline are still accepted.
TEST(PasswordInput, ReadsOneLineWithoutItsEndAndKeepsBlanks)
{
    struct Case {
        QByteArray input;
        QString expected;
    };
    const Case cases[] = {
        { "segredo\n", s("segredo") },
        { "segredo\r\n", s("segredo") },
        { "segredo", s("segredo") },
        { "segredo\r", s("segredo") },
        { "  blanks \t\n", s("  blanks \t") },
        { "first\nsecond\n", s("first") },
        { "mid\rdle\n", s("mid\rdle") },
        { "S\xc3\xaanha \xe2\x82\xac\n", s("S\u00eanha \u20ac") },
        { "", QString() },
        { "\n", QString() },
        { QByteArray(PasswordInput::maxBytes, 'x') + "\n", QString(PasswordInput::maxBytes, u'x') },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.left(40).toStdString());
        const PipedInput input(c.input);
        QString prompt;
        QTextStream promptStream(&prompt);
        // QString() equals an empty string in this comparison, so the cases without a password do
        // not tell null from empty.
        EXPECT_EQ(PasswordInput::readLine(input.fd(), promptStream, s("Password: ")), c.expected);
        EXPECT_TRUE(prompt.isEmpty()) << "no prompt when the input is not a terminal";
    }
}

// Malformed UTF-8 and excess length both throw instead of giving a shortened or repaired password.
// \xc3 opens a two-byte character that the newline cannot complete.
TEST(PasswordInput, RefusesWhatCannotBeAPassword)
{
    const QByteArray cases[] = {
        "\xff\xfe\n",
        "half a character \xc3\n",
        QByteArray(PasswordInput::maxBytes + 1, 'x') + "\n",
    };
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.left(40).toStdString());
        const PipedInput input(bytes);
        QString prompt;
        QTextStream promptStream(&prompt);
        EXPECT_THROW(PasswordInput::readLine(input.fd(), promptStream, s("Password: ")), PasswordInput::Error);
    }
}

// The parser hands on the key in its official spelling, however it was typed, so DBPASSWORD
// arrives as DbPassword.
TEST(ProtectPasswordCommand, CommandLineTakesAKnownKeyAloneOrWithAFolder)
{
    const auto parse = [](std::initializer_list<const char *> args, CommandLine::UsageError *error) {
        QStringList list;
        for (const char *a : args)
            list << s(a);
        return CommandLine::parse(list, error);
    };
    struct Case {
        // The lists' arrays live as long as the local arrays of cases they initialise; a copy of a
        // Case that outlived them would point at nothing.
        std::initializer_list<const char *> args;
        // The expected key for the accepted lines, a part of the error message for the refused
        // ones.
        const char *keyOrMessagePart;
    };
    const Case accepted[] = {
        { { "--protect-password", "PassAut" }, "PassAut" },
        { { "--protect-password", "passaut", "--home", "/var/lib/veltrano" }, "PassAut" },
        { { "--home", "/srv/v", "--protect-password", "DBPASSWORD" }, "DbPassword" },
        { { "--protect-password", "fallbackpassword" }, "FallbackPassword" },
        { { "--protect-password", "DefaultPassword" }, "DefaultPassword" },
    };
    for (const Case &c : accepted) {
        SCOPED_TRACE(c.keyOrMessagePart);
        CommandLine::UsageError error;
        const auto commandLine = parse(c.args, &error);
        ASSERT_TRUE(commandLine) << error.problem.toStdString();
        EXPECT_EQ(commandLine->mode, CommandLine::Mode::ProtectPassword);
        EXPECT_EQ(commandLine->passwordKey, s(c.keyOrMessagePart));
    }

    // Covers a missing key, names that are no password setting, a second mode in either order, and
    // an option that belongs to --run.
    const Case refused[] = {
        { { "--protect-password" }, "precisa de uma chave" },
        { { "--protect-password", "Password" }, "chave desconhecida \"Password\"" },
        { { "--protect-password", "EmailAut" }, "chave desconhecida \"EmailAut\"" },
        { { "--protect-password", "PassAut", "--run", "cycle" }, "não podem ser usados juntos" },
        { { "--status", "--protect-password", "PassAut" }, "não podem ser usados juntos" },
        { { "--protect-password", "PassAut", "--save-json" }, "só vale com --run" },
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.keyOrMessagePart);
        CommandLine::UsageError error;
        EXPECT_FALSE(parse(c.args, &error));
        EXPECT_TRUE(error.problem.contains(s(c.keyOrMessagePart))) << error.problem.toStdString();
    }
    EXPECT_TRUE(CommandLine::usage().contains(QStringLiteral("--protect-password CHAVE")));
}

// Reading the settings must go on when the key file is refused: the password stays empty and the
// reason is kept in platformPasswordError.
TEST(ProtectPasswordCommand, AKeyFileThatMayNotBeUsedIsToldWhenPassAutIsReadNotThrown)
{
    const ProgramFolder folder;
    ASSERT_EQ(folder.protect(QStringLiteral("PassAut"), "segredo\n").exitCode, 0);
    // The key was made by the command above; opening it to group and others is what makes it
    // unacceptable.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.passwords.keyFilePath()).constData(), 0644), 0);

    // Declared outside the macro, which runs its statement in a block of its own, so that the
    // result can be checked afterwards.
    AppSettings settings;
    ASSERT_NO_THROW(settings = AppSettings::read(
                        IniFile(folder.settingsFile()), InstallationSettings(), folder.home.path(), folder.passwords));
    EXPECT_TRUE(settings.platformPassword.isEmpty());
    EXPECT_TRUE(settings.platformPasswordError.contains(QStringLiteral("\"PassAut\" em ")));
    EXPECT_TRUE(settings.platformPasswordError.contains(QStringLiteral("pode ser lido por outros usuários")))
        << settings.platformPasswordError.toStdString();
}
