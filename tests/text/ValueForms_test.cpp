/*
 * Checks the text forms of numbers, dates, time stamps, trimmed text and document numbers. Fixed
 * tables pin down known values, those of the decimal forms through expectForms, which runs one
 * form under both regional settings. The nested namespace builds the same decimal and date forms
 * step by step: a double becomes 15 decimal digits and an exponent, and rounding and layout then
 * work on those digits. The last test requires both constructions to give equal text for thousands
 * of generated values, so a change to one of these forms has to be made in both places.
 */
#include "text/ValueForms.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <random>
#include <string_view>

using namespace veltrano;

// GoogleTest finds this printer through the namespace of QString, the global one, so it has to
// stay outside the unnamed namespace.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

const RegionalSettings brazilian = RegionalSettings::brazilian();
const RegionalSettings fullStop = RegionalSettings::fullStop();

// One value and its text under Brazilian and under full-stop settings.
struct NumberCase {
    double value;
    const char *brazilianText;
    const char *fullStopText;
};

void expectForms(QString (*form)(double, const RegionalSettings &), const std::vector<NumberCase> &cases)
{
    for (const NumberCase &c : cases) {
        // 17 significant digits identify a double exactly, so 1.005 is reported as
        // 1.0049999999999999 and the reader sees on which side of the half the stored value lies.
        SCOPED_TRACE(testing::Message() << "value " << std::setprecision(17) << c.value);
        EXPECT_EQ(form(c.value, brazilian), QString::fromUtf8(c.brazilianText));
        EXPECT_EQ(form(c.value, fullStop), QString::fromUtf8(c.fullStopText));
    }
}

