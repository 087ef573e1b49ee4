#include "app/log/SecretScrubber.h"

#include "app/settings/InstallationSettings.h"

#include <QRegularExpression>

#include <algorithm>
#include <string_view>

namespace veltrano {

namespace {

// Tokens are long; a short value after "token" is more likely a word or a number, which must not vanish from
// every later record.
constexpr qsizetype minimumLearnedLength = 8;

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
                  R"re("(access_token|refresh_token|id_token|token|password|authorization)"\s*+:\s*+"((?:[^"\\]++|\\.)*+)")re"),
              options),
            2, true },
        // Form bodies and query strings: access_token=value&...
        { QRegularExpression(
              QStringLiteral(R"re((?<![\w%])(access_token|refresh_token|id_token|token|password)=([^&\s"]++))re"),
              options),
            2, true },
        { QRegularExpression(QStringLiteral(R"re(\bBearer\s++([A-Za-z0-9\-._~+/]++=*+))re"), options), 1, true },
        // A header line: everything up to the end of the line (or of the quoted text it stands in).
        { QRegularExpression(QStringLiteral(R"re(\bAuthorization\s*+:\s*+([^\r\n"]++))re"), options), 1, false },
    };
    return list;
}

// A character as the patterns' matching without regard to case compares it: ASCII letters in lower case, and
// the other characters that match an ASCII letter of a keyword that way (KELVIN SIGN "k", LONG S "s", the dotted
// and the dotless I) as that letter.
char16_t keywordFold(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return char16_t(c + (u'a' - u'A'));
    switch (c) {
    case u'\u212a':
        return u'k';
    case u'\u017f':
        return u's';
    case u'\u0130':
    case u'\u0131':
        return u'i';
    default:
        return c;
    }
}

// Whether the text holds a word every pattern needs ("token", "password", "authorization" or "bearer", in any
// case): most records hold none, and are not searched.
bool mayHoldKeyword(QStringView text)
{
    static constexpr std::u16string_view keywords[] = { u"token", u"password", u"authorization", u"bearer" };
    const qsizetype size = text.size();
    for (qsizetype at = 0; at < size; ++at) {
        const char16_t first = keywordFold(text[at].unicode());
        if (first != u't' && first != u'p' && first != u'a' && first != u'b')
            continue;
        for (const std::u16string_view keyword : keywords) {
            if (first != keyword.front() || at + qsizetype(keyword.size()) > size)
                continue;
            size_t matched = 1;
            while (matched < keyword.size() && keywordFold(text[at + qsizetype(matched)].unicode()) == keyword[matched])
                ++matched;
            if (matched == keyword.size())
                return true;
        }
    }
    return false;
}

bool patternsUsable()
{
    static const bool usable = std::all_of(
        patterns().begin(), patterns().end(), [](const Pattern &pattern) { return pattern.expression.isValid(); });
    return usable;
}

} // namespace

void SecretScrubber::setSecret(const QString &name, const QString &value)
{
    std::lock_guard lock(m_mutex);
    if (value.trimmed().isEmpty())
        m_secrets.remove(name);
    else
        m_secrets.insert(name, value);
    m_echoes.reset();
}

void SecretScrubber::setInstallationSecrets(const InstallationSettings &installation)
{
    setSecret(QStringLiteral("DbPassword"), installation.dbPassword);
    setSecret(QStringLiteral("FallbackPassword"), installation.fallbackPassword);
    setSecret(QStringLiteral("DefaultPassword"), installation.defaultPassword);
    setSecret(QStringLiteral("MailPassword"), installation.mailPassword);
}

void SecretScrubber::keepToken(const QString &token, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_receivedTokens.begin(); it != m_receivedTokens.end();) {
        if (now - it.value() > tokenLifetime)
            it = m_receivedTokens.erase(it);
        else
            ++it;
    }
    if (!token.isEmpty())
        m_receivedTokens.insert(token, now);
    m_echoes.reset();
}

void SecretScrubber::learnToken(const QString &token)
{
    if (token.size() < minimumLearnedLength || token == mask() || m_receivedTokens.contains(token)
        || m_learnedSet.contains(token))
        return;
    m_learnedTokens.append(token);
    m_learnedSet.insert(token);
    if (m_learnedTokens.size() > learnedTokensKept)
        m_learnedSet.remove(m_learnedTokens.takeFirst());
    m_echoes.reset();
}

const SecretEchoes &SecretScrubber::echoes()
{
    if (!m_echoes)
        m_echoes.emplace(m_secrets.values() + m_receivedTokens.keys() + m_learnedTokens);
    return *m_echoes;
}

QString SecretScrubber::scrub(const QString &text)
{
    std::lock_guard lock(m_mutex);
    // A record that cannot be searched for secrets is not written at all, rather than written as it is.
    if (!patternsUsable())
        return QStringLiteral("[registro omitido: o filtro de segredos não pôde ser aplicado]");
    QString result = text;

    static const std::vector<Pattern> none;
    for (const Pattern &pattern : mayHoldKeyword(text) ? patterns() : none) {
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

    return echoes().masked(result, mask());
}

} // namespace veltrano
