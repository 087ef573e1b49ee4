/*
 * Reduces an addition's date and titles to one line of text that can be compared, and tells in
 * words how two such lines differ. currentAdditionIdentity reads the row and its titles afresh and
 * passes them to additionIdentity, whose format identityChanges takes apart again.
 */
#include "export/AdditionIdentity.h"

#include "backoffice/SelectedRows.h"
#include "backoffice/Statement.h"
#include "export/Addition.h"
#include "export/AdditionDocument.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace veltrano {

namespace {

// identityChanges splits on the separator and cuts the date label by its length, so an identity
// built with other texts would compare as changed.
const QString datePart = QStringLiteral("data ");
const QString titlePart = QStringLiteral("título ");
const QString separator = QStringLiteral("; ");

QString titleIdentity(const Row &title)
{
    // Fixed formats give equal values equal text: 250.5 becomes "valor 250.50".
    return titlePart + title.fieldAsText(QStringLiteral("NUM_TITULO")).trimmed() + QStringLiteral(" vencimento ")
        + title.fieldAsDateTime(QStringLiteral("DATA_VENCIMENTO")).date().toString(Qt::ISODate)
        + QStringLiteral(" valor ") + QString::number(title.fieldAsDouble(QStringLiteral("VALOR_TITULO")), 'f', 2);
}

} // namespace

QString additionIdentity(const Row &addition, const SelectedRows &titles)
{
    QStringList parts;
    for (int i = 0; i < titles.size(); ++i)
        parts << titleIdentity(titles.at(i));
    // Makes the line independent of the order the titles were read in. The order is that of text:
    // "título 10" comes before "título 9".
    std::sort(parts.begin(), parts.end());
    parts.prepend(datePart + addition.fieldAsDateTime(QStringLiteral("DATA")).date().toString(Qt::ISODate));
    return parts.join(separator);
}

QString currentAdditionIdentity(BackofficeConnection &database, const AdditionKey &key)
{
    const SelectedRows rows
        = selectRows(database, additionStatement(QStringLiteral("select data from aditivos"), key, {}));
    if (rows.isEmpty())
        return QString();
    return additionIdentity(rows.first(), selectTitlesOfAddition(database, key));
}

QString identityChanges(const QString &before, const QString &now)
{
    const QStringList was = before.split(separator);
    const QStringList is = now.split(separator);
    QStringList changes;
    if (was.value(0) != is.value(0))
        changes << QStringLiteral("a data mudou de %1 para %2")
                       .arg(was.value(0).mid(datePart.size()), is.value(0).mid(datePart.size()));
    // Part 0 is the date, so titles start at 1. A title whose value changed is another text: it is
    // reported once as gone and once as entered.
    const QSet<QString> wasTitles(was.begin() + std::min<qsizetype>(1, was.size()), was.end());
    const QSet<QString> isTitles(is.begin() + std::min<qsizetype>(1, is.size()), is.end());
    for (const QString &title : was.mid(1)) {
        if (!isTitles.contains(title))
            changes << QStringLiteral("o %1 não está mais no aditivo").arg(title);
    }
    for (const QString &title : is.mid(1)) {
        if (!wasTitles.contains(title))
            changes << QStringLiteral("o %1 entrou no aditivo").arg(title);
    }
    return changes.isEmpty() ? QStringLiteral("nada") : changes.join(separator);
}

} // namespace veltrano