// The forms as they were written before they were built in a digit buffer, kept as the reference the buffer's
// forms must equal character for character.
namespace previous {

constexpr int significantDigits = 15;

// A finite, non-zero magnitude as 15 significant decimal digits d1 d2 ... d15 and the power of ten of d1.
struct DecimalDigits {
    QString digits;
    int exponent = 0;
};

// Infinity and NaN have no 'e' in their text to split at, so callers deal with them, and with the
// sign, first. 1234.5 is written as 1.23450000000000e+03 and gives the digits 123450000000000 with
// exponent 3.
DecimalDigits decimalDigits(double magnitude)
{
    // The scientific form with 14 decimals, "d.dddddddddddddde+XX", as printf's "%.14e" writes it: the binary
    // value converted exactly, then rounded. to_chars does that without printf's parsing and locale (a document
    // has some twenty amounts).
    char buffer[64];
    const std::to_chars_result written = std::to_chars(
        buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, significantDigits - 1);
    // to_chars writes no terminating zero, so the length has to come from the returned end
    // pointer.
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
    // NaN has to be asked for first: it compares false with 0 and would otherwise come out as INF.
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Adds one to a string of decimal digits, growing it by a digit when every digit was 9.
void incrementDigits(QString &digits)
{
    // Carries from the right: 1299 becomes 1300 and the loop ends at the 2. Only when no digit
    // stops the carry does the text grow, 99 becoming 100.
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
        // A separator goes before a digit when the digits left, that one included, are a multiple
        // of three. 1200000 has 7 digits, so this happens at i = 1 and i = 4 and gives 1.200.000;
        // i > 0 keeps 100 from starting with a separator.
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
    // Zero, negative zero included, skips this block and leaves both strings empty; the steps
    // below then make 0 and 00 of them.
    if (value != 0) {
        const DecimalDigits d = decimalDigits(std::fabs(value));
        const int integerCount = d.exponent + 1; // digits before the decimal point
        if (integerCount >= d.digits.size()) {
            // 1e20 needs 21 whole digits but only 15 are known, so six zeros fill the rest and no
            // fraction remains.
            integerDigits = d.digits + QString(integerCount - d.digits.size(), QLatin1Char('0'));
        } else if (integerCount <= 0) {
            // 0.004999 has exponent -3 and so an integerCount of -2: two zeros go in front of its
            // digits, and the fraction starts with 004999.
            fraction = QString(-integerCount, QLatin1Char('0')) + d.digits;
        } else {
            integerDigits = d.digits.left(integerCount);
            fraction = d.digits.mid(integerCount);
        }
    }
    // Rounds the decimal digits, not the binary value. 1.005 is stored slightly below the half,
    // but its 15 digits are 100500000000000, so the third decimal is 5 and the result is 1.01. The
    // sign is added later, so halves move away from zero for negative values too.
    const bool roundUp = fraction.size() > decimals && fraction.at(decimals) >= QLatin1Char('5');
    // Whole digits and two decimals form one run so that a carry can pass the decimal point: 0.995
    // keeps 99, which becomes 100 and is split again into 1 and 00.
    QString kept = integerDigits + fraction.left(decimals).leftJustified(decimals, QLatin1Char('0'));
    if (roundUp)
        incrementDigits(kept);
    QString wholePart = kept.left(kept.size() - decimals);
    while (wholePart.size() > 1 && wholePart.startsWith(QLatin1Char('0')))
        wholePart.remove(0, 1);
    if (wholePart.isEmpty())
        wholePart = QStringLiteral("0");
    const QString decimalsPart = kept.right(decimals);
    // The sign is decided on the rounded text, so -0.001 is written 0.00 without a minus while
    // -0.005 becomes -0.01.
    const bool isZero = wholePart == QLatin1String("0") && decimalsPart == QLatin1String("00");
    const QString sign = value < 0 && !isZero ? QStringLiteral("-") : QString();
    const QString wholeText = grouped ? withThousands(wholePart, rs.thousandsSeparator) : wholePart;
    return sign + wholeText + rs.decimalSeparator + decimalsPart;
}

QString zeroPadded(int number, int width)
{
    // The minus sign is not counted in the width and wider numbers are not cut: with width 4, -44
    // gives -0044 and 12345 stays as it is.
    const QString digits = QString::number(std::abs(number)).rightJustified(width, QLatin1Char('0'));
    return number < 0 ? QStringLiteral("-") + digits : digits;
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

    // The exponent is the one after rounding to 15 digits, so 999999999999999.9 already counts as
    // 1E15 here. At the lower end 0.000012 has exponent -5 and stays plain, while 0.0000015 has -6
    // and becomes 1.5E-6.
    if (exponent >= significantDigits || exponent < -5) {
        QString mantissa = digits.left(1);
        if (digits.size() > 1)
            mantissa += rs.decimalSeparator + digits.mid(1);
        return sign + mantissa + QLatin1Char('E') + QString::number(exponent);
    }
    if (exponent < 0)
        return sign + QLatin1Char('0') + rs.decimalSeparator + QString(-exponent - 1, QLatin1Char('0')) + digits;
    const int integerCount = exponent + 1;
    // Puts back the whole-number zeros removed above: 100 has the single digit 1 and an
    // integerCount of 3, so two zeros follow.
    if (digits.size() <= integerCount)
        return sign + digits + QString(integerCount - digits.size(), QLatin1Char('0'));
    return sign + digits.left(integerCount) + rs.decimalSeparator + digits.mid(integerCount);
}

QString dayFirstDateForm(const QDate &date, const RegionalSettings &rs)
{
    // Null dates and impossible ones such as 30 February are both invalid and are written as day
    // zero.
    const QDate d = (date.isValid() ? date : dayZero());
    return zeroPadded(d.day(), 2) + rs.dateSeparator + zeroPadded(d.month(), 2) + rs.dateSeparator
        + zeroPadded(d.year(), 4);
}

QString yearFirstDateForm(const QDate &date)
{
    const QDate d = (date.isValid() ? date : dayZero());
    return zeroPadded(d.year(), 4) + QLatin1Char('-') + zeroPadded(d.month(), 2) + QLatin1Char('-')
        + zeroPadded(d.day(), 2);
}

} // namespace previous

} // namespace

