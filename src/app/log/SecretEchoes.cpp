#include "app/log/SecretEchoes.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <unordered_set>

namespace veltrano {

namespace {

// A backslash escaped once or more, one level of JSON string each: 2, 4, 8... backslashes. Deeper than this no
// peer nests its texts.
constexpr int deepestBackslashWidth = 1024;

// Runs of backslashes shorter than this are counted where they stand; longer ones are found once per text.
constexpr qsizetype shortRun = 32;

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The value of `digits` hexadecimal digits (either case) at `at`, or -1.
int hexAt(QStringView text, qsizetype at, int digits)
{
    if (at + digits > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = hexDigit(text[at + i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// A "%XX" at `at`: its byte, or -1.
int percentByteAt(QStringView text, qsizetype at)
{
    if (at >= text.size() || text[at] != u'%')
        return -1;
    return hexAt(text, at + 1, 2);
}

char16_t shortEscape(QChar letter)
{
    switch (letter.unicode()) {
    case u'"':
        return u'"';
    case u'/':
        return u'/';
    case u'b':
        return u'\b';
    case u'f':
        return u'\f';
    case u'n':
        return u'\n';
    case u'r':
        return u'\r';
    case u't':
        return u'\t';
    default:
        return 0;
    }
}

// One way a character may be echoed at a place: the UTF-16 units it stands for, and where it ends.
struct Echo {
    char16_t units[2];
    int count;
    qsizetype end;
};

// A place of the walk: where in the text, which secrets still match (their common beginning is `depth` units
// long), and the width a backslash of the secret was echoed with so far (0: none yet; one echo nests one way).
struct Place {
    qsizetype position;
    qsizetype low;
    qsizetype high;
    qsizetype depth;
    int backslashWidth;
};

struct PlaceKey {
    qsizetype position;
    qsizetype low;
    qsizetype depth;
    int backslashWidth;
    bool operator==(const PlaceKey &) const = default;
};

struct PlaceKeyHash {
    size_t operator()(const PlaceKey &k) const
    {
        size_t h = std::hash<qsizetype>()(k.position);
        h = h * 1000003u ^ std::hash<qsizetype>()(k.low);
        h = h * 1000003u ^ std::hash<qsizetype>()(k.depth);
        return h * 31u ^ size_t(k.backslashWidth);
    }
};

} // namespace

// Reads the echoes of characters in one text; a run of backslashes is measured once, however often it is asked.
class SecretEchoes::Reader {
public:
    explicit Reader(QStringView text)
        : m_text(text)
    {
        for (qsizetype at = 0; at < text.size();) {
            if (text[at] != u'\\') {
                ++at;
                continue;
            }
            qsizetype end = at;
            while (end < text.size() && text[end] == u'\\')
                ++end;
            if (end - at >= shortRun)
                m_longRuns.emplace_back(at, end);
            at = end;
        }
    }

    QStringView text() const { return m_text; }

    // How many backslashes stand from `at` on.
    qsizetype backslashesAt(qsizetype at) const
    {
        // The walks ask of the same few long runs many times in a row.
        for (const size_t i : m_recentRuns) {
            if (i < m_longRuns.size() && m_longRuns[i].first <= at && at < m_longRuns[i].second)
                return m_longRuns[i].second - at;
        }
        qsizetype n = 0;
        while (n < shortRun && at + n < m_text.size() && m_text[at + n] == u'\\')
            ++n;
        if (n < shortRun)
            return n;
        const auto run = std::upper_bound(m_longRuns.begin(), m_longRuns.end(), at,
            [](qsizetype position, const std::pair<qsizetype, qsizetype> &r) { return position < r.first; });
        m_recentRuns[m_nextRecent++ % std::size(m_recentRuns)] = size_t(std::prev(run) - m_longRuns.begin());
        return std::prev(run)->second - at;
    }

    // Every way a character may be echoed at `at`, but for a backslash of a secret (backslashWidths).
    void echoesAt(qsizetype at, std::vector<Echo> &echoes) const
    {
        echoes.clear();
        if (at >= m_text.size())
            return;
        const QChar c = m_text[at];
        if (c != u'\\')
            echoes.push_back({ { c.unicode(), 0 }, 1, at + 1 });
        if (c == u'+')
            echoes.push_back({ { u' ', 0 }, 1, at + 1 });
        if (c == u'%')
            percentEchoes(at, echoes);
        if (c != u'\\')
            return;
        const qsizetype slashes = backslashesAt(at);
        const qsizetype after = at + slashes;
        if (after < m_text.size()) {
            if (m_text[after] == u'u') {
                if (const int unit = hexAt(m_text, after + 1, 4); unit >= 0)
                    echoes.push_back({ { char16_t(unit), 0 }, 1, after + 5 });
            } else if (const char16_t unit = shortEscape(m_text[after])) {
                echoes.push_back({ { unit, 0 }, 1, after + 1 });
            }
        }
    }

    // The widths a backslash of a secret may be echoed with at `at` (1 as it is, 2, 4... escaped), for a walk whose
    // backslashes were echoed `width` wide so far (0: none yet).
    void backslashWidths(qsizetype at, int width, std::vector<int> &widths) const
    {
        widths.clear();
        const qsizetype slashes = at < m_text.size() && m_text[at] == u'\\' ? backslashesAt(at) : 0;
        for (int w = 1; w <= deepestBackslashWidth && w <= slashes; w *= 2) {
            if (width == 0 || width == w)
                widths.push_back(w);
        }
    }

private:
    // "%XX" as one Latin-1 byte, and "%XX%XX..." as the UTF-8 of one character.
    void percentEchoes(qsizetype at, std::vector<Echo> &echoes) const
    {
        const int first = percentByteAt(m_text, at);
        if (first < 0)
            return;
        echoes.push_back({ { char16_t(first), 0 }, 1, at + 3 });
        const int length = first >= 0xf0 ? 4 : first >= 0xe0 ? 3 : first >= 0xc2 ? 2 : 0;
        if (length == 0 || first > 0xf4)
            return;
        char32_t codePoint = char32_t(first & (0x3f >> (length - 1)));
        for (int i = 1; i < length; ++i) {
            const int next = percentByteAt(m_text, at + 3 * i);
            if (next < 0x80 || next > 0xbf)
                return;
            codePoint = (codePoint << 6) | char32_t(next & 0x3f);
        }
        const qsizetype end = at + 3 * length;
        if (codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return;
        if (QChar::requiresSurrogates(codePoint))
            echoes.push_back({ { QChar::highSurrogate(codePoint), QChar::lowSurrogate(codePoint) }, 2, end });
        else
            echoes.push_back({ { char16_t(codePoint), 0 }, 1, end });
    }

    QStringView m_text;
    std::vector<std::pair<qsizetype, qsizetype>> m_longRuns; // [begin, end), in order
    mutable size_t m_recentRuns[8] = { SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX };
    mutable size_t m_nextRecent = 0;
};

SecretEchoes::SecretEchoes(QStringList secrets)
{
    secrets.removeAll(QString());
    m_secrets.assign(secrets.begin(), secrets.end());
    std::sort(m_secrets.begin(), m_secrets.end());
    m_secrets.erase(std::unique(m_secrets.begin(), m_secrets.end()), m_secrets.end());
    m_startUnits.assign(0x10000, false);
    for (const QString &secret : m_secrets)
        m_startUnits[secret.front().unicode()] = true;
    for (const char16_t escape : { u'\\', u'%', u'+' })
        m_startUnits[escape] = true;
}

namespace {

// The secrets of [low, high) (sharing their first `depth` units) whose next unit is `unit`; an empty range when
// none.
std::pair<qsizetype, qsizetype> narrowed(
    const std::vector<QString> &secrets, qsizetype low, qsizetype high, qsizetype depth, char16_t unit)
{
    // The one secret that ends here, if any, sorts first.
    if (low < high && secrets[size_t(low)].size() == depth)
        ++low;
    const auto begin = secrets.begin() + low;
    const auto end = secrets.begin() + high;
    const auto from
        = std::lower_bound(begin, end, unit, [depth](const QString &s, char16_t u) { return s[depth].unicode() < u; });
    const auto to
        = std::upper_bound(from, end, unit, [depth](char16_t u, const QString &s) { return u < s[depth].unicode(); });
    return { qsizetype(from - secrets.begin()), qsizetype(to - secrets.begin()) };
}

struct Walk {
    std::vector<Place> pending;
    std::vector<Place> next;
    bool forked = false;
    std::vector<Echo> echoes;
    std::vector<int> widths;
    std::unordered_set<PlaceKey, PlaceKeyHash> seen;
};

qsizetype longestEcho(const std::vector<QString> &secrets, const auto &reader, qsizetype at, Walk &walk)
{
    qsizetype longest = -1;
    walk.pending.clear();
    walk.forked = false;
    // Clearing a table costs its size: a large one left by an earlier walk is let go instead.
    if (walk.seen.size() > 64)
        walk.seen = {};
    else if (!walk.seen.empty())
        walk.seen.clear();
    walk.pending.push_back({ at, 0, qsizetype(secrets.size()), 0, 0 });
    while (!walk.pending.empty()) {
        const Place place = walk.pending.back();
        walk.pending.pop_back();
        if (place.depth > 0 && secrets[size_t(place.low)].size() == place.depth)
            longest = std::max(longest, place.position);
        reader.echoesAt(place.position, walk.echoes);
        walk.next.clear();
        if (const auto [low, high] = narrowed(secrets, place.low, place.high, place.depth, u'\\'); low < high) {
            reader.backslashWidths(place.position, place.backslashWidth, walk.widths);
            for (const int width : walk.widths)
                walk.next.push_back({ place.position + width, low, high, place.depth + 1, width });
        }
        for (const Echo &echo : walk.echoes) {
            qsizetype low = place.low;
            qsizetype high = place.high;
            qsizetype depth = place.depth;
            for (int i = 0; i < echo.count && low < high; ++i) {
                std::tie(low, high) = narrowed(secrets, low, high, depth, echo.units[i]);
                ++depth;
            }
            if (low < high)
                walk.next.push_back({ echo.end, low, high, depth, place.backslashWidth });
        }
        // A walk that never forked reaches no place twice; once it has, a place reached twice goes on the same way
        // from there and is walked once.
        walk.forked = walk.forked || walk.next.size() > 1 || !walk.pending.empty();
        for (const Place &next : walk.next) {
            if (!walk.forked || walk.seen.insert({ next.position, next.low, next.depth, next.backslashWidth }).second)
                walk.pending.push_back(next);
        }
    }
    return longest;
}

} // namespace

qsizetype SecretEchoes::echoEnd(QStringView text, qsizetype at) const
{
    if (m_secrets.empty())
        return -1;
    const Reader reader(text);
    Walk walk;
    return longestEcho(m_secrets, reader, at, walk);
}

QString SecretEchoes::masked(const QString &text, const QString &mask) const
{
    if (m_secrets.empty())
        return text;
    std::optional<Reader> reader; // made at the first place that may start an echo
    Walk walk;
    QString result;
    qsizetype copiedUpTo = 0;
    for (qsizetype at = 0; at < text.size();) {
        if (!mayStartAnEcho(text[at])) {
            ++at;
            continue;
        }
        if (!reader)
            reader.emplace(text);
        const qsizetype end = longestEcho(m_secrets, *reader, at, walk);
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

} // namespace veltrano
