/*
 * Checks how the agent's settings are read from the [Geral] section of an INI file, with the
 * installation's values filling in for absent keys, and how they are written back. The tests put
 * raw bytes in the settings file, read them through the fixture and compare the fields, or save
 * and compare what the file then holds. The password has rules of its own: it may be plain,
 * protected, a keyring reference, a service credential or the installation's default. A stored
 * form that cannot be revealed leaves an empty password and an error text, and the other settings
 * are still read.
 */
#include "app/settings/AppSettings.h"

#include "util/TempDir.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <gtest/gtest.h>

using veltrano::AppSettings;
using veltrano::IniFile;
using veltrano::InstallationSettings;
using veltrano::ProtectedPassword;

namespace {

// Members are initialised in the order of their declaration, and `passwords`, `programFolder` and
// `file` take their paths from the two folders, so `dir` and `keyDir` must stay declared before
// them.
class AppSettingsTest : public ::testing::Test {
protected:
    AppSettingsTest()
    {
        installation.defaultBaseUrl = QStringLiteral("https://plataforma.example/api/v1/");
        installation.defaultEmail = QStringLiteral("agente@example.com");
        installation.defaultPassword = QStringLiteral("senha-da-instalacao");
    }

    testutil::TempDir dir;
    // The key has a folder apart from the settings, so that a test can tell which of the two a
    // read or a save has touched.
    testutil::TempDir keyDir;
    ProtectedPassword passwords { keyDir.file(QStringLiteral("secret.key")) };
    InstallationSettings installation;
    QString programFolder = dir.path();
    IniFile file { dir.file(QStringLiteral("Veltrano.ini")) };

    // Reads anew at each call with the fixture's present `installation`, so a test that changes a
    // default, a password source or the credentials sees the change at its next read.
    AppSettings readSettings() const { return AppSettings::read(file, installation, programFolder, passwords); }
    QByteArray fileBytes() const { return testutil::readFileBytes(file.path()); }
};

} // namespace

TEST_F(AppSettingsTest, NoFileGivesTheDefaultsAndCreatesNothing)
{
    const AppSettings settings = readSettings();
    EXPECT_EQ(settings.baseUrl, QStringLiteral("https://plataforma.example/api/v1/"));
    EXPECT_EQ(settings.platformEmail, QStringLiteral("agente@example.com"));
    EXPECT_EQ(settings.platformPassword, QStringLiteral("senha-da-instalacao"));
    EXPECT_EQ(settings.databaseServer, QStringLiteral("localhost"));
    EXPECT_EQ(settings.databasePath, dir.path() + QStringLiteral("/quenvar.gdb"));
    EXPECT_FALSE(settings.automaticMode);
    EXPECT_TRUE(settings.platformPasswordError.isEmpty());
    // A read is only a read: with no settings file there is nothing to reveal, and neither
    // Veltrano.ini nor the password key may appear as a side effect.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_TRUE(QDir(keyDir.path()).isEmpty());

    // The database file's default is the program's folder with its separator, however the folder is named.
    for (const auto &[folder, expected] : { std::pair("/opt/veltrano/", "/opt/veltrano/quenvar.gdb"),
             std::pair("/opt/veltrano", "/opt/veltrano/quenvar.gdb"), std::pair("/", "/quenvar.gdb") }) {
        // Adding "/quenvar.gdb" blindly would give "/opt/veltrano//quenvar.gdb" in the first case
        // and "//quenvar.gdb" for the root; the separator is added only where the folder's name
        // lacks it.
        EXPECT_EQ(AppSettings::read(file, installation, QString::fromUtf8(folder), passwords).databasePath,
            QString::fromUtf8(expected));
    }
}

TEST_F(AppSettingsTest, SectionHoldingOnlyTheSwitchGivesTheOtherDefaults)
{
    // The switch is on for "1" and also for its hexadecimal form "0x1"; "yes" is not taken as on
    // and reads like "0".
    for (const auto &[stored, on] :
        { std::pair("0x1", true), std::pair("1", true), std::pair("yes", false), std::pair("0", false) }) {
        SCOPED_TRACE(stored);
        // Section and key are written here in another case than the [Geral] and Ativarstatus used
        // elsewhere, and must be found all the same: otherwise the first two values would read as
        // off.
        testutil::writeFileBytes(file.path(), QByteArray("[GERAL]\r\nativarstatus=") + stored + "\r\n");
        const AppSettings settings = readSettings();
        EXPECT_EQ(settings.automaticMode, on);
        EXPECT_EQ(settings.baseUrl, installation.defaultBaseUrl);
        EXPECT_EQ(settings.platformEmail, installation.defaultEmail);
        EXPECT_EQ(settings.platformPassword, installation.defaultPassword);
        EXPECT_EQ(settings.databaseServer, QStringLiteral("localhost"));
        EXPECT_EQ(settings.databasePath, dir.path() + QStringLiteral("/quenvar.gdb"));
    }
}

