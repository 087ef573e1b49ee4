#include "app/SecretScrubber.h"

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

// A hexadecimal number as a pattern that takes its letters in either case.
QString hexPattern(uint value, int digits)
{
    QString pattern;
    for (const QChar digit : QString::number(value, 16).rightJustified(digits, u'0')) {
        if (digit.isLetter())
            pattern += QLatin1Char('[') + digit.toLower() + digit.toUpper() + QLatin1Char(']');
        else
            pattern += digit;
    }
    return pattern;
}

// Every way one character of a secret shows in text that a peer sends back: as it is; escaped in a JSON string
// ("\u00eb" in either case, the short escapes, "\/"), also in a JSON string inside a JSON string (more
// backslashes); percent-encoded as one Latin-1 byte (as the program sends it) or as UTF-8, in either case, and a
// blank as "+".
QString characterPattern(const QString &character)
{
    const char32_t codePoint = character.size() == 2 ? QChar::surrogateToUcs4(character.at(0), character.at(1))
                                                     : char32_t(character.at(0).unicode());
    QStringList ways { QRegularExpression::escape(character) };
    QString json;
    for (const QChar unit : character)
        json += QStringLiteral(R"(\\+u)") + hexPattern(unit.unicode(), 4);
    ways << json;
    const std::pair<char32_t, char> shortEscapes[] = { { U'"', '"' }, { U'\\', '\\' }, { U'/', '/' }, { U'\b', 'b' },
        { U'\f', 'f' }, { U'\n', 'n' }, { U'\r', 'r' }, { U'\t', 't' } };
    for (const auto &[escaped, letter] : shortEscapes) {
        if (codePoint == escaped)
            ways << QStringLiteral(R"(\\+)") + (letter == '\\' ? QString() : QString(QLatin1Char(letter)));
    }
    QString utf8;
    for (const char byte : character.toUtf8())
        utf8 += QLatin1Char('%') + hexPattern(uchar(byte), 2);
    ways << utf8;
    if (codePoint > 0x7f && codePoint <= 0xff)
        ways << QLatin1Char('%') + hexPattern(uint(codePoint), 2);
    if (codePoint == U' ')
        ways << QStringLiteral(R"(\+)");
    return QStringLiteral("(?:") + ways.join(QLatin1Char('|')) + QLatin1Char(')');
}

// A secret in any of the forms of characterPattern, character by character.
QString secretPattern(const QString &secret)
{
    QString pattern;
    for (qsizetype i = 0; i < secret.size(); ++i) {
        const bool pair = secret.at(i).isHighSurrogate() && i + 1 < secret.size() && secret.at(i + 1).isLowSurrogate();
        pattern += characterPattern(secret.mid(i, pair ? 2 : 1));
        if (pair)
            ++i;
    }
    return pattern;
}

} // namespace

void SecretScrubber::setSecret(const QString &name, const QString &value)
{
    std::lock_guard lock(m_mutex);
    if (value.trimmed().isEmpty())
        m_secrets.remove(name);
    else
        m_secrets.insert(name, value);
    m_knownPatternStale = true;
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
    m_knownPatternStale = true;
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

    if (m_knownPatternStale) {
        QStringList known = m_secrets.values() + m_learnedTokens;
        known.removeAll(QString());
        // The longest first, so that a secret holding another is taken out whole.
        std::sort(known.begin(), known.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
        QStringList alternatives;
        for (const QString &secret : std::as_const(known))
            alternatives << secretPattern(secret);
        m_knownPattern = QRegularExpression(alternatives.join(QLatin1Char('|')));
        m_knownPattern.optimize();
        m_knownPatternStale = false;
    }
    if (!m_knownPattern.pattern().isEmpty())
        result.replace(m_knownPattern, mask());
    return result;
}

} // namespace veltrano
