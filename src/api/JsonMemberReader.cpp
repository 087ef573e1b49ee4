#include "api/JsonMemberReader.h"

#include "text/ValueForms.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrano {

namespace {

using Json = nlohmann::json;

// Replacements that Unicode decomposition does not give.
char specialAsciiReplacement(char32_t code)
{
    switch (code) {
    case 0x00C6: // Æ
        return 'A';
    case 0x00D8: // Ø
        return 'O';
    case 0x00E6: // æ
        return 'a';
    case 0x00F8: // ø
        return 'o';
    case 0x00D0: // Ð
    case 0x0110: // Đ
        return 'D';
    case 0x00F0: // ð
    case 0x0111: // đ
        return 'd';
    case 0x0141: // Ł
        return 'L';
    case 0x0142: // ł
        return 'l';
    case 0x0152: // Œ
        return 'O';
    case 0x0153: // œ
        return 'o';
    case 0x0131: // dotless i
        return 'i';
    case 0x00DF: // ß
        return 's';
    case 0x00A1: // ¡
        return '!';
    case 0x00BF: // ¿
        return '?';
    case 0x00D7: // ×
        return 'x';
    case 0x00B7: // middle dot
    case 0x2022: // bullet
    case 0x2026: // ellipsis
        return '.';
    case 0x00AB: // «
    case 0x2039: // ‹
        return '<';
    case 0x00BB: // »
    case 0x203A: // ›
        return '>';
    case 0x2010: // hyphen
    case 0x2011: // non-breaking hyphen
    case 0x2012: // figure dash
    case 0x2013: // en dash
    case 0x2014: // em dash
    case 0x2015: // horizontal bar
    case 0x2212: // minus sign
        return '-';
    // Typographic quotation marks become an apostrophe: a '"' here would end a JSON string early.
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201B:
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x201F:
    case 0x2032:
    case 0x2033:
        return '\'';
    default:
        return 0;
    }
}

bool isSafeReplacement(QChar c)
{
    const char16_t code = c.unicode();
    return code >= 0x20 && code < 0x7F && code != u'"' && code != u'\\';
}

char asciiReplacement(char32_t code)
{
    if (const char special = specialAsciiReplacement(code))
        return special;
    // The compatibility decomposition starts with the base letter: á -> a + U+0301, ﬁ -> f i, U+00A0 -> blank.
    const QString decomposed = QString::fromUcs4(&code, 1).normalized(QString::NormalizationForm_KD);
    if (!decomposed.isEmpty() && isSafeReplacement(decomposed.at(0)))
        return static_cast<char>(decomposed.at(0).unicode());
    return '?';
}

// Walks the SAX events of one document and keeps the text of the last top-level member named memberName.
class MemberTextHandler : public nlohmann::json_sax<Json> {
public:
    MemberTextHandler(const QString &memberName, const RegionalSettings &rs)
        : m_memberName(memberName)
        , m_rs(rs)
    {
    }

    bool isObject() const { return m_isObject; }
    const QString &text() const { return m_text; }

    bool null() override { return scalar(QStringLiteral("null")); }
    bool boolean(bool value) override { return scalar(value ? QStringLiteral("true") : QStringLiteral("false")); }
    bool number_integer(number_integer_t value) override
    {
        // Only negative literals arrive here; the literal is canonical, so its length is the sign plus the digits.
        const QString digits = QString::number(value);
        if (digits.size() >= longLiteralLength)
            return scalar(integerForm(value));
        return scalar(generalNumberForm(static_cast<double>(value), m_rs));
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        const QString digits = QString::number(value);
        if (digits.size() >= longLiteralLength && value <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return scalar(integerForm(static_cast<qint64>(value)));
        return scalar(generalNumberForm(static_cast<double>(value), m_rs));
    }
    bool number_float(number_float_t value, const string_t &literal) override
    {
        // Literals without "." land here when they carry an exponent or exceed 64 bits.
        const bool longWithoutPoint
            = literal.size() >= std::size_t(longLiteralLength) && literal.find('.') == string_t::npos;
        if (longWithoutPoint && std::trunc(value) == value && value >= -9223372036854775808.0
            && value < 9223372036854775808.0)
            return scalar(integerForm(static_cast<qint64>(value)));
        return scalar(generalNumberForm(value, m_rs));
    }
    bool string(string_t &value) override { return scalar(QString::fromStdString(value)); }
    bool binary(binary_t &) override { return false; } // JSON text has no binary values
    bool start_object(std::size_t) override
    {
        if (m_depth == 0)
            m_isObject = true;
        else
            containerValue();
        ++m_depth;
        return true;
    }
    bool end_object() override
    {
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        if (m_depth == 0)
            return false; // a top-level array has no members
        containerValue();
        ++m_depth;
        return true;
    }
    bool end_array() override
    {
        --m_depth;
        return true;
    }
    bool key(string_t &name) override
    {
        if (m_depth == 1)
            m_keyMatches = trimmedText(QString::fromStdString(name)) == m_memberName;
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    static constexpr int longLiteralLength = 12;

    bool scalar(const QString &text)
    {
        if (m_depth == 0)
            return false; // a top-level scalar has no members
        if (m_depth == 1 && m_keyMatches)
            m_text = text;
        m_keyMatches = false;
        return true;
    }
    void containerValue()
    {
        if (m_depth == 1 && m_keyMatches)
            m_text.clear();
        m_keyMatches = false;
    }

    const QString m_memberName;
    const RegionalSettings m_rs;
    int m_depth = 0;
    bool m_isObject = false;
    bool m_keyMatches = false;
    QString m_text;
};

} // namespace

QString reducedToAscii(const QString &text)
{
    // The platform's answers are mostly ASCII already: then the text itself, shared.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; }))
        return text;
    QString ascii;
    ascii.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80) {
            ascii += c;
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ascii += QLatin1Char(asciiReplacement(QChar::surrogateToUcs4(c, text.at(i + 1))));
            ++i;
        } else if (c.isSurrogate()) {
            ascii += QLatin1Char('?');
        } else {
            ascii += QLatin1Char(asciiReplacement(c.unicode()));
        }
    }
    return ascii;
}

QString jsonMemberText(const QString &json, const QString &memberName, const RegionalSettings &rs)
{
    const std::string ascii = reducedToAscii(json).toLatin1().toStdString();
    MemberTextHandler handler(memberName, rs);
    if (!Json::sax_parse(ascii, &handler) || !handler.isObject())
        return QString();
    return handler.text();
}

} // namespace veltrano
