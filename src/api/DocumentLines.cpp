/*
 * Builds the platform documents as lists of text lines, which documentText finally joins. Both
 * memberLine overloads go through one template, so every member has the same layout and only its
 * value is escaped; names must need no escaping.
 */
#include "api/DocumentLines.h"

#include "text/JsonText.h"
#include "text/ValueForms.h"

#include <algorithm>

namespace veltrano {

namespace {

// Copies Latin-1 or UTF-16 text into place; gives the end.
QChar *put(QChar *out, QLatin1StringView text)
{
    for (const char c : text)
        *out++ = QLatin1Char(c);
    return out;
}

QChar *put(QChar *out, QStringView text)
{
    std::copy(text.begin(), text.end(), out);
    return out + text.size();
}

template <typename Text> QString memberLineOf(int indent, Text name, const QString &value, Text ending)
{
    // A document has some hundred and forty of these lines: the common one, a value with nothing to escape, is
    // written into a text made to its size at once.
    if (!jsonStringNeedsEscape(value)) {
        // The 5 are the four quotation marks and the colon. The text starts uninitialised, so the
        // size must match what is written exactly: indent 5, name "iss", value "2,50" and ending
        // "," make 5 + 3 + 4 + 1 + 5 = 18.
        QString line(indent + name.size() + value.size() + ending.size() + 5, Qt::Uninitialized);
        QChar *out = std::fill_n(line.data(), indent, QLatin1Char(' '));
        *out++ = QLatin1Char('"');
        out = put(out, name);
        out = put(out, QLatin1StringView("\":\""));
        out = put(out, QStringView(value));
        *out++ = QLatin1Char('"');
        put(out, ending);
        return line;
    }
    QString line;
    // Only an estimate, with some room for escapes; the text still grows if they need more.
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
    return memberLineOf(indent, QStringView(name), value, QStringView(ending));
}

QString memberLine(int indent, QLatin1StringView name, const QString &value, QLatin1StringView ending)
{
    return memberLineOf(indent, name, value, ending);
}

// Leaves the object open and ends in a comma, so another member must follow.
QStringList documentOpeningLines(const QString &merchantDocumentNumber)
{
    return { QStringLiteral(" { "),
        memberLine(5, QStringLiteral("merchant"), merchantDocumentNumber, QStringLiteral(",")) };
}

QStringList additionObjectLines(const AdditionValues &a, const RegionalSettings &rs)
{
    const QLatin1StringView comma(",");
    // Each amount ends in a comma because published_at, which ends in a blank instead, is the last
    // member. New amounts belong before it, or the JSON breaks.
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
    // Adds up the lengths first, 2 more per line for CR LF, so the text is allocated once. An
    // empty list gives an empty text.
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
