#include "feedback/OperationDoneMarking.h"

#include "api/JobContext.h"
#include "backoffice/BackofficeQueries.h"
#include "backoffice/Query.h"
#include "backoffice/RowClaim.h"

namespace veltrano {

std::unique_ptr<HeldTransaction> claimOperation(JobContext &ctx, qint64 operationId, const QString &statusCondition)
{
    RowClaim claim = RowClaim::take(ctx.db.connection(),
        {QStringLiteral("update operacoes_aditivos set ATUALIZADO = ATUALIZADO"), QStringLiteral(" where id = :id"),
            QStringLiteral("   and ") + statusCondition, QStringLiteral("   and ATUALIZADO is null")},
        [&](Query &q) { q.setParamAsInteger(QStringLiteral("id"), operationId); });
    const QString number = QStringLiteral("Operação Nº: ") + QString::number(operationId);
    switch (claim.outcome) {
    case RowClaim::Outcome::Claimed:
        break;
    case RowClaim::Outcome::NoLongerDue:
        ctx.host.addLogEntry(number + QStringLiteral(" já não está pendente: foi informada por outra cópia do integrador."));
        break;
    case RowClaim::Outcome::HeldElsewhere:
        ctx.host.addLogEntry(number + QStringLiteral(" está sendo informada por outra cópia do integrador; fica para ela."));
        break;
    }
    return std::move(claim.transaction);
}

void markOperationDone(Query &q_apoio, const QString &uuid, qint64 operationId, HeldTransaction &claim)
{
    q_apoio.close();
    q_apoio.setSql({
        QStringLiteral("update operacoes_aditivos set ATUALIZADO = 'S'"),
        QStringLiteral(" where uuid = :uuid"),
    });
    q_apoio.setParamAsText(QStringLiteral("uuid"), uuid);
    q_apoio.execute(claim);
    q_apoio.setSql({
        QStringLiteral("update operacoes_aditivos set ATUALIZADO = 'S'"),
        QStringLiteral(" where id = :id and ATUALIZADO is null"),
    });
    q_apoio.setParamAsInteger(QStringLiteral("id"), operationId);
    q_apoio.execute(claim);
    claim.commit();
}

} // namespace veltrano
