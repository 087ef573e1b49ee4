#pragma once

#include "app/secrets/ProtectedPassword.h"
#include "app/secrets/ServiceCredentials.h"
#include "text/Failure.h"
#include "text/RegionalSettings.h"

#include <QMap>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace veltrano {

// What the installation supplies, from "Veltrano.install.ini" (section "Instalacao") in the program's folder.
// An environment variable VELTRANO_ followed by the key in upper case (VELTRANO_DBPASSWORD, ...) takes the place
// of the file's value whenever it is set, even to an empty text. The passwords may be in the protected
// form of ProtectedPassword; they are revealed here. A systemd credential of a password's key (ServiceCredentials)
// takes the place of both. The program holds no password or address of its own: what
// the installation leaves out stays empty (an empty "DefaultBaseUrl" makes the first request fail with a
// message that asks for the platform's address).
struct InstallationSettings {
    // A value that the installation must correct, or a protected password that cannot be revealed.
    class InvalidSettingError : public Failure {
    public:
        using Failure::Failure;
    };

    QString dbUser = QStringLiteral("SYSDBA"); // "DbUser": the back-office database account
    QString dbPassword; // "DbPassword"
    QString dbCharset = QStringLiteral("WIN1252"); // "DbCharset": how text in columns without a character set is read
    QString fallbackEmail; // "FallbackEmail": merchant e-mail when the back office has none
    QString fallbackPassword; // "FallbackPassword": merchant password likewise
    QString defaultBaseUrl; // "DefaultBaseUrl": "BaseUrl" when the settings file has none
    QString defaultEmail; // "DefaultEmail": "EmailAut" likewise
    QString defaultPassword; // "DefaultPassword": "PassAut" likewise
    QString merchantDocumentPreset; // "Cpf": preset of the merchant document box
    int connectTimeoutSeconds = 15; // "ConnectTimeout": to reach the platform
    int requestTimeoutSeconds = 120; // "RequestTimeout": for a whole request and its answer
    QString caFile; // "CaFile": extra CA certificates in PEM; a relative path is taken from the program's folder
    // "PermitirHttp": 1 lets an http "BaseUrl" name a host other than loopback (the password then crosses the
    // network in clear); 0 or absent: only https leaves the machine
    bool plainHttpPermitted = false;
    // "Proxy" ("http://proxy.example:3128") and "NoProxy" (hosts reached without it, as curl reads them); an empty
    // "Proxy": no proxy, whatever the environment's proxy variables say
    QString proxy;
    QString noProxy;
    // "MetricsFile": where each cycle's end writes the agent's figures for Prometheus (MetricsFile); a relative
    // path is taken from the program's folder; empty: none
    QString metricsFile;
    // The log's defaults keep 80 MiB in ten files: an idle agent writes about 4.3 MiB a day (about 1 KiB per
    // cycle), so they hold about 18 idle days, and 4 days of 20 000 additions sent a day.
    static constexpr qint64 defaultLogMaxBytes = 8 * 1024 * 1024;
    static constexpr int defaultLogGenerations = 9;
    qint64 logMaxBytes
        = defaultLogMaxBytes; // "LogMaxBytes": size of the log file at which it is renamed and begun anew
    int logGenerations = defaultLogGenerations; // "LogGenerations": renamed log files kept
    // "MaxAditivosEmDuvida": at this many additions in doubt in the database, phase 1 waits for the operator
    int maxAdditionsInDoubt = 3;
    // "Regional": the locale whose forms numbers and dates take ("pt_BR"); absent or empty, the system's
    RegionalSettings regional = RegionalSettings::fromSystem();
    // "Console": the address (host:port) the operator's console listens on; empty: no console
    QString consoleAddress = QStringLiteral("127.0.0.1:8731");
    // "ConsoleCertFile", "ConsoleKeyFile": the console's certificate and private key in PEM; with both the
    // console speaks HTTPS only. Relative paths are taken from the program's folder.
    QString consoleCertFile;
    QString consoleKeyFile;
    // "MailServer": the SMTP server of the mails to the operator (smtp://host[:port], STARTTLS required, or
    // smtps://host[:port]); empty: no mail
    QString mailServer;
    QString mailFrom; // "MailFrom": the sender's address
    QStringList mailTo; // "MailTo": the addresses mailed, separated by "," or ";"
    QString mailUser; // "MailUser": the SMTP account, when the server asks for one
    QString mailPassword; // "MailPassword"

    // The credentials folder that systemd gave the service, if any; "PassAut" is looked up there too.
    ServiceCredentials credentials;
    // Where each of the three passwords came from ("DbPassword" -> "credencial do systemd ..."), for --check;
    // never the value.
    QMap<QString, QString> passwordSources;

    static constexpr int maxTimeoutSeconds = 86400;
    static constexpr qint64 maxLogBytes = qint64(1) << 40;
    static constexpr int maxLogGenerations = 100;
    static constexpr int maxAdditionsInDoubtLimit = 1000;

    static QString fileName() { return QStringLiteral("Veltrano.install.ini"); }
    static QString sectionName() { return QStringLiteral("Instalacao"); }

    // Reads the installation file of the program's folder (a missing file gives the defaults; nothing is created)
    // and the environment's overrides. Throws InvalidSettingError for a time-out that is not a whole number of
    // seconds from 1 to maxTimeoutSeconds, a log size that is not a whole number of bytes from 1 to maxLogBytes,
    // a number of log generations that is not a whole number from 0 to maxLogGenerations, a "PermitirHttp" other
    // than 0 or 1, a "Regional" that
    // names no locale, for a protected password that cannot be revealed and for a credential that cannot be read.
    static InstallationSettings load(const QString &programFolder, const ProtectedPassword &passwords,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
};

} // namespace veltrano
