/*
 * Escapes text for the inside of a JSON string; the surrounding quotes are not part of the result.
 */
#include "api/JsonText.h"

namespace veltrano {

QString jsonStringContent(const QString &value)
{
    static const char hexDigits[] = "0123456789abcdef";
    QString escaped;
    escaped.reserve(value.size() + 8);
    for (const QChar c : value) {
        const char16_t code = c.unicode();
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
            if (code < 0x20) {
                escaped += QLatin1String("\\u00");
                escaped += QLatin1Char(hexDigits[code >> 4]);
                escaped += QLatin1Char(hexDigits[code & 0xF]);
            } else {
                // Characters above ASCII stay unescaped, both halves of a surrogate pair in order.
                escaped += c;
            }
        }
    }
    return escaped;
}

} // namespace veltrano
