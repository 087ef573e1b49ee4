/*
 * Derives the settings for mails to the operator from the installation's and reports the first
 * thing that keeps them from being usable. fromInstallation() copies without judging, so problem()
 * is the step that checks the result.
 */
#include "app/settings/MailSettings.h"

#include "app/settings/InstallationSettings.h"

#include <QUrl>

#include <algorithm>

namespace veltrano {

MailSettings MailSettings::fromInstallation(const InstallationSettings &installation)
{
    MailSettings settings;
    settings.server = installation.mailServer;
    settings.from = installation.mailFrom;
    settings.to = installation.mailTo;
    settings.user = installation.mailUser;
    settings.password = installation.mailPassword;
    settings.caFile = installation.caFile;
    settings.connectTimeoutSeconds = installation.connectTimeoutSeconds;
    // Caps the whole exchange at 60 seconds: the default request time-out of 120 becomes 60, while
    // 30 stays 30.
    settings.timeoutSeconds = std::min(installation.requestTimeoutSeconds, 60);
    return settings;
}

std::optional<QString> MailSettings::problem() const
{
    if (!configured())
        return std::nullopt;
    const QUrl url(server);
    if (!url.isValid() || (url.scheme() != QLatin1String("smtp") && url.scheme() != QLatin1String("smtps"))
        || url.host().isEmpty())
        return QStringLiteral("\"MailServer=%1\" não é um endereço smtp://servidor:porta (com STARTTLS) nem "
                              "smtps://servidor:porta")
            .arg(server);
    if (from.isEmpty())
        return QStringLiteral("\"MailFrom\" está vazio: indique o endereço do remetente dos e-mails");
    if (to.isEmpty())
        return QStringLiteral("\"MailTo\" está vazio: indique para quem vão os e-mails (vários separados por vírgula)");
    // An empty user or password is not reported, since a server may ask for no account.
    return std::nullopt;
}

} // namespace veltrano
