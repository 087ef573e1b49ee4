#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace veltrano {

// The answer to a request that completed (any status below 500), as the transport received it.
struct PlatformAnswer {
    int statusCode = 0;
    // The reason phrase as the server spoke it (the standard phrase when the status line carries none, as in HTTP/2).
    QString statusText {};
    // "HTTP/1.0", "HTTP/1.1", "HTTP/2", ... as in the status line.
    QString httpVersion {};
    // Header lines of the final answer, in the order received.
    QList<QPair<QString, QString>> headers {};
    // The body decoded by the charset its Content-Type names (UTF-8 when it names none).
    QString content {};
    QByteArray rawContent {};

    // The first header of that name (matched without regard to case), or empty.
    QString header(const QString &name) const;
    QString contentType() const { return header(QStringLiteral("Content-Type")); }
    // "401 Unauthorized", or the code alone when the answer has no reason phrase.
    QString statusWithReason() const;
    // What the answer says, in a line a person can read: an HTML page's title (a gateway's error page), else the
    // body's text; blanks and line breaks collapsed, cut after maxCharacters with "...".
    QString gist(qsizetype maxCharacters) const;
};

// The body decoded by the charset named in contentType: UTF-8 when none is named; ISO-8859-1 (and US-ASCII),
// windows-1252; any other name Qt knows; UTF-8 for a name nobody knows.
QString decodeBody(const QByteArray &raw, const QString &contentType);

// "OK", "Not Found", "Service Unavailable", ... for a status code; empty for one without a standard phrase.
QString standardReasonPhrase(int statusCode);

} // namespace veltrano
