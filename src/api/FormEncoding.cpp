/*
 * Builds a form body in three layers: encodeFormBody joins the pairs, encodeFormComponent walks
 * the UTF-16 units of one name or value, and appendByte writes each byte as itself or as an
 * escape. Units up to 0xFF are already their own byte; higher ones pass through closestLatin1
 * first, whose result again fits one byte per character. No state is kept between calls.
 */
#include "api/FormEncoding.h"

#include <QStringView>

namespace veltrano {

namespace {

bool isUnreserved(char16_t unit)
{
    // Explicit ASCII ranges, because a general letter test would let accented letters through raw.
    // "&", "=", "%" and "+" fall outside the set, so a value cannot break the pair syntax.
    return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9')
        || unit == u'-' || unit == u'.' || unit == u'_';
}

void appendByte(QByteArray &out, unsigned char byte)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    if (isUnreserved(byte)) {
        out.append(static_cast<char>(byte));
        return;
    }
    // The high four bits pick the first digit, the low four the second: "+" is 0x2B, so 2 and 11
    // give "%2B".
    out.append('%');
    out.append(hexDigits[byte >> 4]);
    out.append(hexDigits[byte & 0x0F]);
}

// Letters that decompose to nothing Latin-1 (strokes, ligatures, dotless i) and their usual plain forms.
struct Replacement {
    char32_t codePoint;
    const char *latin1;
};
constexpr Replacement plainForms[] = {
    { U'Đ', "D" },
    { U'đ', "d" },
    { U'Ħ', "H" },
    { U'ħ', "h" },
    { U'ı', "i" },
    { U'Ł', "L" },
    { U'ł', "l" },
    { U'Œ', "OE" },
    { U'œ', "oe" },
    { U'Ŧ', "T" },
    { U'ŧ', "t" },
    { U'ƀ', "b" },
    { U'Ɨ', "I" },
    { U'ƒ', "f" },
    { U'ȷ', "j" },
    { U'ĸ', "k" },
    { U'Ŋ', "N" },
    { U'ŋ', "n" },
    { U'ſ', "s" },
};

} // namespace

QString closestLatin1(char32_t codePoint)
{
    const QString decomposed = QString::fromUcs4(&codePoint, 1).normalized(QString::NormalizationForm_KD);
    QString plain;
    bool allLatin1 = true;
    for (const char32_t c : QStringView(decomposed).toUcs4()) {
        const QChar::Category category = QChar::category(c);
        // Dropping the marks leaves the base letter: U+01FE decomposes to U+00D8 and U+0301, and
        // U+00D8 stays because it is Latin-1.
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing)
            continue;
        if (c > 0xFF) {
            allLatin1 = false;
            break;
        }
        plain.append(QChar(static_cast<char16_t>(c)));
    }
    // The text is empty when the character is itself a combining mark; it then ends as "?".
    if (allLatin1 && !plain.isEmpty())
        return plain;
    for (const auto &replacement : plainForms) {
        if (replacement.codePoint == codePoint)
            return QString::fromLatin1(replacement.latin1);
    }
    return QStringLiteral("?");
}

QByteArray encodeFormComponent(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() * 3);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit <= 0xFF) {
            appendByte(out, static_cast<unsigned char>(unit));
            continue;
        }
        char32_t codePoint = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(unit, text.at(i + 1).unicode());
            // The low half is consumed here; otherwise the next pass would send a second "?" for
            // it.
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            codePoint = U'?'; // a lone surrogate is no character
        }
        const QString plain = codePoint == U'?' ? QStringLiteral("?") : closestLatin1(codePoint);
        for (const QChar c : plain)
            appendByte(out, static_cast<unsigned char>(c.unicode()));
    }
    return out;
}

QByteArray encodeFormBody(const QList<QPair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        // After the first pair the body holds at least "=", so even an empty name and value get
        // their separator.
        if (!body.isEmpty())
            body.append('&');
        body.append(encodeFormComponent(name));
        body.append('=');
        body.append(encodeFormComponent(value));
    }
    return body;
}

} // namespace veltrano
