#include "app/PendingWork.h"

#include "backoffice/Query.h"
#include "export/PendingAdditions.h"
#include "feedback/OperationStatusAcknowledgement.h"
#include "feedback/TitleStatusUpdate.h"

#include <QSet>

namespace veltrano {

namespace {

// Rows of a selection (operations in a phase's selection), or with `idColumn` the distinct values of that column (phase 2
// gives one row per title).
int operationsIn(BackofficeConnection &connection, const QStringList &selection, const QString &idColumn = {})
{
    Query query(connection, selection);
    query.open();
    if (idColumn.isEmpty())
        return query.recordCount();
    QSet<qint64> operations;
    for (; !query.eof(); query.next())
        operations.insert(query.fieldAsInteger(idColumn));
    return int(operations.size());
}

} // namespace

PendingWork PendingWork::count(BackofficeConnection &connection)
{
    PendingWork work;
    // The pending selection itself, so that the count cannot differ from what a cycle would send.
    Query additions(connection);
    work.additions = openPendingAdditions(additions, std::nullopt);
    // The phases' own selections, for the same reason.
    work.operationsWithAdditions = operationsIn(connection, acceptedOperationsSelection(), QStringLiteral("id_operacao"));
    work.operationsToAcknowledge = operationsIn(connection, pendingOperationsSelection());
    work.sentWithoutIdentifier = operationsIn(connection,
        { QStringLiteral("select cod_bordero from aditivos"),
            QStringLiteral(" where atualizado_web = 'S' and uuid is null") });
    return work;
}

} // namespace veltrano
