/*
 * Turns a form body into name and value pairs: decodeForm cuts it at each '&' and at the first '='
 * of a pair, and decodeFormComponent decodes both halves or throws.
 */
#include "util/FormDecoding.h"

#include <stdexcept>

namespace testutil {

QString decodeFormComponent(const QByteArray &encoded)
{
    const auto isUpperHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    QByteArray latin1;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_';
        if (unreserved) {
            latin1 += c;
        } else if (c == '%' && i + 2 < encoded.size() && isUpperHex(encoded[i + 1]) && isUpperHex(encoded[i + 2])) {
            // "%E3" becomes the byte 0xE3, which fromLatin1 reads as one character; a lower-case
            // "%e3" fails the test above and throws.
            latin1 += static_cast<char>(encoded.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            throw std::runtime_error("badly encoded form text: " + encoded.toStdString());
        }
    }
    return QString::fromLatin1(latin1);
}

FormFields decodeForm(const QByteArray &body)
{
    FormFields fields;
    // Splitting an empty array gives one empty pair, which would throw for lacking '='.
    if (body.isEmpty())
        return fields;
    for (const QByteArray &pair : body.split('&')) {
        // A second raw '=' stays in the value and is refused there, so "a=b=c" throws.
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0)
            throw std::runtime_error("form pair without '=': " + pair.toStdString());
        fields.append({ decodeFormComponent(pair.left(equals)), decodeFormComponent(pair.mid(equals + 1)) });
    }
    return fields;
}

} // namespace testutil
