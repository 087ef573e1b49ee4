#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>

namespace veltrano {

struct InstallationSettings;

// Takes secrets out of text before it is written where others can read it (the persistent log, the journal,
// stdout and stderr of the program without a window). Each secret is replaced by "***":
// - the secrets the program holds, by name ("PassAut", "DbPassword", "FallbackPassword", "DefaultPassword",
// "MailPassword"), as
//   they are and in every form a peer may echo them in: escaped in a JSON string ("\u00eb", "\/", the short
//   escapes), in a JSON string inside another (more backslashes), percent-encoded as Latin-1 or UTF-8 in either
//   case ("%EB", "%c3%ab", "+" for a blank), and any mix of these;
// - bearer tokens and the values of the members and fields "access_token", "refresh_token", "id_token", "token",
//   "password" and "Authorization" (JSON, form bodies, header lines) wherever they show; a token seen this way
//   is remembered, so the same token is taken out of later text where it stands alone.
// Safe to call from several threads.
class SecretScrubber {
public:
    static QString mask() { return QStringLiteral("***"); }

    // Sets (or, with an empty value, forgets) the secret held under a name.
    void setSecret(const QString &name, const QString &value);
    // "DbPassword", "FallbackPassword", "DefaultPassword" and "MailPassword".
    void setInstallationSecrets(const InstallationSettings &installation);

    QString scrub(const QString &text);

private:
    void learnToken(const QString &token);

    mutable std::mutex m_mutex;
    QHash<QString, QString> m_secrets; // by name
    QStringList m_learnedTokens; // the most recent last
};

} // namespace veltrano