// A default replaces a key that is absent, not one that is present and empty: an operator who
// blanks a field keeps it blank. The two spaces after PassAut= count as empty too. The switch is
// off here for the other reason, that its key is missing.
TEST_F(AppSettingsTest, KeysPresentWithEmptyValuesStayEmpty)
{
    testutil::writeFileBytes(
        file.path(), "[Geral]\r\nBaseUrl=\r\nEmailAut=\r\nPassAut=  \r\nHostLedora=\r\nBancoLedora=\r\n");
    const AppSettings settings = readSettings();
    for (const QString &value : { settings.baseUrl, settings.platformEmail, settings.platformPassword,
             settings.databaseServer, settings.databasePath })
        EXPECT_EQ(value, QString());
    EXPECT_FALSE(settings.automaticMode);
}

TEST_F(AppSettingsTest, SaveWritesTheFiveKeysInOrderAndLeavesTheSwitch)
{
    // The blank line and the second section show where the new keys go: after the last key of
    // [Geral] and before the blank line. The BaseUrl of [Outra] has the same name as a saved key
    // and must not be taken for it.
    const QByteArray before = "; Veltrano\r\n"
                              "[Geral]\r\n"
                              "Ativarstatus=1\r\n"
                              "\r\n"
                              "[Outra]\r\n"
                              "BaseUrl=kept\r\n";
    testutil::writeFileBytes(file.path(), before);
    AppSettings edited;
    edited.baseUrl = QStringLiteral("https://127.0.0.1:8443/api/v1/");
    edited.platformEmail = QStringLiteral("operador@example.com");
    edited.platformPassword = QString::fromUtf8("s\u00eanha secreta");
    edited.databaseServer = QStringLiteral("192.168.0.10");
    edited.databasePath = QString::fromUtf8("C:\\Ledora\\Dados\\Concei\u00e7\u00e3o.gdb");
    edited.automaticMode = false; // the switch is not save()'s
    EXPECT_EQ(edited.save(file, passwords), std::nullopt);

    // Splitting at the line feed leaves the carriage return on each line, so the comparisons check
    // the CR LF endings as well. The count is the 6 lines there were, the 5 keys added and the
    // empty piece after the last line feed: 12.
    const QList<QByteArray> lines = fileBytes().split('\n');
    ASSERT_EQ(lines.size(), 12) << fileBytes().toStdString();
    EXPECT_EQ(lines[0], "; Veltrano\r");
    EXPECT_EQ(lines[1], "[Geral]\r");
    EXPECT_EQ(lines[2], "Ativarstatus=1\r");
    EXPECT_EQ(lines[3], "BaseUrl=https://127.0.0.1:8443/api/v1/\r");
    EXPECT_EQ(lines[4], "EmailAut=operador@example.com\r");
    // The protected text is not compared whole, only its prefix and the absence of the password's
    // plain ASCII part; the reread below shows that it reveals to the same password.
    EXPECT_TRUE(lines[5].startsWith("PassAut=enc1:")) << lines[5].toStdString();
    EXPECT_FALSE(lines[5].contains("secreta"));
    EXPECT_EQ(lines[6], "HostLedora=192.168.0.10\r");
    // The file held only ASCII: it is UTF-8, as the system writes text.
    EXPECT_EQ(lines[7], "BancoLedora=C:\\Ledora\\Dados\\Concei\xc3\xa7\xc3\xa3o.gdb\r");
    EXPECT_EQ(lines[8], "\r");
    EXPECT_EQ(lines[9], "[Outra]\r");
    EXPECT_EQ(lines[10], "BaseUrl=kept\r");
    EXPECT_EQ(lines[11], "");

    // Reading back undoes both the protection of the password and the encoding of the accented
    // path. The switch comes back on although `edited` had it off, since the file's own line was
    // left alone.
    const AppSettings reread = readSettings();
    EXPECT_EQ(reread.baseUrl, edited.baseUrl);
    EXPECT_EQ(reread.platformEmail, edited.platformEmail);
    EXPECT_EQ(reread.platformPassword, edited.platformPassword);
    EXPECT_EQ(reread.databaseServer, edited.databaseServer);
    EXPECT_EQ(reread.databasePath, edited.databasePath);
    EXPECT_TRUE(reread.automaticMode);
}

