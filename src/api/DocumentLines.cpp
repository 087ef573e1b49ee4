#include "api/DocumentLines.h"

#include "text/JsonText.h"
#include "text/ValueForms.h"

namespace veltrano {

QString memberLine(int indent, const QString &name, const QString &value, const QString &ending)
{
    // Built in one buffer: a document has some hundred and forty of these lines.
    QString line;
    line.reserve(indent + name.size() + value.size() + ending.size() + 16);
    line.resize(indent, QLatin1Char(' '));
    line += QLatin1Char('"') + name + QLatin1String("\":\"");
    appendJsonStringContent(line, value);
    line += QLatin1Char('"') + ending;
    return line;
}

QStringList documentOpeningLines(const QString &merchantDocumentNumber)
{
    return { QStringLiteral(" { "),
        memberLine(5, QStringLiteral("merchant"), merchantDocumentNumber, QStringLiteral(",")) };
}

QStringList additionObjectLines(const AdditionValues &a, const RegionalSettings &rs)
{
    const QString comma = QStringLiteral(",");
    auto amount = [&](double v) { return amountForm(v, rs); };
    return {
        QStringLiteral("     \"addition\": { "),
        memberLine(5, QStringLiteral("total"), amount(a.total), comma),
        memberLine(5, QStringLiteral("reference"), a.reference, comma),
        memberLine(5, QStringLiteral("discount"), amount(a.discount), comma),
        memberLine(5, QStringLiteral("paid"), amount(a.paid), comma),
        memberLine(5, QStringLiteral("iof"), amount(a.iof), comma),
        memberLine(5, QStringLiteral("additional_iof"), amount(a.additionalIof), comma),
        memberLine(5, QStringLiteral("advalorem"), amount(a.advalorem), comma),
        memberLine(5, QStringLiteral("operations_expenses"), amount(a.operationsExpenses), comma),
        memberLine(5, QStringLiteral("minimum_term"), amount(a.minimumTerm), comma),
        memberLine(5, QStringLiteral("iss"), amount(a.iss), comma),
        memberLine(5, QStringLiteral("published_at"), dayFirstDateForm(a.publishedAt, rs), QStringLiteral(" ")),
        QStringLiteral("     }, "),
    };
}

QString documentText(const QStringList &lines)
{
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + 2;
    QString text;
    text.reserve(size);
    for (const QString &line : lines)
        text += line + QLatin1String("\r\n");
    return text;
}

} // namespace veltrano
