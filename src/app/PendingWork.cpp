#include "app/PendingWork.h"

#include "backoffice/Query.h"
#include "export/PendingAdditions.h"

namespace veltrano {

namespace {

// The conditions of phase 2's selection (title status update), counted by operation.
const QStringList operationsWithAdditionsCount {
    QStringLiteral("select count(distinct o.id) as n"),
    QStringLiteral("   from aditivos a, operacoes_aditivos o,"),
    QStringLiteral("       operacoes_titulos t"),
    QStringLiteral(" where a.uuid = o.uuid"),
    QStringLiteral(" and o.id = t.operations_id"),
    QStringLiteral("   and o.status = 'D'"),
    QStringLiteral("   and o.ATUALIZADO is null"),
};

// The conditions of phase 3's selection (operation status acknowledgement).
const QStringList operationsToAcknowledgeCount {
    QStringLiteral("select count(*) as n"),
    QStringLiteral("  from operacoes_aditivos"),
    QStringLiteral(" where status in ( 'R','D' )"),
    QStringLiteral("   and ATUALIZADO is null"),
};

int countOf(BackofficeConnection &connection, const QStringList &sql)
{
    Query query(connection, sql);
    query.open();
    return int(query.fieldAsInteger(QStringLiteral("n")));
}

} // namespace

PendingWork PendingWork::count(BackofficeConnection &connection)
{
    PendingWork work;
    // The pending selection itself, so that the count cannot differ from what a cycle would send.
    Query additions(connection);
    work.additions = openPendingAdditions(additions, std::nullopt);
    work.operationsWithAdditions = countOf(connection, operationsWithAdditionsCount);
    work.operationsToAcknowledge = countOf(connection, operationsToAcknowledgeCount);
    return work;
}

} // namespace veltrano
