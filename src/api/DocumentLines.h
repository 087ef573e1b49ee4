#pragma once

#include "text/RegionalSettings.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace veltrano {

// The documents sent to the platform are written line by line, as text, in a fixed layout; these build the
// pieces that several documents share.

// Indentation blanks, the name in quotation marks, a colon, the value as a JSON string, then the line's ending.
QString memberLine(int indent, const QString &name, const QString &value, const QString &ending);
QString memberLine(int indent, QLatin1StringView name, const QString &value, QLatin1StringView ending);

// The values of the "addition" object, as read from an addition row (a null amount reads as 0, a null date as
// day zero).
struct AdditionValues {
    double total = 0; // VALOR_REAL
    QString reference; // ADITIVO as text
    double discount = 0; // VALOR_DESCONTO
    double paid = 0; // LIQUIDO
    double iof = 0; // VALOR_IOF
    double additionalIof = 0; // VALOR_CPMF
    double advalorem = 0; // ADVALOREM
    double operationsExpenses = 0; // DESPESA
    double minimumTerm = 0; // prazo_medio
    double iss = 0; // VALOR_ISS
    QDate publishedAt; // DATA
};

// " { " and the "merchant" line.
QStringList documentOpeningLines(const QString &merchantDocumentNumber);
// The "addition" opener, its eleven members and its closer.
QStringList additionObjectLines(const AdditionValues &addition, const RegionalSettings &rs);

// The whole text of a document: every line followed by a carriage return and a line feed, the last one too.
QString documentText(const QStringList &lines);

} // namespace veltrano
