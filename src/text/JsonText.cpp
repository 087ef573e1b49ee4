/*
 * Escapes text for JSON strings in one pass that copies unescaped stretches whole and puts the
 * escapes between them. One predicate decides what needs escaping, for the yes-or-no query and for
 * the loop alike, so the two cannot disagree.
 */
#include "text/JsonText.h"

#include <algorithm>

namespace veltrano {

namespace {

bool needsEscape(char16_t code)
{
    return code < 0x20 || code == u'"' || code == u'\\';
}

} // namespace

bool jsonStringNeedsEscape(QStringView value)
{
    return std::any_of(value.begin(), value.end(), [](QChar c) { return needsEscape(c.unicode()); });
}

void appendJsonStringContent(QString &escaped, const QString &value)
{
    static const char hexDigits[] = "0123456789abcdef";
    const QChar *const characters = value.constData();
    const qsizetype size = value.size();
    qsizetype plainFrom = 0; // characters that need no escape are copied a run at a time
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t code = characters[i].unicode();
        if (!needsEscape(code))
            continue;
        // Copies the run before this character, which is empty when two escapes are adjacent. For
        // a"b the quotation mark is at i = 1: "a" is copied and the next run starts at 2.
        escaped.append(characters + plainFrom, i - plainFrom);
        plainFrom = i + 1;
        switch (code) {
        case u'"':
            escaped += QLatin1String("\\\"");
            break;
        case u'\\':
            escaped += QLatin1String("\\\\");
            break;
        case u'\b':
            escaped += QLatin1String("\\b");
            break;
        case u'\f':
            escaped += QLatin1String("\\f");
            break;
        case u'\n':
            escaped += QLatin1String("\\n");
            break;
        case u'\r':
            escaped += QLatin1String("\\r");
            break;
        case u'\t':
            escaped += QLatin1String("\\t");
            break;
        default:
            escaped += QLatin1String("\\u00");
            escaped += QLatin1Char(hexDigits[code >> 4]);
            escaped += QLatin1Char(hexDigits[code & 0xF]);
        }
    }
    // The run after the last escape, or the whole value when nothing was escaped.
    escaped.append(characters + plainFrom, size - plainFrom);
}

QString jsonStringContent(const QString &value)
{
    QString escaped;
    escaped.reserve(value.size() + 8);
    appendJsonStringContent(escaped, value);
    return escaped;
}

} // namespace veltrano
