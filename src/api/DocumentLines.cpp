#include "api/DocumentLines.h"

#include "api/JsonText.h"
#include "api/ValueForms.h"

namespace veltrano {

QString memberLine(int indent, const QString &name, const QString &value, const QString &ending)
{
    return QString(indent, QLatin1Char(' ')) + QLatin1Char('"') + name + QStringLiteral("\":\"")
        + jsonStringContent(value) + QLatin1Char('"') + ending;
}

QStringList documentOpeningLines(const QString &merchantDocumentNumber)
{
    return {QStringLiteral(" { "), memberLine(5, QStringLiteral("merchant"), merchantDocumentNumber, QStringLiteral(","))};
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
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

} // namespace veltrano
