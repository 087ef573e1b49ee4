/*
 * Holds one column value as a variant, made by the from... functions, and converts it on request
 * to text, integer, double or date-time, whatever kind it was stored as. Null reads as empty text,
 * zero or the null date-time; a conversion that makes no sense throws a DatabaseError, which names
 * the column where the caller passed it. The second half packs values into a byte buffer:
 * appendPacked writes them one after another, readPacked restores the one at a pointer and
 * skipPacked steps over it. Those three must agree on the size of each kind.
 */
#include "backoffice/FieldValue.h"

#include "backoffice/DatabaseError.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace veltrano {

namespace {

// Exact in qint64 only up to exponent 18; an exponent of zero or less gives 1.
qint64 powerOfTen(int exponent)
{
    qint64 p = 1;
    for (int i = 0; i < exponent; ++i)
        p *= 10;
    return p;
}

// Writes the exact decimal text without going through a double. Units -5 with scale 2 are padded
// to "005", get the point before the last two digits and the sign in front: "-0.05".
QString scaledText(const FieldValue::Scaled &s)
{
    if (s.scale <= 0)
        return QString::number(s.units);
    const bool negative = s.units < 0;
    // Work on the magnitude as unsigned so that the smallest qint64 has one too.
    const quint64 magnitude = negative ? quint64(0) - quint64(s.units) : quint64(s.units);
    // Padding to one digit more than the scale leaves at least a zero before the point.
    QString digits = QString::number(magnitude).rightJustified(s.scale + 1, QLatin1Char('0'));
    digits.insert(digits.size() - s.scale, QLatin1Char('.'));
    return negative ? QLatin1Char('-') + digits : digits;
}

// Gives the shortest text that reads back as the same double, with a point as the decimal
// separator in every locale.
QString doubleText(double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // std::to_chars writes no terminating zero, so the length comes from the end pointer it
    // returns.
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// Rounds halves away from zero, as toInteger does for scaled values. Infinities, NaN and
// magnitudes from 9.2e18 up are refused first: the limit lies just under the largest qint64, and
// llround has no defined result beyond it.
qint64 roundToInteger(double value, const QString &column)
{
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
        throw DatabaseError(QStringLiteral("O valor da coluna %1 não cabe em um número inteiro").arg(column));
    return std::llround(value);
}

// Database dates carry no time zone. Marking them as UTC keeps date and time as they were read,
// since UTC has no daylight-saving hour that is skipped or repeated.
QDateTime naive(const QDate &date, const QTime &time)
{
    return QDateTime(date, time, Qt::UTC);
}

// The day that stands in where there is none: a null date-time is its midnight, and a time without
// a date is placed on it.
const QDate &dayZero()
{
    static const QDate day(1899, 12, 30);
    return day;
}

// Accepts ISO-like text with a blank between date and time; the whole trimmed text must match one
// of the formats. A date alone means midnight, and anything else throws.
QDateTime textToDateTime(const QString &text, const QString &column)
{
    const QString t = text.trimmed();
    for (const QString &format : { QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"), QStringLiteral("yyyy-MM-dd hh:mm:ss"),
             QStringLiteral("yyyy-MM-dd hh:mm"), QStringLiteral("yyyy-MM-dd") }) {
        QDateTime parsed = QDateTime::fromString(t, format);
        // Parsing gives a local date-time, so its date and time are taken over into the UTC form
        // that the other date-times use.
        if (parsed.isValid())
            return naive(parsed.date(), parsed.time());
    }
    throw DatabaseError(QStringLiteral("O texto \"%1\" da coluna %2 não é uma data").arg(text, column));
}

} // namespace

// The number is value / 10^scale: 750 with scale 2 stands for 7.50. Keeping the integer and its
// scale avoids any binary rounding.
FieldValue FieldValue::fromInteger(qint64 value, int scale)
{
    FieldValue v;
    v.m_value = Scaled { value, scale };
    return v;
}

FieldValue FieldValue::fromDouble(double value)
{
    FieldValue v;
    v.m_value = value;
    return v;
}

FieldValue FieldValue::fromText(const QString &value)
{
    FieldValue v;
    v.m_value = value;
    return v;
}

FieldValue FieldValue::fromDate(const QDate &value)
{
    FieldValue v;
    v.m_value = value;
    return v;
}

FieldValue FieldValue::fromTime(const QTime &value)
{
    FieldValue v;
    v.m_value = value;
    return v;
}

FieldValue FieldValue::fromDateTime(const QDate &date, const QTime &time)
{
    FieldValue v;
    v.m_value = naive(date, time);
    return v;
}

FieldValue FieldValue::fromBoolean(bool value)
{
    FieldValue v;
    v.m_value = value;
    return v;
}

// A marker kept distinct from null, so that asking for the text of a BLOB that was not fetched
// raises an error and does not pass for an empty column.
FieldValue FieldValue::unreadBlob()
{
    FieldValue v;
    v.m_value = UnreadBlob {};
    return v;
}

QDateTime FieldValue::nullDateTime()
{
    return naive(dayZero(), QTime(0, 0));
}

QString FieldValue::toText() const
{
    struct Visitor {
        QString operator()(std::monostate) const { return QString(); }
        QString operator()(const Scaled &s) const { return scaledText(s); }
        QString operator()(double d) const { return doubleText(d); }
        QString operator()(const QString &s) const { return s; }
        QString operator()(const QDate &d) const { return d.toString(QStringLiteral("yyyy-MM-dd")); }
        QString operator()(const QTime &t) const { return t.toString(QStringLiteral("hh:mm:ss")); }
        QString operator()(const QDateTime &dt) const
        {
            // Milliseconds are written only when there are some, so whole seconds keep the shorter
            // form.
            return dt.toString(
                dt.time().msec() ? QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz") : QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        }
        QString operator()(bool b) const { return b ? QStringLiteral("True") : QStringLiteral("False"); }
        QString operator()(UnreadBlob) const
        {
            throw DatabaseError(QStringLiteral("O conteúdo de um BLOB que a seleção não leu foi pedido"));
        }
    };
    return std::visit(Visitor {}, m_value);
}

// Scaled values and doubles are rounded, booleans give 1 or 0, and text must already be a whole
// number: " 12 " gives 12, while "7.5" throws.
qint64 FieldValue::toInteger(const QString &column) const
{
    if (isNull())
        return 0;
    if (const auto *s = std::get_if<Scaled>(&m_value)) {
        if (s->scale <= 0)
            return s->units;
        // NUMERIC/DECIMAL: to the nearest integer, halves away from zero.
        const qint64 p = powerOfTen(s->scale);
        // Division truncates toward zero and the remainder takes the sign of the units, so the
        // step away from zero below follows that sign. Units -250 with scale 2 give whole -2 and
        // rest -50; twice 50 reaches 100, so the result is -3. Units 249 leave 49 and stay at 2.
        const qint64 whole = s->units / p;
        const qint64 rest = s->units % p;
        if (2 * (rest < 0 ? -rest : rest) >= p)
            return s->units < 0 ? whole - 1 : whole + 1;
        return whole;
    }
    if (const auto *d = std::get_if<double>(&m_value))
        return roundToInteger(*d, column);
    if (const auto *b = std::get_if<bool>(&m_value))
        return *b ? 1 : 0;
    if (const auto *text = std::get_if<QString>(&m_value)) {
        bool ok = false;
        const qint64 n = text->trimmed().toLongLong(&ok);
        if (ok)
            return n;
        throw DatabaseError(QStringLiteral("O texto \"%1\" da coluna %2 não é um número inteiro").arg(*text, column));
    }
    throw DatabaseError(
        QStringLiteral("A coluna %1 contém uma data ou hora, que não pode ser lida como número inteiro").arg(column));
}

double FieldValue::toDouble(const QString &column) const
{
    if (isNull())
        return 0.0;
    if (const auto *s = std::get_if<Scaled>(&m_value)) {
        if (s->scale <= 0)
            return double(s->units);
        // Through the exact decimal text, so that 7.50 gives the double nearest to 7.5 and not a product's error.
        return scaledText(*s).toDouble();
    }
    if (const auto *d = std::get_if<double>(&m_value))
        return *d;
    if (const auto *b = std::get_if<bool>(&m_value))
        return *b ? 1.0 : 0.0;
    if (const auto *text = std::get_if<QString>(&m_value)) {
        bool ok = false;
        const double n = text->trimmed().toDouble(&ok);
        if (ok)
            return n;
        throw DatabaseError(QStringLiteral("O texto \"%1\" da coluna %2 não é um número").arg(*text, column));
    }
    throw DatabaseError(
        QStringLiteral("A coluna %1 contém uma data ou hora, que não pode ser lida como número").arg(column));
}

// Fills in what the stored kind lacks: a date gets midnight, a time gets day zero. Numbers and
// booleans are refused, not taken as day counts.
QDateTime FieldValue::toDateTime(const QString &column) const
{
    if (isNull())
        return nullDateTime();
    if (const auto *dt = std::get_if<QDateTime>(&m_value))
        return *dt;
    if (const auto *d = std::get_if<QDate>(&m_value))
        return naive(*d, QTime(0, 0));
    if (const auto *t = std::get_if<QTime>(&m_value))
        return naive(dayZero(), *t);
    if (const auto *text = std::get_if<QString>(&m_value))
        return textToDateTime(*text, column);
    throw DatabaseError(QStringLiteral("A coluna %1 contém um número, que não pode ser lido como data").arg(column));
}

namespace {

// The packed form: one kind byte, then the value's bytes in the machine's order. Text that Latin-1 holds takes
// one byte per character, other text its UTF-16 units, so every text comes back exactly as it was.
enum PackedKind : char {
    PackedNull,
    PackedScaled, // scale (1 byte), units (8)
    PackedDouble, // 8
    PackedLatin1, // length (4), one byte per character
    PackedUtf16, // length in units (4), two bytes per unit
    PackedDate, // Julian day (8)
    PackedTime, // milliseconds since midnight (4)
    PackedDateTime, // Julian day (8), milliseconds (4)
    PackedFalse,
    PackedTrue,
    PackedUnreadBlob,
};

// The type argument fixes how many bytes are written, so callers name it explicitly; readRaw must
// be called with the same type.
template <typename T> void appendRaw(QByteArray &bytes, T value)
{
    bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
}

// Copies the bytes out because a value behind a one-byte kind is seldom aligned for its type, then
// moves the caller's pointer past them.
template <typename T> T readRaw(const char *&at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

// Latin-1 covers exactly the code units up to 0xFF: "ação" fits, a text with "€" (U+20AC) does
// not.
bool fitsLatin1(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

} // namespace

// Adds this value to the end of the buffer, with no separator: the kind byte, and for text the
// length, tell where the next value starts. "ação" takes 1 + 4 + 4 = 9 bytes. A change of layout
// here has to be made in readPacked and skipPacked as well.
void FieldValue::appendPacked(QByteArray &bytes) const
{
    struct Visitor {
        QByteArray &bytes;
        void operator()(std::monostate) const { bytes.append(PackedNull); }
        void operator()(const Scaled &s) const
        {
            bytes.append(PackedScaled);
            // One byte holds scales from -128 to 127.
            appendRaw<qint8>(bytes, qint8(s.scale));
            appendRaw<qint64>(bytes, s.units);
        }
        void operator()(double d) const
        {
            bytes.append(PackedDouble);
            appendRaw<double>(bytes, d);
        }
        void operator()(const QString &text) const
        {
            const bool latin1 = fitsLatin1(text);
            bytes.append(latin1 ? PackedLatin1 : PackedUtf16);
            appendRaw<quint32>(bytes, quint32(text.size()));
            if (latin1)
                bytes.append(text.toLatin1());
            else
                bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
        }
        void operator()(const QDate &d) const
        {
            bytes.append(PackedDate);
            appendRaw<qint64>(bytes, d.toJulianDay());
        }
        void operator()(const QTime &t) const
        {
            bytes.append(PackedTime);
            appendRaw<qint32>(bytes, t.msecsSinceStartOfDay());
        }
        void operator()(const QDateTime &dt) const
        {
            bytes.append(PackedDateTime);
            appendRaw<qint64>(bytes, dt.date().toJulianDay());
            appendRaw<qint32>(bytes, dt.time().msecsSinceStartOfDay());
        }
        void operator()(bool b) const { bytes.append(b ? PackedTrue : PackedFalse); }
        void operator()(UnreadBlob) const { bytes.append(PackedUnreadBlob); }
    };
    std::visit(Visitor { bytes }, m_value);
}

// The pointer must stand on the kind byte of a value written by appendPacked; on return it stands
// on the next value's kind byte, so a row is read by calling this repeatedly.
FieldValue FieldValue::readPacked(const char *&at)
{
    const char kind = *at++;
    switch (kind) {
    case PackedScaled: {
        // Read in a statement of its own: both reads move the pointer, and the order in which
        // function arguments are evaluated is not fixed.
        const qint8 scale = readRaw<qint8>(at);
        return fromInteger(readRaw<qint64>(at), scale);
    }
    case PackedDouble:
        return fromDouble(readRaw<double>(at));
    case PackedLatin1: {
        const auto length = qsizetype(readRaw<quint32>(at));
        const QString text = QString::fromLatin1(at, length);
        at += length;
        return fromText(text);
    }
    case PackedUtf16: {
        const auto length = qsizetype(readRaw<quint32>(at));
        QString text(length, Qt::Uninitialized);
        std::memcpy(text.data(), at, std::size_t(length) * sizeof(char16_t));
        // The stored length counts UTF-16 units, so the pointer moves two bytes for each.
        at += length * qsizetype(sizeof(char16_t));
        return fromText(text);
    }
    case PackedDate:
        return fromDate(QDate::fromJulianDay(readRaw<qint64>(at)));
    case PackedTime:
        return fromTime(QTime::fromMSecsSinceStartOfDay(readRaw<qint32>(at)));
    case PackedDateTime: {
        // The date is taken out first for the same reason as the scale above: it precedes the time
        // in the buffer.
        const QDate date = QDate::fromJulianDay(readRaw<qint64>(at));
        return fromDateTime(date, QTime::fromMSecsSinceStartOfDay(readRaw<qint32>(at)));
    }
    case PackedFalse:
        return fromBoolean(false);
    case PackedTrue:
        return fromBoolean(true);
    case PackedUnreadBlob:
        return unreadBlob();
    // PackedNull ends here, as does any kind not listed.
    default:
        return FieldValue();
    }
}

// Moves past one value without building it, which spares the text allocation when only a later
// column is wanted. The sizes repeat the layout of appendPacked.
void FieldValue::skipPacked(const char *&at)
{
    const char kind = *at++;
    switch (kind) {
    case PackedScaled:
        at += 1 + 8;
        break;
    case PackedDouble:
    case PackedDate:
        at += 8;
        break;
    case PackedLatin1:
        // The right-hand side is evaluated first, so the pointer is already past the four length
        // bytes when the text's length is added to it.
        at += qsizetype(readRaw<quint32>(at));
        break;
    case PackedUtf16:
        at += qsizetype(readRaw<quint32>(at)) * qsizetype(sizeof(char16_t));
        break;
    case PackedTime:
        at += 4;
        break;
    case PackedDateTime:
        at += 8 + 4;
        break;
    // Null, the booleans and the unread BLOB consist of the kind byte alone, which has been passed
    // already.
    default:
        break;
    }
}

} // namespace veltrano
