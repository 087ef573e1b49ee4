/*
 * Turns parameter values into the byte buffer a Firebird statement reads, and the byte buffer of a
 * fetched row back into FieldValues. Both directions work from the engine's message metadata,
 * which gives each column's type, length, scale, character set and the offsets of its data and
 * null flag. Text passes through FirebirdCharset either way, with NONE first replaced by the
 * caller's choice. API calls take a throwing status, so a failure leaves by exception and the Held
 * owners release what was open.
 */
#include "backoffice/FirebirdMessages.h"

#include "backoffice/DatabaseError.h"
#include "backoffice/FirebirdCharset.h"

#include <ibase.h>

#include <charconv>
#include <cstring>

namespace veltrano {

using namespace ::Firebird;

namespace {

bool isTextType(unsigned type)
{
    return type == SQL_TEXT || type == SQL_VARYING;
}

// Firebird counts dates in days from 17 November 1858, so that day is stored as 0 and the next as
// 1. The inverse is dateFrom.
void putDate(unsigned char *at, const QDate &date)
{
    const ISC_DATE days = ISC_DATE(date.toJulianDay() - QDate(1858, 11, 17).toJulianDay());
    std::memcpy(at, &days, sizeof days);
}

void putTimestamp(unsigned char *at, const QDateTime &dateTime)
{
    ISC_TIMESTAMP ts;
    ts.timestamp_date = ISC_DATE(dateTime.date().toJulianDay() - QDate(1858, 11, 17).toJulianDay());
    // ISC_TIME counts ten-thousandths of a second: 00:00:01.500 is 1500 ms and is stored as 15000.
    ts.timestamp_time = ISC_TIME(dateTime.time().msecsSinceStartOfDay()) * 10;
    std::memcpy(at, &ts, sizeof ts);
}

QDate dateFrom(ISC_DATE days)
{
    return QDate::fromJulianDay(QDate(1858, 11, 17).toJulianDay() + days);
}

QTime timeFrom(ISC_TIME units)
{
    // The digit below a millisecond is dropped, as QTime cannot hold it: 12345 units become 1234
    // ms.
    return QTime::fromMSecsSinceStartOfDay(int(units / 10));
}

// Copies the bytes out instead of casting the pointer, so the position in the row needs no
// particular alignment. T must be a plain type whose size matches the column's stored form.
template <typename T> T readAs(const unsigned char *at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

double floatAsDouble(float value)
{
    // Through the float's shortest text, so that a REAL 0.1 reads as 0.1 and not as 0.10000000149011612.
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double result = 0;
    std::from_chars(buffer, written.ptr, result);
    return result;
}

// The character set a column's or parameter's text is in; the high byte of `charset` names a collation.
int concreteCharset(unsigned charset, int noneCharset)
{
    // For example 0x0104 gives 4, which is UTF8 with some collation, while 0x0100 gives 0 and so
    // becomes noneCharset.
    const int id = int(charset & 0xFF);
    return id == FirebirdCharset::None ? noneCharset : id;
}

QString readBlob(
    ThrowStatusWrapper *status, IAttachment *attachment, ITransaction *transaction, ISC_QUAD id, int charset)
{
    Held<IBlob> blob(attachment->openBlob(status, transaction, &id, 0, nullptr));
    QByteArray bytes;
    char segment[16384];
    for (;;) {
        unsigned got = 0;
        const int result = blob->getSegment(status, sizeof segment, segment, &got);
        // RESULT_SEGMENT means the segment was longer than the buffer and its rest comes with the
        // next call, so it counts as data. The loop ends at the result for no more data; errors
        // have already thrown.
        if (result != IStatus::RESULT_OK && result != IStatus::RESULT_SEGMENT)
            break;
        bytes.append(segment, got);
    }
    // A successful close releases the interface itself, so take() must follow it or the destructor
    // would release it a second time. If close throws, the Held still owns the blob and releases
    // it.
    blob->close(status);
    blob.take();
    // Decoding waits until all the bytes are together, because a multi-byte character may be split
    // between two reads.
    return FirebirdCharset::decode(bytes, charset);
}

} // namespace

// Works in two passes over the parameters. The first sets types and lengths in a metadata builder,
// the second writes the values, since offsets exist only once the builder has produced the final
// metadata.
InputMessage buildInputMessage(
    ThrowStatusWrapper *status, IStatement *statement, const std::vector<ParameterValue> &values, int noneCharset)
{
    Held<IMessageMetadata> described(statement->getInputMetadata(status));
    const unsigned count = described->getCount(status);
    if (count != values.size())
        throw DatabaseError(QStringLiteral("The statement takes %1 parameters but %2 were given; write parameters "
                                           "as :name")
                                .arg(count)
                                .arg(values.size()));

    InputMessage message;
    if (count == 0)
        return message;

    // Encoded in the first pass, where the byte length is needed for the metadata, and kept for
    // the second pass to copy.
    std::vector<QByteArray> texts(count);
    Held<IMetadataBuilder> builder(described->getBuilder(status));
    for (unsigned i = 0; i < count; ++i) {
        const ParameterValue &value = values[i];
        if (std::holds_alternative<std::monostate>(value)) {
            // Keep the described type; only the null flag is sent.
            builder->setType(status, i, described->getType(status, i));
            builder->setLength(status, i, described->getLength(status, i));
        } else if (std::holds_alternative<qint64>(value)) {
            builder->setType(status, i, SQL_INT64);
            builder->setLength(status, i, sizeof(ISC_INT64));
            // The builder starts from the described parameter, so its scale must be cleared: left
            // at -2 for a NUMERIC(9,2), an integer 150 would be taken as 1.50.
            builder->setScale(status, i, 0);
        } else if (std::holds_alternative<double>(value)) {
            builder->setType(status, i, SQL_DOUBLE);
            builder->setLength(status, i, sizeof(double));
            builder->setScale(status, i, 0);
        } else if (const auto *text = std::get_if<QString>(&value)) {
            const unsigned type = described->getType(status, i);
            // BLOB subtype 1 is text, so it gets the parameter's own character set just like CHAR
            // and VARCHAR.
            const bool toText = isTextType(type) || (type == SQL_BLOB && described->getSubType(status, i) == 1);
            const int charset = toText ? concreteCharset(described->getCharSet(status, i), noneCharset) : noneCharset;
            texts[i] = FirebirdCharset::encode(*text, charset);
            // The limit applies to encoded bytes, not characters: 20000 "é" fit in WIN1252 but
            // take 40000 bytes in UTF8 and are refused.
            if (texts[i].size() > 32765)
                throw DatabaseError(QStringLiteral("Um parâmetro de texto tem mais de 32765 bytes"));
            builder->setType(status, i, SQL_VARYING);
            // An empty text still declares one byte; its length prefix of 0 is what makes it
            // empty.
            builder->setLength(status, i, unsigned(std::max<qsizetype>(texts[i].size(), 1)));
            builder->setCharSet(status, i, toText ? unsigned(charset) : unsigned(FirebirdCharset::None));
            builder->setScale(status, i, 0);
        } else if (std::holds_alternative<QDate>(value)) {
            builder->setType(status, i, SQL_TYPE_DATE);
            builder->setLength(status, i, sizeof(ISC_DATE));
            builder->setScale(status, i, 0);
        } else {
            builder->setType(status, i, SQL_TIMESTAMP);
            builder->setLength(status, i, sizeof(ISC_TIMESTAMP));
            builder->setScale(status, i, 0);
        }
    }
    message.metadata = builder->getMetadata(status);
    IMessageMetadata *meta = message.metadata.get();
    // Zero-filled, so the data area of a null parameter, which the loop below leaves untouched,
    // holds no stray bytes.
    message.buffer.assign(meta->getMessageLength(status), 0);
    unsigned char *buffer = message.buffer.data();

    for (unsigned i = 0; i < count; ++i) {
        unsigned char *at = buffer + meta->getOffset(status, i);
        auto *nullFlag = reinterpret_cast<short *>(buffer + meta->getNullOffset(status, i));
        const ParameterValue &value = values[i];
        *nullFlag = std::holds_alternative<std::monostate>(value) ? -1 : 0;
        if (const auto *n = std::get_if<qint64>(&value)) {
            const ISC_INT64 v = *n;
            std::memcpy(at, &v, sizeof v);
        } else if (const auto *d = std::get_if<double>(&value)) {
            std::memcpy(at, d, sizeof *d);
        } else if (std::holds_alternative<QString>(value)) {
            // A VARYING value is a two-byte length followed by the bytes. The 32765 limit checked
            // above keeps the size within 16 bits.
            const auto length = static_cast<unsigned short>(texts[i].size());
            std::memcpy(at, &length, sizeof length);
            std::memcpy(at + sizeof length, texts[i].constData(), length);
        } else if (const auto *date = std::get_if<QDate>(&value)) {
            putDate(at, *date);
        } else if (const auto *dt = std::get_if<QDateTime>(&value)) {
            putTimestamp(at, *dt);
        }
    }
    return message;
}

// Adds exactly one value per column, in column order, so an index into the result is also an index
// into `names` and `readBlobContent`.
std::vector<FieldValue> readRow(ThrowStatusWrapper *status, IAttachment *attachment, ITransaction *transaction,
    IMessageMetadata *meta, const unsigned char *row, const QStringList &names,
    const std::vector<bool> &readBlobContent, int noneCharset)
{
    const unsigned count = meta->getCount(status);
    std::vector<FieldValue> values;
    values.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        if (readAs<short>(row + meta->getNullOffset(status, i)) != 0) {
            values.emplace_back();
            continue;
        }
        const unsigned char *at = row + meta->getOffset(status, i);
        const unsigned type = meta->getType(status, i);
        // Firebird gives decimals as a negative scale and FieldValue wants them positive: a stored
        // 750 with scale -2 becomes 750 with scale 2, read as "7.50".
        const int scale = -meta->getScale(status, i);
        switch (type) {
        case SQL_TEXT: {
            const int charset = concreteCharset(meta->getCharSet(status, i), noneCharset);
            // CHAR data has no length prefix, so the declared length is read and decodeFixedLength
            // removes the padding.
            const unsigned length = meta->getLength(status, i);
            values.push_back(FieldValue::fromText(
                FirebirdCharset::decodeFixedLength(reinterpret_cast<const char *>(at), length, charset)));
            break;
        }
        case SQL_VARYING: {
            const int charset = concreteCharset(meta->getCharSet(status, i), noneCharset);
            const auto length = readAs<unsigned short>(at);
            values.push_back(FieldValue::fromText(
                FirebirdCharset::decode(reinterpret_cast<const char *>(at) + sizeof length, length, charset)));
            break;
        }
        case SQL_SHORT:
            values.push_back(FieldValue::fromInteger(readAs<ISC_SHORT>(at), scale));
            break;
        case SQL_LONG:
            values.push_back(FieldValue::fromInteger(readAs<ISC_LONG>(at), scale));
            break;
        case SQL_INT64:
            values.push_back(FieldValue::fromInteger(readAs<ISC_INT64>(at), scale));
            break;
        case SQL_FLOAT:
            values.push_back(FieldValue::fromDouble(floatAsDouble(readAs<float>(at))));
            break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            values.push_back(FieldValue::fromDouble(readAs<double>(at)));
            break;
        case SQL_TYPE_DATE:
            values.push_back(FieldValue::fromDate(dateFrom(readAs<ISC_DATE>(at))));
            break;
        case SQL_TYPE_TIME:
            values.push_back(FieldValue::fromTime(timeFrom(readAs<ISC_TIME>(at))));
            break;
        case SQL_TIMESTAMP: {
            const auto ts = readAs<ISC_TIMESTAMP>(at);
            values.push_back(FieldValue::fromDateTime(dateFrom(ts.timestamp_date), timeFrom(ts.timestamp_time)));
            break;
        }
        case SQL_BOOLEAN:
            values.push_back(FieldValue::fromBoolean(*at != 0));
            break;
        case SQL_BLOB: {
            // A column beyond the end of `readBlobContent` counts as not wanted, so an empty
            // vector reads no BLOB content.
            if (i >= readBlobContent.size() || !readBlobContent[i]) {
                values.push_back(FieldValue::unreadBlob());
                break;
            }
            const bool isText = meta->getSubType(status, i) == 1;
            // A BLOB of another subtype is decoded as OCTETS, one character per byte, so no byte
            // value is lost.
            const int charset
                = isText ? concreteCharset(meta->getCharSet(status, i), noneCharset) : FirebirdCharset::Octets;
            values.push_back(
                FieldValue::fromText(readBlob(status, attachment, transaction, readAs<ISC_QUAD>(at), charset)));
            break;
        }
        case SQL_NULL:
            values.emplace_back();
            break;
        // Throws instead of skipping the column, which would shift the values after it to the
        // wrong index.
        default:
            throw DatabaseError(
                QStringLiteral("A coluna %1 tem um tipo do Firebird (%2) que este programa não sabe ler")
                    .arg(names.value(int(i)))
                    .arg(type));
        }
    }
    return values;
}

} // namespace veltrano
