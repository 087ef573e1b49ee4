#pragma once

#include <QByteArray>
#include <QString>

namespace veltrano {

// The character sets of Firebird text that this program reads and writes, by Firebird's own ids, with their
// byte conversions. The connection asks the server for untransliterated bytes (connection character set NONE),
// so every column's text arrives in the column's own character set and is converted here.
//
// Supported: NONE (0, only as a name for "no conversion known"; callers resolve it to the installation's
// choice first), OCTETS (1, bytes shown as Latin-1), ASCII (2), UNICODE_FSS (3), UTF8 (4), ISO8859_1 (21),
// WIN1252 (53).
class FirebirdCharset {
public:
    static constexpr int None = 0;
    static constexpr int Octets = 1;
    static constexpr int Ascii = 2;
    static constexpr int UnicodeFss = 3;
    static constexpr int Utf8 = 4;
    static constexpr int Iso8859_1 = 21;
    static constexpr int Win1252 = 53;

    // The id of a character set name as Firebird spells it ("WIN1252", "utf8"...); throws DatabaseError for a
    // name this program cannot convert.
    static int idForName(const QString &name);
    static QString nameForId(int id);
    static bool isSupported(int id);

    // Most bytes one character takes (CHAR(n) columns of multi-byte sets arrive as n times this many bytes).
    static int maxBytesPerCharacter(int id);

    // Bytes of a concrete character set (not NONE) to text and back. Characters that the set cannot hold are
    // written as "?"; bytes that a set leaves undefined keep their code (as Windows does for WIN1252).
    static QString decode(const char *data, qsizetype size, int id);
    static QString decode(const QByteArray &bytes, int id) { return decode(bytes.constData(), bytes.size(), id); }
    // A CHAR(n) value without the blanks the engine pads it with (a multi-byte set sends n times its widest
    // character): the value as the firm's own tools show it. OCTETS keeps every byte.
    static QString decodeFixedLength(const char *data, qsizetype size, int id);
    static QByteArray encode(const QString &text, int id);
};

} // namespace veltrano
