#include "app/log/SecretScrubber.h"

#include "app/settings/InstallationSettings.h"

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

bool isHexDigitFor(QChar c, uint nibble)
{
    const int value = c.isDigit()  ? c.unicode() - '0'
        : (c >= u'a' && c <= u'f') ? c.unicode() - 'a' + 10
        : (c >= u'A' && c <= u'F') ? c.unicode() - 'A' + 10
                                   : -1;
    return value == int(nibble);
}

// Whether `digits` hexadecimal digits of `value` (either case) stand at `at`.
bool hexAt(QStringView text, qsizetype at, uint value, int digits)
{
    if (at + digits > text.size())
        return false;
    for (int i = 0; i < digits; ++i) {
        if (!isHexDigitFor(text[at + i], (value >> (4 * (digits - 1 - i))) & 0xf))
            return false;
    }
    return true;
}

qsizetype backslashesAt(QStringView text, qsizetype at)
{
    qsizetype n = 0;
    while (at + n < text.size() && text[at + n] == u'\\')
        ++n;
    return n;
}

// Every place where one character of a secret can end when it starts at `at`, in each way a peer may echo it:
// as it is; escaped in a JSON string ("\u00eb" in either case, the short escapes, "\/"), also in a JSON string
// inside a JSON string (more backslashes); percent-encoded as UTF-8 or as one Latin-1 byte (as the program sends
// it), in either case; a blank as "+". Plain comparisons, no pattern: nothing here can fail to build, whatever the
// secret's length.
void characterEnds(QStringView text, qsizetype at, QStringView character, QList<qsizetype> &ends)
{
    const auto add = [&](qsizetype end) {
        if (!ends.contains(end))
            ends.append(end);
    };
    if (text.sliced(at).startsWith(character))
        add(at + character.size());

    const char32_t codePoint
        = character.size() == 2 ? QChar::surrogateToUcs4(character[0], character[1]) : char32_t(character[0].unicode());
    // "\u" escapes, one per UTF-16 unit, each behind one or more backslashes.
    {
        qsizetype pos = at;
        bool whole = true;
        for (const QChar unit : character) {
            const qsizetype slashes = backslashesAt(text, pos);
            if (slashes == 0 || pos + slashes >= text.size() || text[pos + slashes] != u'u'
                || !hexAt(text, pos + slashes + 1, unit.unicode(), 4)) {
                whole = false;
                break;
            }
            pos += slashes + 1 + 4;
        }
        if (whole)
            add(pos);
    }
    const std::pair<char32_t, char16_t> shortEscapes[] = { { U'"', u'"' }, { U'\\', u'\\' }, { U'/', u'/' },
        { U'\b', u'b' }, { U'\f', u'f' }, { U'\n', u'n' }, { U'\r', u'r' }, { U'\t', u't' } };
    for (const auto &[escaped, letter] : shortEscapes) {
        if (codePoint != escaped)
            continue;
        const qsizetype slashes = backslashesAt(text, at);
        if (letter == u'\\') {
            for (qsizetype n = 1; n <= slashes; ++n) // a backslash, escaped once or more
                add(at + n);
        } else if (slashes > 0 && at + slashes < text.size() && text[at + slashes] == letter) {
            add(at + slashes + 1);
        }
    }
    {
        qsizetype pos = at;
        bool whole = true;
        for (const char byte : character.toUtf8()) {
            if (pos >= text.size() || text[pos] != u'%' || !hexAt(text, pos + 1, uchar(byte), 2)) {
                whole = false;
                break;
            }
            pos += 3;
        }
        if (whole)
            add(pos);
    }
    if (codePoint > 0x7f && codePoint <= 0xff && at < text.size() && text[at] == u'%'
        && hexAt(text, at + 1, uint(codePoint), 2))
        add(at + 3);
    if (codePoint == U' ' && at < text.size() && text[at] == u'+')
        add(at + 1);
}

// Where the longest echo of the secret that starts at `at` ends, or -1. Every way of every character is followed
// at once (a set of places, not a search that backtracks), so the cost grows with the secret's length, never
// faster.
qsizetype secretEnd(QStringView text, qsizetype at, QStringView secret)
{
    // Every way a character is echoed starts with the character itself, a backslash, "%" or "+".
    const QChar first = text[at];
    if (first != secret[0] && first != u'\\' && first != u'%' && first != u'+')
        return -1;
    QList<qsizetype> places { at };
    QList<qsizetype> next;
    for (qsizetype i = 0; i < secret.size() && !places.isEmpty();) {
        const qsizetype width
            = secret[i].isHighSurrogate() && i + 1 < secret.size() && secret[i + 1].isLowSurrogate() ? 2 : 1;
        next.clear();
        for (const qsizetype place : std::as_const(places))
            characterEnds(text, place, secret.sliced(i, width), next);
        std::swap(places, next);
        i += width;
    }
    if (places.isEmpty())
        return -1;
    return *std::max_element(places.begin(), places.end());
}

// The text with every echo of every secret replaced by the mask, taken from left to right, the longest echo
// first where several start at one place.
QString maskSecrets(const QString &text, const QStringList &secrets, const QString &mask)
{
    QString result;
    qsizetype copiedUpTo = 0;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = -1;
        for (const QString &secret : secrets)
            end = std::max(end, secretEnd(text, at, secret));
        if (end > at) {
            result += QStringView(text).sliced(copiedUpTo, at - copiedUpTo);
            result += mask;
            copiedUpTo = at = end;
        } else {
            ++at;
        }
    }
    if (copiedUpTo == 0)
        return text;
    result += QStringView(text).sliced(copiedUpTo);
    return result;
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
    setSecret(QStringLiteral("MailPassword"), installation.mailPassword);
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
        // A record that cannot be searched for secrets is not written at all, rather than written as it is.
        if (!pattern.expression.isValid())
            return QStringLiteral("[registro omitido: o filtro de segredos não pôde ser aplicado]");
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

    QStringList known = m_secrets.values() + m_learnedTokens;
    known.removeAll(QString());
    result = maskSecrets(result, known, mask());
    return result;
}

} // namespace veltrano
