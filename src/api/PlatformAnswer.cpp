/*
 * Turns a received answer into text that callers and people can use.
 * RestClient::Transfer::takeAnswer fills the headers first and then calls decodeBody, which gets
 * its charset from charsetOf and yields the content that gist later shortens. Nothing here keeps
 * state or throws an error of its own: a missing header, charset or phrase comes back as an empty
 * string.
 */
#include "api/PlatformAnswer.h"

#include "text/AnsiTextFile.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace veltrano {

QString PlatformAnswer::header(const QString &name) const
{
    for (const auto &[headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    // An absent header and one sent with an empty value look the same to the caller.
    return {};
}

QString PlatformAnswer::statusWithReason() const
{
    return QString::number(statusCode) + (statusText.isEmpty() ? QString() : QLatin1Char(' ') + statusText);
}

QString PlatformAnswer::gist(qsizetype maxCharacters) const
{
    QString text = content;
    // Compiled once, on first use. [^<]* also crosses line breaks, so a title spread over several
    // lines is captured whole.
    static const QRegularExpression title(
        QStringLiteral("<title[^>]*>([^<]*)</title>"), QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch found = title.match(content); found.hasMatch())
        text = found.captured(1);
    text = text.simplified();
    // Measured after the blanks collapse, and the dots come on top of the limit: with
    // maxCharacters 10, a text of 12 gives 10 + 3 = 13 characters.
    if (text.size() > maxCharacters)
        text = text.left(maxCharacters) + QStringLiteral("...");
    return text;
}

namespace {

QString charsetOf(const QString &contentType)
{
    const auto parts = contentType.split(QLatin1Char(';'));
    // Part 0 is the media type itself, so parameters start at 1; an empty contentType splits into
    // one part and skips the loop.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString part = parts.at(i).trimmed();
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        // The test for a missing "=" must come first: left(-1) gives the whole string, so a bare
        // "charset" would otherwise match.
        if (equals < 0 || part.left(equals).trimmed().compare(QLatin1String("charset"), Qt::CaseInsensitive) != 0)
            continue;
        QString value = part.mid(equals + 1).trimmed();
        // The size test keeps a lone quote, which both starts and ends with one, from being taken
        // for a quoted value.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        // Lower case because decodeBody compares exactly: text/html; Charset="UTF-8" gives utf-8.
        return value.toLower();
    }
    return {};
}

} // namespace

QString decodeBody(const QByteArray &raw, const QString &contentType)
{
    const QString charset = charsetOf(contentType);
    if (charset.isEmpty() || charset == QLatin1String("utf-8") || charset == QLatin1String("utf8"))
        return QString::fromUtf8(raw);
    if (charset == QLatin1String("iso-8859-1") || charset == QLatin1String("iso8859-1")
        || charset == QLatin1String("latin1") || charset == QLatin1String("us-ascii")
        || charset == QLatin1String("ascii"))
        return QString::fromLatin1(raw);
    // Kept apart from ISO-8859-1 because the two differ from 0x80 to 0x9F: 0x80 is the euro sign
    // in windows-1252 but a control character there.
    if (charset == QLatin1String("windows-1252") || charset == QLatin1String("cp1252"))
        return fromWindows1252(raw);
    QStringDecoder decoder(charset.toLatin1().constData());
    if (decoder.isValid())
        return decoder.decode(raw);
    // Bytes that are not valid UTF-8 become replacement characters instead of failing the request.
    return QString::fromUtf8(raw);
}

QString standardReasonPhrase(int statusCode)
{
    switch (statusCode) {
    case 200:
        return QStringLiteral("OK");
    case 201:
        return QStringLiteral("Created");
    case 202:
        return QStringLiteral("Accepted");
    case 204:
        return QStringLiteral("No Content");
    case 301:
        return QStringLiteral("Moved Permanently");
    case 302:
        return QStringLiteral("Found");
    case 303:
        return QStringLiteral("See Other");
    case 304:
        return QStringLiteral("Not Modified");
    case 307:
        return QStringLiteral("Temporary Redirect");
    case 308:
        return QStringLiteral("Permanent Redirect");
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 408:
        return QStringLiteral("Request Timeout");
    case 409:
        return QStringLiteral("Conflict");
    case 413:
        return QStringLiteral("Payload Too Large");
    case 415:
        return QStringLiteral("Unsupported Media Type");
    case 422:
        return QStringLiteral("Unprocessable Entity");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 501:
        return QStringLiteral("Not Implemented");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    // RequestPace puts the phrase after the code in its message, but only for 429 and 503, which
    // are both listed above.
    default:
        return {};
    }
}

} // namespace veltrano
