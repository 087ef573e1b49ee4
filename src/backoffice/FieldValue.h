#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <variant>

namespace veltrano {

// One column value of a fetched row, kept as the database typed it, and its readings as text, integer,
// floating-point number and date-time.
//
// Readings of a null: "" as text, 0 as integer or number, 30 December 1899 00:00 as date-time.
// Text of a number: an integer in decimal; a NUMERIC/DECIMAL with its scale as the exact value with that many
// decimals and "." ("7.50"); a floating-point value as the shortest text that reads back to the same double,
// with "." and no grouping ("0.1", "150", "1e+20"). Text of a date "yyyy-MM-dd", of a time "hh:mm:ss", of a
// timestamp "yyyy-MM-dd hh:mm:ss" (".zzz" added when there are milliseconds). CHAR text comes without the blanks
// that Firebird pads it with (FirebirdCharset::decodeFixedLength).
// Date-times carry the wall-clock value as stored, with Qt::UTC as their spec so that no time-zone rule (a
// daylight-saving gap at midnight) can move them; a time alone counts from 30 December 1899.
class FieldValue {
public:
    struct Scaled {
        qint64 units; // the value times 10^scale
        int scale; // decimals, 0 for plain integers
    };

    FieldValue() = default; // null
    static FieldValue fromInteger(qint64 value, int scale = 0);
    static FieldValue fromDouble(double value);
    static FieldValue fromText(const QString &value);
    static FieldValue fromDate(const QDate &value);
    static FieldValue fromTime(const QTime &value);
    static FieldValue fromDateTime(const QDate &date, const QTime &time);
    static FieldValue fromBoolean(bool value);
    // A BLOB that is not null and whose content was not read: no step reads its column. It has no reading.
    static FieldValue unreadBlob();

    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    bool isUnreadBlob() const { return std::holds_alternative<UnreadBlob>(m_value); }

    // Each throws DatabaseError, naming the column, when the value has no such reading (a text that is not
    // a number read as integer, a date read as integer...).
    QString toText() const;
    qint64 toInteger(const QString &column) const;
    double toDouble(const QString &column) const;
    QDateTime toDateTime(const QString &column) const;

    static QDateTime nullDateTime();

    // A compact byte form of the value, for keeping many rows: appended to `bytes`, and read back from `at`,
    // which is then moved past it. skipPacked only moves past it.
    void appendPacked(QByteArray &bytes) const;
    static FieldValue readPacked(const char *&at);
    static void skipPacked(const char *&at);

private:
    struct UnreadBlob { };
    std::variant<std::monostate, Scaled, double, QString, QDate, QTime, QDateTime, bool, UnreadBlob> m_value;
};

} // namespace veltrano
