#include "text/ValueForms.h"

#include <QTime>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace veltrano {

namespace {

constexpr int significantDigits = 15;

// A finite, non-zero magnitude as 15 significant decimal digits d1 d2 ... d15 and the power of ten of d1.
struct DecimalDigits {
    QString digits;
    int exponent = 0;
};

DecimalDigits decimalDigits(double magnitude)
{
    // The scientific form with 14 decimals, "d.dddddddddddddde+XX", as printf's "%.14e" writes it: the binary
    // value converted exactly, then rounded. to_chars does that without printf's parsing and locale (a document
    // has some twenty amounts).
    char buffer[64];
    const std::to_chars_result written = std::to_chars(
        buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, significantDigits - 1);
    const std::string_view text(buffer, std::size_t(written.ptr - buffer));
    const std::size_t e = text.find('e');
    DecimalDigits result;
    result.digits.reserve(significantDigits);
    for (const char c : text.substr(0, e)) {
        if (c != '.')
            result.digits += QLatin1Char(c);
    }
    // The exponent: a sign, then at least two digits.
    int exponent = 0;
    for (const char c : text.substr(e + 2))
        exponent = exponent * 10 + (c - '0');
    result.exponent = text.at(e + 1) == '-' ? -exponent : exponent;
    return result;
}

QString nonFiniteForm(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Adds one to a string of decimal digits, growing it by a digit when every digit was 9.
void incrementDigits(QString &digits)
{
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits.at(i) != QLatin1Char('9')) {
            digits[i] = QChar(digits.at(i).unicode() + 1);
            return;
        }
        digits[i] = QLatin1Char('0');
    }
    digits.prepend(QLatin1Char('1'));
}

QString withThousands(const QString &integerDigits, QChar separator)
{
    QString grouped;
    const qsizetype count = integerDigits.size();
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0)
            grouped += separator;
        grouped += integerDigits.at(i);
    }
    return grouped;
}

// The fixed form with exactly two decimals, grouped or not.
QString twoDecimalForm(double value, const RegionalSettings &rs, bool grouped)
{
    if (!std::isfinite(value))
        return nonFiniteForm(value);
    constexpr int decimals = 2;
    QString integerDigits;
    QString fraction;
    if (value != 0) {
        const DecimalDigits d = decimalDigits(std::fabs(value));
        const int integerCount = d.exponent + 1; // digits before the decimal point
        if (integerCount >= d.digits.size()) {
            integerDigits = d.digits + QString(integerCount - d.digits.size(), QLatin1Char('0'));
        } else if (integerCount <= 0) {
            fraction = QString(-integerCount, QLatin1Char('0')) + d.digits;
        } else {
            integerDigits = d.digits.left(integerCount);
            fraction = d.digits.mid(integerCount);
        }
    }
    const bool roundUp = fraction.size() > decimals && fraction.at(decimals) >= QLatin1Char('5');
    QString kept = integerDigits + fraction.left(decimals).leftJustified(decimals, QLatin1Char('0'));
    if (roundUp)
        incrementDigits(kept);
    QString wholePart = kept.left(kept.size() - decimals);
    while (wholePart.size() > 1 && wholePart.startsWith(QLatin1Char('0')))
        wholePart.remove(0, 1);
    if (wholePart.isEmpty())
        wholePart = QStringLiteral("0");
    const QString decimalsPart = kept.right(decimals);
    const bool isZero = wholePart == QLatin1String("0") && decimalsPart == QLatin1String("00");
    const QString sign = value < 0 && !isZero ? QStringLiteral("-") : QString();
    const QString wholeText = grouped ? withThousands(wholePart, rs.thousandsSeparator) : wholePart;
    return sign + wholeText + rs.decimalSeparator + decimalsPart;
}

QString zeroPadded(int number, int width)
{
    const QString digits = QString::number(std::abs(number)).rightJustified(width, QLatin1Char('0'));
    return number < 0 ? QStringLiteral("-") + digits : digits;
}

QDate validOrDayZero(const QDate &date)
{
    return date.isValid() ? date : dayZero();
}

} // namespace

QDate dayZero()
{
    return QDate(1899, 12, 30);
}

QString amountForm(double value, const RegionalSettings &rs)
{
    return twoDecimalForm(value, rs, false);
}

QString groupedAmountForm(double value, const RegionalSettings &rs)
{
    return twoDecimalForm(value, rs, true);
}

QString generalNumberForm(double value, const RegionalSettings &rs)
{
    if (!std::isfinite(value))
        return nonFiniteForm(value);
    if (value == 0)
        return QStringLiteral("0");
    const DecimalDigits d = decimalDigits(std::fabs(value));
    QString digits = d.digits;
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    const int exponent = d.exponent;

    if (exponent >= significantDigits || exponent < -5) {
        QString mantissa = digits.left(1);
        if (digits.size() > 1)
            mantissa += rs.decimalSeparator + digits.mid(1);
        return sign + mantissa + QLatin1Char('E') + QString::number(exponent);
    }
    if (exponent < 0)
        return sign + QLatin1Char('0') + rs.decimalSeparator + QString(-exponent - 1, QLatin1Char('0')) + digits;
    const int integerCount = exponent + 1;
    if (digits.size() <= integerCount)
        return sign + digits + QString(integerCount - digits.size(), QLatin1Char('0'));
    return sign + digits.left(integerCount) + rs.decimalSeparator + digits.mid(integerCount);
}

QString integerForm(qint64 value)
{
    return QString::number(value);
}

QString dayFirstDateForm(const QDate &date, const RegionalSettings &rs)
{
    const QDate d = validOrDayZero(date);
    return zeroPadded(d.day(), 2) + rs.dateSeparator + zeroPadded(d.month(), 2) + rs.dateSeparator
        + zeroPadded(d.year(), 4);
}

QString yearFirstDateForm(const QDate &date)
{
    const QDate d = validOrDayZero(date);
    return zeroPadded(d.year(), 4) + QLatin1Char('-') + zeroPadded(d.month(), 2) + QLatin1Char('-')
        + zeroPadded(d.day(), 2);
}

QString fileTimeStamp(const QDateTime &localDateTime)
{
    const QTime time = localDateTime.time().isValid() ? localDateTime.time() : QTime(0, 0);
    return yearFirstDateForm(localDateTime.date()) + QLatin1Char(' ') + zeroPadded(time.hour(), 2)
        + zeroPadded(time.minute(), 2);
}

QString trimmedText(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start).unicode() <= 32)
        ++start;
    while (end > start && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(start, end - start);
}

QString documentDigits(const QString &text)
{
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '.':
        case ',':
        case '-':
        case '/':
        case ':':
            break;
        default:
            cleaned += c;
        }
    }
    return cleaned;
}

} // namespace veltrano
