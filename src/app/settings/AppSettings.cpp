/*
 * Moves the operator's settings between the ini file and the struct, with a separate path for the
 * platform password. On load the password comes from a service credential, else from the file's
 * value, else from the installation's default. A stored password that cannot be obtained leaves an
 * error text instead of stopping the load, and that text later keeps save() from overwriting the
 * stored value. On save the password goes to the keyring when one is given and works, otherwise
 * into the file through protect().
 */
#include "app/settings/AppSettings.h"

#include "text/Failure.h"

#include <QDir>
#include <QFileInfo>

namespace veltrano {

namespace {

const QString kBaseUrl = QStringLiteral("BaseUrl");
const QString kEmailAut = QStringLiteral("EmailAut");
const QString kPassAut = QStringLiteral("PassAut");
const QString kHostLedora = QStringLiteral("HostLedora");
const QString kBancoLedora = QStringLiteral("BancoLedora");
const QString kAtivarstatus = QStringLiteral("Ativarstatus");

QString defaultDatabasePath(const QString &programFolder)
{
    // cleanPath drops a trailing slash except for the root, hence the test: "/opt/app/" gives
    // "/opt/app/quenvar.gdb" and "/" gives "/quenvar.gdb", not "//quenvar.gdb".
    QString folder = QDir::cleanPath(QDir(programFolder).absolutePath());
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + QStringLiteral("quenvar.gdb");
}

} // namespace

void AppSettings::readPlatformPassword(const IniFile &file, const InstallationSettings &installation,
    const ProtectedPassword &passwords, const PasswordKeyring *keyring)
{
    try {
        if (const auto credential = installation.credentials.read(kPassAut)) {
            platformPassword = *credential;
            platformPasswordSource = installation.credentials.sourceDescription(kPassAut);
            return;
        }
    } catch (const ServiceCredentials::CredentialError &error) {
        // Rethrown as the installation's exception, so a caller that handles InvalidSettingError
        // covers an unusable credential as well.
        throw InstallationSettings::InvalidSettingError(error.message());
    }
    const auto stored = file.readValue(sectionName(), kPassAut);
    // Only an absent key gets here. "PassAut=" with nothing after it yields an empty string, not
    // nullopt, so the installation's default is not used for it.
    if (!stored) {
        platformPassword = installation.defaultPassword;
        platformPasswordSource = QStringLiteral("\"DefaultPassword\" da instalação (%1)")
                                     .arg(installation.passwordSources.value(QStringLiteral("DefaultPassword")));
        return;
    }
    const QString where = u'"' + kPassAut + QStringLiteral("\" em ") + file.path() + QStringLiteral(": ");
    if (const auto entry = PasswordKeyring::entryOf(*stored)) {
        platformPasswordSource = QStringLiteral("chaveiro da sessão, entrada \"%1\" do serviço Veltrano").arg(*entry);
        if (!keyring) {
            platformPasswordInKeyring = true;
            platformPasswordError = where
                + QStringLiteral("a senha está no chaveiro da sessão, que só a janela lê; para o serviço, use uma "
                                 "credencial do systemd ou veltrano --protect-password PassAut");
            return;
        }
        try {
            platformPassword = keyring->read(*entry);
        } catch (const PasswordKeyring::Unavailable &error) {
            platformPasswordError = where + error.message()
                + QStringLiteral("; digite a senha de novo e clique em Salvar, ou desbloqueie o chaveiro e reinicie");
        }
        return;
    }
    // Set before the value is revealed, so the source is known even when revealing fails.
    platformPasswordSource = QStringLiteral("\"PassAut\" em %1, %2")
                                 .arg(QDir::toNativeSeparators(file.path()),
                                     ProtectedPassword::isProtected(*stored) ? QStringLiteral("forma protegida")
                                                                             : QStringLiteral("em claro"));
    const auto cannotReveal = [&](const Failure &error) { platformPasswordError = where + error.message(); };
    try {
        platformPassword = passwords.reveal(*stored);
    } catch (const ProtectedPassword::RevealError &error) {
        cannotReveal(error);
    } catch (const ProtectedPassword::KeyFileError &error) {
        // A key file that may not be used (readable by others, another user's, ...) is told like a value
        // that cannot be revealed, not thrown at the window being made.
        cannotReveal(error);
    }
}

AppSettings AppSettings::read(const IniFile &file, const InstallationSettings &installation,
    const QString &programFolder, const ProtectedPassword &passwords, const PasswordKeyring *keyring)
{
    const QString section = sectionName();
    AppSettings settings;
    // Each read call opens and parses the file anew, so a file edited during this sequence can
    // give values from before and after the edit.
    settings.baseUrl = file.readString(section, kBaseUrl, installation.defaultBaseUrl);
    settings.platformEmail = file.readString(section, kEmailAut, installation.defaultEmail);
    settings.readPlatformPassword(file, installation, passwords, keyring);
    settings.databaseServer = file.readString(section, kHostLedora, QStringLiteral("localhost"));
    settings.databasePath = file.readString(section, kBancoLedora, defaultDatabasePath(programFolder));
    // readBool takes whole numbers: "1" is true, while "0" and a word such as "true" are both
    // false.
    settings.automaticMode = file.readBool(section, kAtivarstatus, false);
    return settings;
}

std::optional<QString> AppSettings::save(
    IniFile &file, const ProtectedPassword &passwords, PasswordKeyring *keyring) const
{
    const QString section = sectionName();
    std::optional<QString> keyringFailure;
    file.writeString(section, kBaseUrl, baseUrl);
    file.writeString(section, kEmailAut, platformEmail);
    // Nothing here clears the error, so a caller that has put a new password in platformPassword
    // must empty platformPasswordError first, or the new password is not written.
    if (platformPasswordError.isEmpty()) {
        QString stored;
        if (keyring && !platformPassword.isEmpty()) {
            // The entry is derived from the key and the file's absolute folder. Reading goes by
            // the entry in the stored marker instead, so the marker must hold exactly the entry
            // written here.
            const QString entry = PasswordKeyring::entryFor(kPassAut, QFileInfo(file.path()).absolutePath());
            try {
                // The marker is made after the write has succeeded. If write() throws, stored
                // stays empty and the fallback below takes over, so the file does not point to an
                // entry that was not saved.
                keyring->write(entry, platformPassword);
                stored = PasswordKeyring::markerFor(entry);
            } catch (const PasswordKeyring::Unavailable &error) {
                keyringFailure = QStringLiteral("A senha de PassAut não foi guardada no chaveiro da sessão (%1); foi "
                                                "gravada em %2 na forma protegida.")
                                     .arg(error.message(), QDir::toNativeSeparators(file.path()));
            }
        }
        // Still empty in three cases: no keyring, an empty password, or a keyring that refused the
        // write. When protect() throws here, the address and e-mail are already in the file and
        // the later keys are not written.
        if (stored.isEmpty())
            stored = passwords.protect(platformPassword);
        file.writeString(section, kPassAut, stored);
    }
    file.writeString(section, kHostLedora, databaseServer);
    file.writeString(section, kBancoLedora, databasePath);
    return keyringFailure;
}

void AppSettings::writeAutomaticMode(IniFile &file, bool on)
{
    file.writeString(sectionName(), kAtivarstatus, on ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace veltrano
