#pragma once

#include "text/RegionalSettings.h"

#include <QDate>
#include <QDateTime>
#include <QString>

namespace veltrano {

// The text forms in which values are written into documents, form fields, log lines and file names.
//
// Decimal rounding: a double is first written as its decimal text with 15 significant digits (what the stored
// number reads as; 1.005 reads as 1.00500000000000, not as its binary neighbour 1.00499999999999989...). That text
// is then rounded to the places the form needs, a digit 5 in the first dropped place rounding away from zero.
// A value that rounds to zero is written without a minus sign. NaN gives "NAN", infinities "INF" and "-INF".
//
// Dates: a null date column reaches these forms as 30 December 1899 (day zero). An invalid QDate (or a QDateTime
// with an invalid date) is written as day zero too; an invalid time as 00:00.

// Mask "0.00": at least one integer digit, the decimal separator, two decimals; no grouping. 1/8 -> "0,13".
QString amountForm(double value, const RegionalSettings &rs);
// Mask ",0.00": the amount form with the thousands separator between groups of three integer digits.
QString groupedAmountForm(double value, const RegionalSettings &rs);
// The shortest text with at most 15 significant digits; the decimal separator only when there are decimals;
// magnitudes of 1E15 and above or below 1E-5 as mantissa, "E", exponent ("1E15", "1,5E-6", "-2,5E20"). 0 -> "0".
QString generalNumberForm(double value, const RegionalSettings &rs);
// Decimal digits, a minus sign before negative values.
QString integerForm(qint64 value);
// "dd/mm/yyyy" with the regional date separator.
QString dayFirstDateForm(const QDate &date, const RegionalSettings &rs);
// "yyyy-mm-dd", always with hyphens.
QString yearFirstDateForm(const QDate &date);
// "yyyy-mm-dd hhmm" of a local date and time, the hour 00 to 23.
QString fileTimeStamp(const QDateTime &localDateTime);
// The text without the characters of codes 0 to 32 at its start and end.
QString trimmedText(const QString &text);
// A CPF or CNPJ without its punctuation: every ".", ",", "-", "/" and ":" removed, everything else kept in order.
QString documentDigits(const QString &text);

// Day zero of the date scale: the date that a null date column reads as.
QDate dayZero();

} // namespace veltrano
