/*
 * Reads form bodies and cookie headers by splitting at the separators first and, for forms,
 * decoding each piece after, so an encoded "&" or "=" stays part of its value. Malformed input
 * raises no error: it is kept as text or left out.
 */
#include "console/ConsoleRequest.h"

namespace veltrano::ConsoleRequest {

namespace {

// -1 marks a character that is no hex digit; decoded() tests for it before using the value.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Collects bytes and converts to text at the end, because one character may take several escapes:
// "%C3%A7" is a single "ç".
QString decoded(const QByteArray &part)
{
    QByteArray bytes;
    bytes.reserve(part.size());
    for (qsizetype i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < part.size() && hexValue(part[i + 1]) >= 0 && hexValue(part[i + 2]) >= 0) {
            // "%41" gives 4 × 16 + 1 = 65, "A". An incomplete or wrong escape, as in "100%" or
            // "%G1", does not get here and stays as written.
            bytes += char(hexValue(part[i + 1]) * 16 + hexValue(part[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return QString::fromUtf8(bytes);
}

} // namespace

QHash<QString, QString> formFields(const QByteArray &body)
{
    QHash<QString, QString> fields;
    for (const QByteArray &pair : body.split('&')) {
        // Counts distinct names; once the limit is reached, the rest of the body is ignored.
        if (fields.size() >= maxFields)
            break;
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        const QString name = decoded(equals < 0 ? pair : pair.first(equals));
        if (!fields.contains(name))
            fields.insert(name, equals < 0 ? QString() : decoded(pair.sliced(equals + 1)));
    }
    return fields;
}

QString cookie(const QByteArray &header, const QByteArray &name)
{
    for (const QByteArray &untrimmed : header.split(';')) {
        const QByteArray part = untrimmed.trimmed();
        const qsizetype equals = part.indexOf('=');
        // Splits at the first "=", so a value may contain more of them; a part without a name is
        // skipped.
        if (equals > 0 && part.first(equals).trimmed() == name)
            return QString::fromLatin1(part.sliced(equals + 1).trimmed());
    }
    return QString();
}

} // namespace veltrano::ConsoleRequest
