#pragma once

#include <QString>

namespace veltrano {

// What the back-office connection is opened with: "HostLedora" and "BancoLedora" from the settings file,
// the account and the character set of text without its own from the installation file.
struct ConnectionSettings {
    QString server; // empty: no host, the engine opens the database file in-process
    QString database; // path of the database file as the server sees it; empty is an error
    QString user = QStringLiteral("SYSDBA");
    QString password;
    QString noneCharset = QStringLiteral("WIN1252"); // how text in columns without a character set is read

    // The Firebird connection string: "host:path", or the bare path when there is no host.
    QString connectionString() const;
};

} // namespace veltrano