TEST_F(AppSettingsTest, PassAutIsRevealedOrTakenAsPlain)
{
    // A value without the protected form's prefix is taken as the password itself, so an operator
    // can type one into the file.
    testutil::writeFileBytes(file.path(), "[Geral]\r\nPassAut=typed-by-hand\r\n");
    EXPECT_EQ(readSettings().platformPassword, QStringLiteral("typed-by-hand"));

    testutil::writeFileBytes(
        file.path(), "[Geral]\r\nPassAut=" + passwords.protect(QStringLiteral("guardada")).toLatin1() + "\r\n");
    EXPECT_EQ(readSettings().platformPassword, QStringLiteral("guardada"));
    EXPECT_TRUE(readSettings().platformPasswordError.isEmpty());

    // Saved by another user: nothing is guessed; the operator is told to type it again and save.
    const QString foreign = ProtectedPassword(keyDir.file(QStringLiteral("other.key"))).protect(QStringLiteral("x"));
    // A second key file plays the other user: the fixture's `passwords` cannot reveal what was
    // protected with it. HostLedora stands in the same section to show that a password at fault
    // does not keep the other settings from being read.
    testutil::writeFileBytes(file.path(), "[Geral]\r\nHostLedora=servidor\r\nPassAut=" + foreign.toLatin1() + "\r\n");
    const AppSettings settings = readSettings();
    EXPECT_EQ(settings.platformPassword, QString());
    EXPECT_TRUE(settings.platformPasswordError.startsWith(QStringLiteral("\"PassAut\" em ") + file.path()))
        << settings.platformPasswordError.toStdString();
    EXPECT_TRUE(settings.platformPasswordError.endsWith(QStringLiteral("Digite a senha de novo e salve-a.")));
    EXPECT_EQ(settings.databaseServer, QStringLiteral("servidor"));

    // Saving the other settings meanwhile leaves the stored value as it was: the key's owner can still read it.
    AppSettings changed = settings;
    // The copy carries the error text along with an empty password. Writing that empty password
    // would destroy a value that can still be revealed with its own key, so the save has to leave
    // PassAut out.
    changed.databaseServer = QStringLiteral("outro-servidor");
    EXPECT_EQ(changed.save(file, passwords), std::nullopt);
    EXPECT_EQ(file.readValue(QStringLiteral("Geral"), QStringLiteral("PassAut")), foreign);
    EXPECT_EQ(readSettings().databaseServer, QStringLiteral("outro-servidor"));
    // A password typed in its place is what is saved.
    changed.platformPasswordError.clear();
    // Clearing the error goes together with setting the password: the pair tells save() that this
    // is a new password and no longer the one that could not be revealed.
    changed.platformPassword = QStringLiteral("nova");
    EXPECT_EQ(changed.save(file, passwords), std::nullopt);
    EXPECT_EQ(readSettings().platformPassword, QStringLiteral("nova"));
}

TEST_F(AppSettingsTest, SwitchStateIsWrittenAlone)
{
    const QByteArray before = "[Geral]\r\nBaseUrl=https://plataforma.example/api/v1/\r\nAtivarstatus=1\r\n";
    testutil::writeFileBytes(file.path(), before);
    // The call gets the file and the flag but no settings object, so it has no other values to
    // write. Comparing the whole file shows that only the digit after Ativarstatus= changes, from
    // 1 to 0, and that switching on again restores the first bytes exactly.
    AppSettings::writeAutomaticMode(file, false);
    EXPECT_EQ(fileBytes(), "[Geral]\r\nBaseUrl=https://plataforma.example/api/v1/\r\nAtivarstatus=0\r\n");
    EXPECT_FALSE(readSettings().automaticMode);
    AppSettings::writeAutomaticMode(file, true);
    EXPECT_EQ(fileBytes(), before);
    EXPECT_TRUE(readSettings().automaticMode);
}

