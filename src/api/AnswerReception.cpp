/*
 * Gathers one transfer piece by piece into the AnswerReception behind userdata, which both
 * callbacks share. Header lines fill the answer, and a new status line discards the headers and
 * body gathered before it. Past the limit, tooLarge records why the transfer was given up.
 */
#include "api/AnswerReception.h"

#include <QString>

namespace veltrano {

// Returning less than was handed in makes curl give up the transfer (CURLE_WRITE_ERROR).
size_t receiveBody(char *data, size_t size, size_t count, void *userdata)
{
    auto *reception = static_cast<AnswerReception *>(userdata);
    const qint64 bytes = qint64(size * count);
    // Tested before appending, so the body never grows past the limit; exactly the limit still
    // passes.
    if (reception->body.size() + bytes > reception->limit) {
        reception->tooLarge = true;
        return 0;
    }
    reception->body.append(data, static_cast<qsizetype>(bytes));
    return size * count;
}

// Each status line starts an answer (an interim answer may come before the final one).
size_t receiveHeader(char *data, size_t size, size_t count, void *userdata)
{
    auto *reception = static_cast<AnswerReception *>(userdata);
    // Not reset by a new status line: the headers of interim answers count towards the same limit.
    reception->headerBytes += qint64(size * count);
    if (reception->headerBytes > reception->limit) {
        reception->tooLarge = true;
        return 0;
    }
    const QString line = QString::fromLatin1(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith(QLatin1String("HTTP/"))) {
        // "HTTP/1.1 404 Not Found" splits into version, 404 and "Not Found". "HTTP/2 200" has no
        // second blank, so its reason comes from standardReasonPhrase.
        const qsizetype firstBlank = line.indexOf(QLatin1Char(' '));
        const QString version = line.left(firstBlank);
        const QString rest = firstBlank < 0 ? QString() : line.mid(firstBlank + 1);
        const qsizetype secondBlank = rest.indexOf(QLatin1Char(' '));
        const int code = (secondBlank < 0 ? rest : rest.left(secondBlank)).toInt();
        const QString reason = secondBlank < 0 ? QString() : rest.mid(secondBlank + 1).trimmed();
        reception->answer.httpVersion = version;
        reception->answer.statusCode = code;
        reception->answer.statusText = reason.isEmpty() ? standardReasonPhrase(code) : reason;
        reception->answer.headers.clear();
        reception->body.clear();
        reception->statusSeen = true;
    } else if (const qsizetype colon = line.indexOf(QLatin1Char(':')); colon > 0) {
        reception->answer.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    }
    return size * count;
}

} // namespace veltrano
