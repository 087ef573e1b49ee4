#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace veltrano {

// The last answer of the platform, replaced whole by every request that gets one.
class RestResponse {
public:
    int statusCode() const { return m_statusCode; }
    // The reason phrase as the server spoke it (the standard phrase when the status line carries none, as in HTTP/2).
    QString statusText() const { return m_statusText; }
    // "HTTP/1.0", "HTTP/1.1", "HTTP/2", ... as in the status line.
    QString httpVersion() const { return m_httpVersion; }
    // Header lines of the final answer, in the order received.
    const QList<QPair<QString, QString>> &headers() const { return m_headers; }
    // The first header of that name (matched without regard to case), or empty.
    QString header(const QString &name) const;
    QString contentType() const { return header(QStringLiteral("Content-Type")); }
    // The body decoded by the charset its Content-Type names (UTF-8 when it names none).
    QString content() const { return m_content; }
    QByteArray rawContent() const { return m_rawContent; }

    void setStatus(const QString &httpVersion, int code, const QString &reason);
    void addHeader(const QString &name, const QString &value) { m_headers.append({ name, value }); }
    void clearHeaders() { m_headers.clear(); }
    // Stores the body and decodes it by the current Content-Type header.
    void setBody(const QByteArray &raw);

private:
    int m_statusCode = 0;
    QString m_statusText;
    QString m_httpVersion;
    QList<QPair<QString, QString>> m_headers;
    QByteArray m_rawContent;
    QString m_content;
};

// The body decoded by the charset named in contentType: UTF-8 when none is named; ISO-8859-1 (and US-ASCII),
// windows-1252; any other name Qt knows; UTF-8 for a name nobody knows.
QString decodeBody(const QByteArray &raw, const QString &contentType);

// "OK", "Not Found", "Service Unavailable", ... for a status code; empty for one without a standard phrase.
QString standardReasonPhrase(int statusCode);

} // namespace veltrano