TEST(ValueForms, AmountFormRoundsHalfAwayFromZeroOnTheDecimalText)
{
    // 0.125 lies exactly halfway and goes away from zero under either sign. 123456789012.345 uses
    // up all 15 digits, and the last of them still decides the rounding.
    expectForms(amountForm,
        {
            { 1.0 / 8, "0,13", "0.13" },
            { -2.5, "-2,50", "-2.50" },
            { -0.125, "-0,13", "-0.13" },
            { 0, "0,00", "0.00" },
            { -0.0, "0,00", "0.00" },
            // Not halfway in binary, halfway in the decimal text the value reads as.
            { 1.005, "1,01", "1.01" },
            { 2.675, "2,68", "2.68" },
            { 0.995, "1,00", "1.00" },
            { 999.995, "1000,00", "1000.00" },
            { 123456789012.345, "123456789012,35", "123456789012.35" },
            { 0.004999, "0,00", "0.00" },
            { -0.001, "0,00", "0.00" }, // rounds to zero: no minus sign
            { -0.005, "-0,01", "-0.01" },
            { 1234567.891, "1234567,89", "1234567.89" },
            { 7, "7,00", "7.00" },
            { 1e-20, "0,00", "0.00" },
            { 1e20, "100000000000000000000,00", "100000000000000000000.00" },
            { std::numeric_limits<double>::quiet_NaN(), "NAN", "NAN" },
            { -std::numeric_limits<double>::infinity(), "-INF", "-INF" },
        });
}

TEST(ValueForms, GroupedAmountFormSeparatesGroupsOfThree)
{
    // Rounding comes before grouping: 999.999 turns into 1000.00 first and so gets a separator
    // that its own three whole digits would not need.
    expectForms(groupedAmountForm,
        {
            { 1200000.5, "1.200.000,50", "1,200,000.50" },
            { 100, "100,00", "100.00" },
            { 1000, "1.000,00", "1,000.00" },
            { 999.999, "1.000,00", "1,000.00" },
            { -1234.5, "-1.234,50", "-1,234.50" },
            { 123456.789, "123.456,79", "123,456.79" },
            { 0.5, "0,50", "0.50" },
            { 0, "0,00", "0.00" },
        });
}

TEST(ValueForms, GeneralNumberFormIsShortestTextOfFifteenDigits)
{
    expectForms(generalNumberForm,
        {
            { 0, "0", "0" },
            { -0.0, "0", "0" },
            { 401, "401", "401" },
            { 100, "100", "100" },
            { 1.5, "1,5", "1.5" },
            { 12.5, "12,5", "12.5" },
            { -2.25, "-2,25", "-2.25" },
            { 1234.5678, "1234,5678", "1234.5678" },
            { 0.1 + 0.2, "0,3", "0.3" },
            { 1.0 / 3, "0,333333333333333", "0.333333333333333" },
            { 999999999999999, "999999999999999", "999999999999999" },
            { 999999999999999.9, "1E15", "1E15" }, // rounding to 15 digits reaches the exponent form
            { 1e15, "1E15", "1E15" },
            { -1e15, "-1E15", "-1E15" },
            { 123456789012345678.0, "1,23456789012346E17", "1.23456789012346E17" },
            { 1e100, "1E100", "1E100" },
            { 0.00001, "0,00001", "0.00001" },
            { 0.000012, "0,000012", "0.000012" },
            { 0.0000015, "1,5E-6", "1.5E-6" },
            { -0.0000015, "-1,5E-6", "-1.5E-6" },
            { 2.5e-300, "2,5E-300", "2.5E-300" },
            { std::numeric_limits<double>::denorm_min(), "4,94065645841247E-324", "4.94065645841247E-324" },
            { std::numeric_limits<double>::infinity(), "INF", "INF" },
        });
}

TEST(ValueForms, IntegerForm)
{
    EXPECT_EQ(integerForm(0), QStringLiteral("0"));
    EXPECT_EQ(integerForm(-42), QStringLiteral("-42"));
    EXPECT_EQ(integerForm(std::numeric_limits<qint64>::max()), QStringLiteral("9223372036854775807"));
    // The smallest qint64 has no positive counterpart, so a form that negated the number before
    // writing its digits would overflow here.
    EXPECT_EQ(integerForm(std::numeric_limits<qint64>::min()), QStringLiteral("-9223372036854775808"));
}

