#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace veltrano {

struct InstallationSettings;

// Where the mails to the operator go, from the installation's "MailServer", "MailFrom", "MailTo", "MailUser"
// and "MailPassword" (and its "CaFile" and time-outs).
struct MailSettings {
    QString server; // "smtp://host:587" (STARTTLS), "smtps://host:465"; empty: no mail
    QString from;
    QStringList to;
    QString user;
    QString password;
    QString caFile; // extra CA certificates; empty: the system's
    int connectTimeoutSeconds = 15;
    int timeoutSeconds = 60; // the whole exchange

    bool configured() const { return !server.isEmpty(); }
    static MailSettings fromInstallation(const InstallationSettings &installation);
    // What is missing or wrong for mails to go out; nothing when they can (or no server is named).
    std::optional<QString> problem() const;
};

} // namespace veltrano
