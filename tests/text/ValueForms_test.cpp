#include "text/ValueForms.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>

using namespace veltrano;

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
        SCOPED_TRACE(testing::Message() << "value " << std::setprecision(17) << c.value);
        EXPECT_EQ(form(c.value, brazilian), QString::fromUtf8(c.brazilianText));
        EXPECT_EQ(form(c.value, fullStop), QString::fromUtf8(c.fullStopText));
    }
}

} // namespace

TEST(ValueForms, AmountFormRoundsHalfAwayFromZeroOnTheDecimalText)
{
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
    EXPECT_EQ(integerForm(std::numeric_limits<qint64>::min()), QStringLiteral("-9223372036854775808"));
}

TEST(ValueForms, DateFormsWriteDayZeroForNullAndInvalidDates)
{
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
    for (const char *unknown : { "xx_nenhum", "pt_XX", "brasil" })
        EXPECT_FALSE(RegionalSettings::forName(QString::fromLatin1(unknown)).has_value()) << unknown;
    EXPECT_FALSE(RegionalSettings::forName(QString())->pinned);
}

TEST(ValueForms, FileTimeStamp)
{
    EXPECT_EQ(fileTimeStamp(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 59))), QStringLiteral("2024-03-05 0907"));
    EXPECT_EQ(fileTimeStamp(QDateTime(QDate(2024, 12, 31), QTime(23, 59))), QStringLiteral("2024-12-31 2359"));
    EXPECT_EQ(fileTimeStamp(QDateTime(QDate(2024, 1, 1), QTime(0, 0))), QStringLiteral("2024-01-01 0000"));
    EXPECT_EQ(fileTimeStamp(QDateTime()), QStringLiteral("1899-12-30 0000"));
}

TEST(ValueForms, TrimmedTextDropsCodesUpToBlankAtBothEnds)
{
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