TEST(ValueForms, DateFormsWriteDayZeroForNullAndInvalidDates)
{
    // A copy with only the date separator changed shows that the day-first form takes it from the
    // settings; the year-first form takes no settings and keeps its hyphens.
    RegionalSettings hyphenDates = brazilian;
    hyphenDates.dateSeparator = QLatin1Char('-');

    const struct {
        QDate date;
        const char *dayFirst;
        const char *dayFirstHyphens;
        const char *yearFirst;
    } cases[] = {
        { QDate(2024, 3, 5), "05/03/2024", "05-03-2024", "2024-03-05" },
        { QDate(1999, 12, 31), "31/12/1999", "31-12-1999", "1999-12-31" },
        { QDate(9, 1, 2), "02/01/0009", "02-01-0009", "0009-01-02" },
        { dayZero(), "30/12/1899", "30-12-1899", "1899-12-30" }, { QDate(), "30/12/1899", "30-12-1899", "1899-12-30" },
        { QDate(2023, 2, 30), "30/12/1899", "30-12-1899", "1899-12-30" }, // invalid day
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.yearFirst);
        EXPECT_EQ(dayFirstDateForm(c.date, brazilian), QString::fromUtf8(c.dayFirst));
        EXPECT_EQ(dayFirstDateForm(c.date, fullStop), QString::fromUtf8(c.dayFirst));
        EXPECT_EQ(dayFirstDateForm(c.date, hyphenDates), QString::fromUtf8(c.dayFirstHyphens));
        EXPECT_EQ(yearFirstDateForm(c.date), QString::fromUtf8(c.yearFirst));
    }
}

TEST(ValueForms, RegionalFormsOfALocaleNeverSeparateDatesWithABlank)
{
    const struct {
        const char *name; // empty: the C locale of a server without one
        QChar decimal;
        QChar thousands;
        QChar date;
    } cases[] = {
        { "C", u'.', u',', u'/' }, // its short date format, "d MMM yyyy", has only blanks
        { "POSIX", u'.', u',', u'/' },
        { "pt_BR", u',', u'.', u'/' },
        { "en_US", u'.', u',', u'/' },
        { "de_DE", u',', u'.', u'.' },
        { "nl_NL", u',', u'.', u'-' },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RegionalSettings> regional = RegionalSettings::forName(QString::fromLatin1(c.name));
        ASSERT_TRUE(regional.has_value());
        EXPECT_EQ(regional->decimalSeparator, c.decimal);
        EXPECT_EQ(regional->thousandsSeparator, c.thousands);
        EXPECT_EQ(regional->dateSeparator, c.date);
        EXPECT_TRUE(regional->pinned);
    }
    EXPECT_EQ(
        dayFirstDateForm(QDate(2024, 3, 5), RegionalSettings::fromLocale(QLocale::c())), QStringLiteral("05/03/2024"));
    EXPECT_EQ(RegionalSettings::forName(QStringLiteral("pt_BR.UTF-8"))->localeName, QStringLiteral("pt_BR"));
    EXPECT_EQ(RegionalSettings::forName(QStringLiteral("pt"))->decimalSeparator, u',');
    // A known language with an unknown country, as in pt_XX, is refused as a whole and does not
    // fall back to pt.
    for (const char *unknown : { "xx_nenhum", "pt_XX", "brasil" })
        EXPECT_FALSE(RegionalSettings::forName(QString::fromLatin1(unknown)).has_value()) << unknown;
    // An empty name is accepted, unlike an unknown one, but its settings are not pinned as those
    // of a named locale are.
    EXPECT_FALSE(RegionalSettings::forName(QString())->pinned);
}

TEST(ValueForms, FileTimeStamp)
{
    // Seconds are cut off, not rounded, so 09:07:59 gives 0907 and two stamps of the same minute
    // are equal. A null time gives day zero at midnight.
    EXPECT_EQ(fileTimeStamp(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 59))), QStringLiteral("2024-03-05 0907"));
    EXPECT_EQ(fileTimeStamp(QDateTime(QDate(2024, 12, 31), QTime(23, 59))), QStringLiteral("2024-12-31 2359"));
    EXPECT_EQ(fileTimeStamp(QDateTime(QDate(2024, 1, 1), QTime(0, 0))), QStringLiteral("2024-01-01 0000"));
    EXPECT_EQ(fileTimeStamp(QDateTime()), QStringLiteral("1899-12-30 0000"));
}

