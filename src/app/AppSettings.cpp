/*
 * Loads the program's settings from one section of the ini file and writes them back. LerConf
 * fills every field, taking the installation's values or built-in defaults for absent keys.
 * Passwords pass through ProtectedPassword in both directions, and a stored password that cannot
 * be revealed is remembered in passAutError, which SalvaConf consults before writing. The
 * Ativarstatus flag is read with the rest but written on its own by writeAtivarstatus.
 */
#include "app/AppSettings.h"

#include <QDir>

namespace veltrano {

namespace {

const QString kBaseUrl = QStringLiteral("BaseUrl");
const QString kEmailAut = QStringLiteral("EmailAut");
const QString kPassAut = QStringLiteral("PassAut");
const QString kHostLedora = QStringLiteral("HostLedora");
const QString kBancoLedora = QStringLiteral("BancoLedora");
const QString kAtivarstatus = QStringLiteral("Ativarstatus");

// cleanPath drops a trailing slash except at the root, hence the check before adding one:
// "/opt/x/" gives "/opt/x/quenvar.gdb" and "/" gives "/quenvar.gdb".
QString defaultDatabasePath(const QString &programFolder)
{
    QString folder = QDir::cleanPath(QDir(programFolder).absolutePath());
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + QStringLiteral("quenvar.gdb");
}

} // namespace

AppSettings AppSettings::LerConf(const IniFile &file, const InstallationSettings &installation,
    const QString &programFolder, const ProtectedPassword &passwords)
{
    const QString section = sectionName();
    AppSettings settings;
    settings.baseUrl = file.readString(section, kBaseUrl, installation.defaultBaseUrl);
    settings.emailAut = file.readString(section, kEmailAut, installation.defaultEmail);
    // readValue tells an absent key from a stored one, so the installation's default password is
    // used only when nothing is stored, never in place of a value that fails to be revealed.
    if (const auto stored = file.readValue(section, kPassAut)) {
        const auto cannotReveal = [&](const std::exception &error) {
            settings.passAutError = u'"' + kPassAut + QStringLiteral("\" in ") + file.path() + QStringLiteral(": ")
                + QString::fromUtf8(error.what());
        };
        try {
            settings.passAut = passwords.reveal(*stored);
        } catch (const ProtectedPassword::RevealError &error) {
            cannotReveal(error);
        } catch (const ProtectedPassword::KeyFileError &error) {
            // A key file that may not be used (readable by others, another user's, ...) is told like a value
            // that cannot be revealed, not thrown at the window being made.
            cannotReveal(error);
        }
    } else {
        settings.passAut = installation.defaultPassword;
    }
    settings.hostLedora = file.readString(section, kHostLedora, QStringLiteral("localhost"));
    settings.bancoLedora = file.readString(section, kBancoLedora, defaultDatabasePath(programFolder));
    settings.ativarstatus = file.readBool(section, kAtivarstatus, false);
    return settings;
}

void AppSettings::SalvaConf(IniFile &file, const ProtectedPassword &passwords) const
{
    const QString section = sectionName();
    file.writeString(section, kBaseUrl, baseUrl);
    file.writeString(section, kEmailAut, emailAut);
    // After a failed reveal passAut does not hold the stored password, so writing it would replace
    // the protected value in the file; the key is left as it is.
    if (passAutError.isEmpty())
        file.writeString(section, kPassAut, passwords.protect(passAut));
    file.writeString(section, kHostLedora, hostLedora);
    file.writeString(section, kBancoLedora, bancoLedora);
}

void AppSettings::writeAtivarstatus(IniFile &file, bool on)
{
    file.writeString(sectionName(), kAtivarstatus, on ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace veltrano
