#include "app/status/PendingWork.h"

#include "backoffice/Statement.h"
#include "export/PendingAdditions.h"
#include "feedback/OperationStatusAcknowledgement.h"
#include "feedback/TitleStatusUpdate.h"

#include <QSet>

namespace veltrano {

namespace {

// Rows of a selection (operations in a phase's selection), or with `idColumn` the distinct values of that column (phase
// 2 gives one row per title).
int operationsIn(BackofficeConnection &connection, const QStringList &selection, const QString &idColumn = {})
{
    const SelectedRows rows = selectRows(connection, Statement { selection });
    if (idColumn.isEmpty())
        return rows.size();
    QSet<qint64> operations;
    for (const Row row : rows)
        operations.insert(row.fieldAsInteger(idColumn));
    return int(operations.size());
}

} // namespace

PendingWork PendingWork::count(BackofficeConnection &connection)
{
    PendingWork work;
    // The pending selection itself, so that the count cannot differ from what a cycle would send.
    work.additions = selectPendingAdditions(connection, std::nullopt).size();
    // The phases' own selections, for the same reason.
    work.operationsWithAdditions
        = operationsIn(connection, acceptedOperationsSelection(), QStringLiteral("id_operacao"));
    work.operationsToAcknowledge = operationsIn(connection, pendingOperationsSelection());
    return work;
}

} // namespace veltrano
