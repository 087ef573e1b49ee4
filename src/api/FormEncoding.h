#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace veltrano {

// Percent-encoding of form fields as the platform reads them: one ISO-8859-1 byte per character.
//
// "A"-"Z", "a"-"z", "0"-"9", "-", "." and "_" stay as they are; every other character from U+0000 to U+00FF
// becomes "%" and its byte in two upper-case hexadecimal digits (" " -> %20, "@" -> %40, "~" -> %7E,
// "ç" -> %E7). A character above U+00FF has no byte in the platform's charset, so it is sent as its closest
// Latin-1 form: its compatibility decomposition without combining marks when that is all Latin-1 ("ő" -> "o",
// "ﬁ" -> "fi"), else a letter with a stroke or a ligature by the table in the source ("Ł" -> "L", "œ" -> "oe"),
// else "?" (sent as %3F). A surrogate pair counts as one character. The result is plain ASCII.
QByteArray encodeFormComponent(const QString &text);

// The closest Latin-1 text of one character above U+00FF, as above ("?" when there is none).
QString closestLatin1(char32_t codePoint);

// name=value pairs in the given order joined by "&"; an empty value gives "name=".
QByteArray encodeFormBody(const QList<QPair<QString, QString>> &fields);

} // namespace veltrano