TEST(ValueForms, TrimmedTextDropsCodesUpToBlankAtBothEnds)
{
    // Blanks, tabs, line ends, NUL and other control characters go, but only at the ends: the two
    // blanks inside the name stay.
    const struct {
        QString text;
        QString trimmed;
    } cases[] = {
        { QStringLiteral("  Maria  da Silva \t\r\n"), QStringLiteral("Maria  da Silva") },
        { QString(QChar(0)) + QStringLiteral("\x01x y\x1f ") + QChar(0), QStringLiteral("x y") },
        { QStringLiteral(" \t "), QString() },
        { QString(), QString() },
        // U+00A0 (no-break space) is above code 32 and stays.
        { QStringLiteral(" \u00A0ab\u00A0 "), QStringLiteral("\u00A0ab\u00A0") },
    };
    for (const auto &c : cases)
        EXPECT_EQ(trimmedText(c.text), c.trimmed);
}

TEST(ValueForms, DocumentDigitsRemoveDocumentPunctuationOnly)
{
    const struct {
        const char *text;
        const char *cleaned;
    } cases[] = {
        { "12.345.678/0001-90", "12345678000190" }, // CNPJ
        { "123.456.789-09", "12345678909" }, // CPF
        { "12 345,6:7", "12 34567" }, // blanks stay, commas and colons go
        { "ABC-1/x", "ABC1x" },
        { "", "" },
        { "São-Paulo", "SãoPaulo" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(documentDigits(QString::fromUtf8(c.text)), QString::fromUtf8(c.cleaned));
}

// Every form equals the previous construction on amounts of every size, on the edges of rounding and on
// generated values, under both separators, and on dates from before the common era to the far future.
TEST(ValueForms, FormsMatchThePreviousConstructionOnGeneratedValues)
{
    // Chosen where a form changes its course: halves of a cent, carries into a new digit, the
    // limits of E notation, the extremes of double and the non-finite values.
    std::vector<double> values { 0.0, -0.0, 0.005, -0.005, 0.0049999, 0.995, -0.995, 9.995, 99.995, 999999.995, 1e-7,
        1.5e-6, 0.0001, 123456789012345.0, 1234567890123456.0, 1e15, 1e16, 9.99999999999999e14, 1e300,
        -1.7976931348623157e308, 5e-324, std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() };
    // The fixed seed repeats the same values on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937_64 random(20270103);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-12, 18);
    std::uniform_int_distribution<int> cents(-10000000, 10000000);
    for (int i = 0; i < 4000; ++i) {
        values.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
        // Amounts of whole cents up to 100,000 either way; every third one gets half a cent more,
        // which puts it on or next to a rounding edge.
        values.push_back(cents(random) / 100.0 + (i % 3 == 0 ? 0.005 : 0.0));
    }
    for (const RegionalSettings &rs : { brazilian, fullStop }) {
        for (const double v : values) {
            SCOPED_TRACE(testing::Message() << "value " << std::setprecision(17) << v);
            // ASSERT stops at the first difference; with over 8,000 values one wrong rule would
            // otherwise fill the log. The results are texts, so NaN compares equal to NaN.
            ASSERT_EQ(amountForm(v, rs), previous::amountForm(v, rs));
            ASSERT_EQ(groupedAmountForm(v, rs), previous::groupedAmountForm(v, rs));
            ASSERT_EQ(generalNumberForm(v, rs), previous::generalNumberForm(v, rs));
        }
        // A negative year, a year of one digit and one of five exercise the padding around its
        // width of 4, and the null date exercises day zero.
        for (const QDate &date :
            { QDate(-44, 3, 15), QDate(1, 1, 1), QDate(999, 12, 31), QDate(2027, 1, 3), QDate(12345, 6, 7), QDate() }) {
            ASSERT_EQ(dayFirstDateForm(date, rs), previous::dayFirstDateForm(date, rs));
            ASSERT_EQ(yearFirstDateForm(date), previous::yearFirstDateForm(date));
        }
    }
}
