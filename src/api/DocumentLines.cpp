#include "api/DocumentLines.h"

#include "text/JsonText.h"
#include "text/ValueForms.h"

namespace veltrano {

namespace {

template <typename Text> QString memberLineOf(int indent, Text name, const QString &value, Text ending)
{
    // Built in one buffer: a document has some hundred and forty of these lines.
    QString line;
    line.reserve(indent + name.size() + value.size() + ending.size() + 16);
    line.resize(indent, QLatin1Char(' '));
    line.append(QLatin1Char('"')).append(name).append(QLatin1String("\":\""));
    appendJsonStringContent(line, value);
    line.append(QLatin1Char('"')).append(ending);
    return line;
}

} // namespace

QString memberLine(int indent, const QString &name, const QString &value, const QString &ending)
{
    return memberLineOf<const QString &>(indent, name, value, ending);
}

QString memberLine(int indent, QLatin1StringView name, const QString &value, QLatin1StringView ending)
{
    return memberLineOf(indent, name, value, ending);
}

QStringList documentOpeningLines(const QString &merchantDocumentNumber)
{
    return { QStringLiteral(" { "),
        memberLine(5, QStringLiteral("merchant"), merchantDocumentNumber, QStringLiteral(",")) };
}

QStringList additionObjectLines(const AdditionValues &a, const RegionalSettings &rs)
{
    const QLatin1StringView comma(",");
    auto amount
        = [&](const char *name, double v) { return memberLine(5, QLatin1StringView(name), amountForm(v, rs), comma); };
    return {
        QStringLiteral("     \"addition\": { "),
        amount("total", a.total),
        memberLine(5, QLatin1StringView("reference"), a.reference, comma),
        amount("discount", a.discount),
        amount("paid", a.paid),
        amount("iof", a.iof),
        amount("additional_iof", a.additionalIof),
        amount("advalorem", a.advalorem),
        amount("operations_expenses", a.operationsExpenses),
        amount("minimum_term", a.minimumTerm),
        amount("iss", a.iss),
        memberLine(5, QLatin1StringView("published_at"), dayFirstDateForm(a.publishedAt, rs), QLatin1StringView(" ")),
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
