#include "app/SecretScrubber.h"

#include "api/FormEncoding.h"
#include "app/InstallationSettings.h"

#include <QRegularExpression>

#include <algorithm>

namespace veltrano {

namespace {

// Tokens are long; a short value after "token" is more likely a word or a number, which must not vanish from
// every later record.
constexpr qsizetype minimumLearnedLength = 8;
constexpr qsizetype learnedTokensKept = 16;

struct Pattern {
    QRegularExpression expression;
    int valueGroup;
    bool learn; // the value is a token to take out of later text too
};

const std::vector<Pattern> &patterns()
{
    const auto options = QRegularExpression::CaseInsensitiveOption;
    static const std::vector<Pattern> list {
        // JSON: "access_token": "value" (the value may hold escaped quotes).
        { QRegularExpression(
              QStringLiteral(
                  R"re("(access_token|refresh_token|id_token|token|password|authorization)"\s*:\s*"((?:[^"\\]|\\.)*)")re"),
              options),
            2, true },
        // Form bodies and query strings: access_token=value&...
        { QRegularExpression(
              QStringLiteral(R"re((?<![\w%])(access_token|refresh_token|id_token|token|password)=([^&\s"]+))re"),
              options),
            2, true },
        { QRegularExpression(QStringLiteral(R"re(\bBearer\s+([A-Za-z0-9\-._~+/]+=*))re"), options), 1, true },
        // A header line: everything up to the end of the line (or of the quoted text it stands in).
        { QRegularExpression(QStringLiteral(R"re(\bAuthorization\s*:\s*([^\r\n"]+))re"), options), 1, false },
    };
    return list;
}

QString jsonEscaped(const QString &value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return escaped;
}

// The forms a secret takes in the text the program handles: as it is, in a form body, inside a JSON string.
QStringList variantsOf(const QString &secret)
{
    QStringList variants { secret, QString::fromLatin1(encodeFormComponent(secret)), jsonEscaped(secret) };
    QString slashEscaped = jsonEscaped(secret);
    slashEscaped.replace(QLatin1Char('/'), QLatin1String("\\/"));
    variants << slashEscaped;
    variants.removeDuplicates();
    return variants;
}

} // namespace

void SecretScrubber::setSecret(const QString &name, const QString &value)
{
    std::lock_guard lock(m_mutex);
    if (value.trimmed().isEmpty())
        m_secrets.remove(name);
    else
        m_secrets.insert(name, value);
}

void SecretScrubber::setInstallationSecrets(const InstallationSettings &installation)
{
    setSecret(QStringLiteral("DbPassword"), installation.dbPassword);
    setSecret(QStringLiteral("FallbackPassword"), installation.fallbackPassword);
    setSecret(QStringLiteral("DefaultPassword"), installation.defaultPassword);
}

void SecretScrubber::learnToken(const QString &token)
{
    if (token.size() < minimumLearnedLength || token == mask() || m_learnedTokens.contains(token))
        return;
    m_learnedTokens.append(token);
    while (m_learnedTokens.size() > learnedTokensKept)
        m_learnedTokens.removeFirst();
}

QString SecretScrubber::scrub(const QString &text)
{
    std::lock_guard lock(m_mutex);
    QString result = text;

    for (const Pattern &pattern : patterns()) {
        QString rebuilt;
        qsizetype copiedUpTo = 0;
        auto matches = pattern.expression.globalMatch(result);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const qsizetype start = match.capturedStart(pattern.valueGroup);
            if (start < 0)
                continue;
            if (pattern.learn)
                learnToken(match.captured(pattern.valueGroup));
            rebuilt += QStringView(result).sliced(copiedUpTo, start - copiedUpTo);
            rebuilt += mask();
            copiedUpTo = match.capturedEnd(pattern.valueGroup);
        }
        if (copiedUpTo > 0) {
            rebuilt += QStringView(result).sliced(copiedUpTo);
            result = rebuilt;
        }
    }

    QStringList known;
    for (const QString &secret : std::as_const(m_secrets))
        known << variantsOf(secret);
    for (const QString &token : std::as_const(m_learnedTokens))
        known << variantsOf(token);
    // The longest first, so that a secret holding another is taken out whole.
    std::sort(known.begin(), known.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &secret : std::as_const(known))
        if (!secret.isEmpty())
            result.replace(secret, mask());
    return result;
}

} // namespace veltrano