TEST_F(AppSettingsTest, FailedWritesNameTheFile)
{
    // A folder used as the settings file makes the write fail for whoever runs the tests; taking
    // away write permission would not stop root.
    IniFile folder(dir.path());
    // Only the write error is turned into text. Another exception leaves the lambda and fails the
    // test, and a write that passes gives "no error", which matches no expected message.
    const auto messageOf = [](const std::function<void()> &write) -> std::string {
        try {
            write();
        } catch (const IniFile::WriteError &error) {
            return error.what();
        }
        return "no error";
    };
    const std::string expected
        = "Unable to write to " + QFileInfo(dir.path()).absoluteFilePath().toStdString() + ": Is a directory";
    EXPECT_EQ(messageOf([&] { AppSettings::writeAutomaticMode(folder, true); }), expected);
    // The value save() returns is dropped because a failed write does not come back through it: it
    // arrives as an exception, as it does for the switch.
    EXPECT_EQ(messageOf([&] { (void)AppSettings().save(folder, passwords); }), expected);
}

TEST_F(AppSettingsTest, PassAutComesFromTheServiceCredentialElseTheFileAndSaysWhence)
{
    const QString path = QDir::toNativeSeparators(file.path());
    // With no PassAut in the file the password is the installation's default, and the source text
    // repeats in parentheses what the installation noted about where that default came from.
    installation.passwordSources[QStringLiteral("DefaultPassword")] = QStringLiteral("não definida");
    EXPECT_EQ(
        readSettings().platformPasswordSource, QStringLiteral("\"DefaultPassword\" da instalação (não definida)"));
    testutil::writeFileBytes(file.path(), "[Geral]\r\nPassAut=em claro\r\n");
    EXPECT_EQ(readSettings().platformPasswordSource, QStringLiteral("\"PassAut\" em %1, em claro").arg(path));
    testutil::writeFileBytes(
        file.path(), "[Geral]\r\nPassAut=" + passwords.protect(QStringLiteral("x")).toLatin1() + "\r\n");
    EXPECT_EQ(readSettings().platformPasswordSource, QStringLiteral("\"PassAut\" em %1, forma protegida").arg(path));

    // Saved by the window into the desktop keyring: a program without the keyring says so and takes no password.
    testutil::writeFileBytes(file.path(), "[Geral]\r\nPassAut=keyring:PassAut@/home/op/veltrano\r\n");
    // The fixture's ProtectedPassword is built on a key file alone, so it stands for the program
    // without a keyring: it recognises the reference but cannot follow it.
    const AppSettings withoutKeyring = readSettings();
    EXPECT_EQ(withoutKeyring.platformPassword, QString());
    EXPECT_EQ(withoutKeyring.platformPasswordError,
        QStringLiteral("\"PassAut\" em %1: a senha está no chaveiro da sessão, que só a janela lê; para o serviço, use "
                       "uma credencial do systemd ou veltrano --protect-password PassAut")
            .arg(file.path()));

    // The service's credential takes the place of whatever the file holds.
    testutil::TempDir credentials;
    // The line feed at the end is not part of the password; the value expected below is without
    // it.
    testutil::writeFileBytes(credentials.file(QStringLiteral("PassAut")), "da credencial\n");
    // The file still holds the keyring reference that gave an error just above, so an empty error
    // now shows that the credential is used in place of the file's value.
    installation.credentials = veltrano::ServiceCredentials(credentials.path());
    const AppSettings fromCredential = readSettings();
    EXPECT_EQ(fromCredential.platformPassword, QStringLiteral("da credencial"));
    EXPECT_TRUE(fromCredential.platformPasswordError.isEmpty());
    EXPECT_EQ(fromCredential.platformPasswordSource,
        QStringLiteral("credencial do systemd ") + credentials.file(QStringLiteral("PassAut")));
    QFile::remove(credentials.file(QStringLiteral("PassAut")));
    // A folder under the credential's name is a credential that exists but cannot be read. The
    // file has to go first, as a folder cannot be made where the name is taken. The read then
    // throws instead of falling back on PassAut, which would hide the fault behind another
    // password.
    QDir(credentials.path()).mkdir(QStringLiteral("PassAut"));
    EXPECT_THROW(readSettings(), InstallationSettings::InvalidSettingError);
}
