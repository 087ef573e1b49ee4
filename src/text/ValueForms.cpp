#include "text/ValueForms.h"

#include <QTime>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace veltrano {

namespace {

constexpr int significantDigits = 15;

// A finite, non-zero magnitude as 15 significant decimal digits d1 d2 ... d15 and the power of ten of d1.
struct DecimalDigits {
    char digits[significantDigits];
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
    int count = 0;
    for (const char c : text.substr(0, e)) {
        if (c != '.')
            result.digits[count++] = c;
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

// The forms are written into a buffer of ASCII digits, then made text once: a document has some forty of them.
// The largest double has 309 integer digits.
using DigitBuffer = std::array<char, 400>;

// The fixed form with exactly two decimals, grouped or not.
QString twoDecimalForm(double value, const RegionalSettings &rs, bool grouped)
{
    if (!std::isfinite(value))
        return nonFiniteForm(value);
    constexpr int decimals = 2;
    // kept: the integer digits and the two decimals, one place left free in front for a carry.
    DigitBuffer kept;
    int begin = 1;
    int end = 1;
    bool roundUp = false;
    const auto keep = [&](char c) { kept[std::size_t(end++)] = c; };
    if (value != 0) {
        const DecimalDigits d = decimalDigits(std::fabs(value));
        const int integerCount = d.exponent + 1; // digits before the decimal point
        // The digit of the text at a place counted from the decimal point (0 the first decimal, -1 the last
        // integer digit); zeros beyond the 15 digits.
        const auto digitAt = [&](int place) {
            const int index = integerCount + place;
            return index >= 0 && index < significantDigits ? d.digits[index] : '0';
        };
        for (int place = -std::max(integerCount, 0); place < decimals; ++place)
            keep(digitAt(place));
        // Only a digit the text holds rounds: past its 15 digits (or of an integer) there is none.
        const int roundingIndex = integerCount + decimals;
        roundUp = roundingIndex >= 0 && roundingIndex < significantDigits && d.digits[roundingIndex] >= '5';
    } else {
        keep('0');
        keep('0');
    }
    if (roundUp) {
        int i = end - 1;
        for (; i >= begin && kept[std::size_t(i)] == '9'; --i)
            kept[std::size_t(i)] = '0';
        if (i >= begin)
            ++kept[std::size_t(i)];
        else
            kept[std::size_t(--begin)] = '1';
    }
    int wholeBegin = begin;
    const int wholeEnd = end - decimals;
    while (wholeEnd - wholeBegin > 1 && kept[std::size_t(wholeBegin)] == '0')
        ++wholeBegin;
    const bool wholeEmpty = wholeBegin == wholeEnd;
    const bool isZero = (wholeEmpty || (wholeEnd - wholeBegin == 1 && kept[std::size_t(wholeBegin)] == '0'))
        && kept[std::size_t(wholeEnd)] == '0' && kept[std::size_t(wholeEnd + 1)] == '0';

    QString text;
    text.reserve(1 + 2 * (wholeEnd - wholeBegin) + 1 + decimals);
    if (value < 0 && !isZero)
        text += QLatin1Char('-');
    if (wholeEmpty)
        text += QLatin1Char('0');
    const int count = wholeEnd - wholeBegin;
    for (int i = 0; i < count; ++i) {
        if (grouped && i > 0 && (count - i) % 3 == 0)
            text += rs.thousandsSeparator;
        text += QLatin1Char(kept[std::size_t(wholeBegin + i)]);
    }
    text += rs.decimalSeparator;
    text += QLatin1Char(kept[std::size_t(wholeEnd)]);
    text += QLatin1Char(kept[std::size_t(wholeEnd + 1)]);
    return text;
}

// The digits of a number's magnitude, zero-padded to width, after a "-" when it is negative.
void appendZeroPadded(QString &text, int number, int width)
{
    char digits[16];
    int count = 0;
    unsigned magnitude = number < 0 ? 0u - unsigned(number) : unsigned(number);
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (number < 0)
        text += QLatin1Char('-');
    for (int i = count; i < width; ++i)
        text += QLatin1Char('0');
    while (count > 0)
        text += QLatin1Char(digits[--count]);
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
    int count = significantDigits;
    while (count > 1 && d.digits[count - 1] == '0')
        --count;
    const QLatin1StringView digits(d.digits, count);
    const int exponent = d.exponent;

    QString text;
    text.reserve(count + 24);
    if (value < 0)
        text += QLatin1Char('-');
    if (exponent >= significantDigits || exponent < -5) {
        text += QLatin1Char(digits.front());
        if (count > 1)
            text.append(rs.decimalSeparator).append(digits.sliced(1));
        text.append(QLatin1Char('E')).append(QString::number(exponent));
        return text;
    }
    if (exponent < 0) {
        text.append(QLatin1Char('0')).append(rs.decimalSeparator);
        for (int i = 0; i < -exponent - 1; ++i)
            text += QLatin1Char('0');
        text += digits;
        return text;
    }
    const int integerCount = exponent + 1;
    if (count <= integerCount) {
        text += digits;
        for (int i = count; i < integerCount; ++i)
            text += QLatin1Char('0');
        return text;
    }
    text.append(digits.first(integerCount)).append(rs.decimalSeparator).append(digits.sliced(integerCount));
    return text;
}

QString integerForm(qint64 value)
{
    return QString::number(value);
}

QString dayFirstDateForm(const QDate &date, const RegionalSettings &rs)
{
    const QDate d = validOrDayZero(date);
    QString text;
    text.reserve(12);
    appendZeroPadded(text, d.day(), 2);
    text += rs.dateSeparator;
    appendZeroPadded(text, d.month(), 2);
    text += rs.dateSeparator;
    appendZeroPadded(text, d.year(), 4);
    return text;
}

QString yearFirstDateForm(const QDate &date)
{
    const QDate d = validOrDayZero(date);
    QString text;
    text.reserve(12);
    appendZeroPadded(text, d.year(), 4);
    text += QLatin1Char('-');
    appendZeroPadded(text, d.month(), 2);
    text += QLatin1Char('-');
    appendZeroPadded(text, d.day(), 2);
    return text;
}

QString fileTimeStamp(const QDateTime &localDateTime)
{
    const QTime time = localDateTime.time().isValid() ? localDateTime.time() : QTime(0, 0);
    QString text = yearFirstDateForm(localDateTime.date());
    text += QLatin1Char(' ');
    appendZeroPadded(text, time.hour(), 2);
    appendZeroPadded(text, time.minute(), 2);
    return text;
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
