#pragma once

#include "app/secrets/PasswordKeyring.h"
#include "app/secrets/ProtectedPassword.h"
#include "app/settings/IniFile.h"
#include "app/settings/InstallationSettings.h"

#include <QString>

#include <optional>

namespace veltrano {

// The settings of section "Geral" of "Veltrano.ini", as the window's edit boxes and switch hold them.
struct AppSettings {
    QString baseUrl; // "BaseUrl": the platform's API address
    QString platformEmail; // "EmailAut": the platform login
    QString platformPassword; // "PassAut": its password, in plain text here; in the file a keyring marker or protected
    QString databaseServer; // "HostLedora": the Firebird server
    QString databasePath; // "BancoLedora": the database file as the server sees it
    bool automaticMode = false; // "Ativarstatus": automatic mode was on when the window was last closed or hidden

    // Set by read() when "PassAut" is in the protected form but cannot be revealed (another key, or a key file
    // that may not be used): what to tell the operator, who must type the password again and save, or correct
    // the key file. platformPassword is then empty. save() leaves the stored value alone while it is set.
    QString platformPasswordError;
    // Where platformPassword came from ("credencial do systemd ...", "chaveiro da sessão", ...), for --check; never the
    // value.
    QString platformPasswordSource;
    // Set with platformPasswordError when "PassAut" is a keyring marker and no keyring was passed: the password is
    // kept where only the window reads it, which is the installation's choice, not a fault of the file.
    bool platformPasswordInKeyring = false;

    static QString fileName() { return QStringLiteral("Veltrano.ini"); }
    static QString sectionName() { return QStringLiteral("Geral"); }

    // Loads the settings. An absent key takes its default: the installation's "DefaultBaseUrl", "DefaultEmail" and
    // "DefaultPassword", "localhost", and the program's folder followed by "quenvar.gdb"; a key present with an
    // empty value stays empty. A missing file gives the defaults and is not created.
    //
    // "PassAut" comes from the systemd credential of that name when the service has one; otherwise from the file:
    // a keyring marker is read from keyring (a missing keyring, or one that cannot be read, sets
    // platformPasswordError), a protected value is revealed, anything else is the plain password. Throws
    // InstallationSettings::InvalidSettingError for a credential that cannot be read.
    static AppSettings read(const IniFile &file, const InstallationSettings &installation, const QString &programFolder,
        const ProtectedPassword &passwords, const PasswordKeyring *keyring = nullptr);

    // Writes "BaseUrl", "EmailAut", "PassAut", "HostLedora" and "BancoLedora", in this order, one key per write;
    // "Ativarstatus" stays as it was, and so does "PassAut" while platformPasswordError is set (platformPassword is
    // then not the stored password, and writing it would lose that for good). A failed write throws IniFile::WriteError
    // and leaves the keys before it written.
    //
    // With a keyring, the password goes there and "PassAut" gets the marker of its entry; when the keyring cannot
    // take it, the protected form goes to the file instead and the result says so, for the service log. Without
    // one, the protected form goes to the file.
    [[nodiscard]] std::optional<QString> save(
        IniFile &file, const ProtectedPassword &passwords, PasswordKeyring *keyring = nullptr) const;

    // Stores the switch state: "1" when on, "0" when off.
    static void writeAutomaticMode(IniFile &file, bool on);

private:
    void readPlatformPassword(const IniFile &file, const InstallationSettings &installation,
        const ProtectedPassword &passwords, const PasswordKeyring *keyring);
};

} // namespace veltrano
