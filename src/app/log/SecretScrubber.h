#pragma once

#include "app/log/SecretEchoes.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <mutex>
#include <optional>

namespace veltrano {

struct InstallationSettings;

// Takes secrets out of text before it is written where others can read it (the persistent log, the journal,
// stdout and stderr of the program without a window). Each secret is replaced by "***":
// - the secrets the program holds, by name ("PassAut", "DbPassword", "FallbackPassword", "DefaultPassword",
//   "MailPassword"), as they are and in every form a peer may echo them in (SecretEchoes);
// - every bearer token the program received (keepToken: the session's token from each login), in the same
//   forms, wherever it shows, also with no keyword beside it, until tokenLifetime after it was last received;
// - bearer tokens and the values of the members and fields "access_token", "refresh_token", "id_token", "token",
//   "password" and "Authorization" (JSON, form bodies, header lines) wherever they show; a token seen this way
//   is remembered too (the most recent learnedTokensKept of them), so it is taken out of later text where it
//   stands alone.
// Masking costs time linear in the text's length, whatever the text and however many tokens are held.
// Safe to call from several threads.
class SecretScrubber {
public:
    using Clock = std::chrono::steady_clock;

    static QString mask() { return QStringLiteral("***"); }

    // How long a token of the program's own is kept after it was last received. The platform's tokens are
    // good for far less; an echo of one after a day would be of a token long dead.
    static constexpr std::chrono::hours tokenLifetime { 24 };
    // Tokens merely seen in text (a peer may show any number of them) are kept up to this many.
    static constexpr qsizetype learnedTokensKept = 4096;

    // Sets (or, with an empty value, forgets) the secret held under a name.
    void setSecret(const QString &name, const QString &value);
    // "DbPassword", "FallbackPassword", "DefaultPassword" and "MailPassword".
    void setInstallationSecrets(const InstallationSettings &installation);
    // A bearer token the program received; `now` is for tests.
    void keepToken(const QString &token, Clock::time_point now = Clock::now());

    QString scrub(const QString &text);

private:
    void learnToken(const QString &token);
    const SecretEchoes &echoes();

    mutable std::mutex m_mutex;
    QHash<QString, QString> m_secrets; // by name
    QHash<QString, Clock::time_point> m_receivedTokens; // when each was last received
    QStringList m_learnedTokens; // the most recent last
    QSet<QString> m_learnedSet; // the same, to look one up
    std::optional<SecretEchoes> m_echoes; // of all the above; made again after a change
};

} // namespace veltrano
