#include "backoffice/FirebirdCharset.h"

#include "backoffice/DatabaseError.h"
#include "text/Windows1252.h"

#include <QStringList>

#include <array>

namespace veltrano {

namespace {

struct CharsetName {
    int id;
    const char *name;
};

constexpr std::array<CharsetName, 7> supportedCharsets { {
    { FirebirdCharset::None, "NONE" },
    { FirebirdCharset::Octets, "OCTETS" },
    { FirebirdCharset::Ascii, "ASCII" },
    { FirebirdCharset::UnicodeFss, "UNICODE_FSS" },
    { FirebirdCharset::Utf8, "UTF8" },
    { FirebirdCharset::Iso8859_1, "ISO8859_1" },
    { FirebirdCharset::Win1252, "WIN1252" },
} };

// `limit` is the highest code of the set, 0x7F or 0xFF; up to there the code and the byte are
// equal. A lone surrogate exceeds either limit and becomes "?" as well.
QByteArray encodeSingleByte(const QString &text, int limit)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i; // one character outside the set, one "?"
        bytes.append(unit <= limit ? static_cast<char>(unit) : '?');
    }
    return bytes;
}

} // namespace

int FirebirdCharset::idForName(const QString &name)
{
    const QString wanted = name.trimmed().toUpper();
    for (const CharsetName &c : supportedCharsets) {
        if (wanted == QLatin1String(c.name))
            return c.id;
    }
    if (wanted == QLatin1String("UTF-8"))
        return Utf8;
    QStringList names;
    for (const CharsetName &c : supportedCharsets) {
        if (c.id != None)
            names << QLatin1String(c.name);
    }
    throw DatabaseError(QStringLiteral("O conjunto de caracteres \"%1\" não é um dos que este programa converte (%2)")
                            .arg(name, names.join(QStringLiteral(", "))));
}

// Describes an unknown id instead of throwing, because decode and encode call it while they build
// their own error message.
QString FirebirdCharset::nameForId(int id)
{
    for (const CharsetName &c : supportedCharsets) {
        if (c.id == id)
            return QLatin1String(c.name);
    }
    return QStringLiteral("character set %1").arg(id);
}

// True for NONE as well, although decode and encode throw for it, so a caller has to put a
// concrete set in its place before converting.
bool FirebirdCharset::isSupported(int id)
{
    for (const CharsetName &c : supportedCharsets) {
        if (c.id == id)
            return true;
    }
    return false;
}

int FirebirdCharset::maxBytesPerCharacter(int id)
{
    switch (id) {
    case Utf8:
        return 4;
    case UnicodeFss:
        return 3;
    default:
        return 1;
    }
}

QString FirebirdCharset::decode(const char *data, qsizetype size, int id)
{
    switch (id) {
    case Utf8:
    case UnicodeFss:
        return QString::fromUtf8(data, size);
    case Octets:
    case Ascii:
    case Iso8859_1:
        return QString::fromLatin1(data, size);
    case Win1252:
        return fromWindows1252(QByteArrayView(data, size));
    default:
        throw DatabaseError(QStringLiteral("Este programa não sabe ler texto em %1").arg(nameForId(id)));
    }
}

QString FirebirdCharset::decodeFixedLength(const char *data, qsizetype size, int id)
{
    if (id == Octets)
        return decode(data, size, id); // bytes, not text: the engine fills them with zero bytes that may be data
    // The engine fills a CHAR(n) value with blanks up to its declared bytes (n characters in a single-byte set,
    // 4n bytes in UTF8, n bytes in a column of set NONE whatever the installation reads NONE as). None of them
    // is part of the value: a CHAR value cannot end in a blank of its own.
    qsizetype end = size;
    while (end > 0 && data[end - 1] == ' ')
        --end;
    return decode(data, end, id);
}

QByteArray FirebirdCharset::encode(const QString &text, int id)
{
    switch (id) {
    case Utf8:
    case UnicodeFss:
        return text.toUtf8();
    case Ascii:
        return encodeSingleByte(text, 0x7F);
    case Octets:
    case Iso8859_1:
        return encodeSingleByte(text, 0xFF);
    case Win1252:
        return toWindows1252(text);
    default:
        throw DatabaseError(QStringLiteral("Este programa não sabe gravar texto em %1").arg(nameForId(id)));
    }
}

} // namespace veltrano
