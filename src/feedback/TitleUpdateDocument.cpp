/*
 * Writes one operation's title update as text lines in the order they are sent: the opening lines,
 * the addition object, the titles array and the closing brace.
 */
#include "feedback/TitleUpdateDocument.h"

#include "text/ValueForms.h"

namespace veltrano {

QString titleStatusSent(const QString &statusRead)
{
    const QString status = trimmedText(statusRead);
    return status == QLatin1String("P") ? QStringLiteral("C") : status;
}

QStringList titleUpdateDocumentLines(const QString &merchantDocumentNumber, const AdditionValues &addition,
    const QList<TitleUpdateItem> &titles, const RegionalSettings &rs)
{
    QStringList lines = documentOpeningLines(merchantDocumentNumber);
    lines << additionObjectLines(addition, rs);
    lines << QStringLiteral("     \"titles\" : ") << QStringLiteral("     [          ");
    // The array needs a comma between items and none after the last. With two titles, i = 0 tests
    // 1 < 2 and adds it, i = 1 tests 2 < 2 and does not. An empty list leaves an empty array.
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const TitleUpdateItem &title = titles.at(i);
        lines << QStringLiteral("        {            ")
              << memberLine(12, QStringLiteral("uuid"), trimmedText(title.uuid), QStringLiteral(", "))
              << memberLine(12, QStringLiteral("status"), titleStatusSent(title.status), QStringLiteral(", "))
              << memberLine(12, QStringLiteral("due_date"), dayFirstDateForm(title.dueDate, rs), QStringLiteral(" "))
              << (i + 1 < titles.size() ? QStringLiteral("       }, ") : QStringLiteral("       }  "));
    }
    lines << QStringLiteral("      ] ") << QStringLiteral(" }      ");
    return lines;
}

} // namespace veltrano
