/*
 * Builds and runs the SQL that reserves an operation while its report is out and marks it done
 * afterwards. claimOperation locks the operation's row and then the pending rows of its
 * identifier; markOperationDone updates them in that same transaction and commits. The set
 * markedInPhase links the two across operations: marking fills it, and a later claim consults it.
 */
#include "feedback/OperationDoneMarking.h"

#include "backoffice/Statement.h"
#include "context/JobContext.h"

namespace veltrano {

// statusCondition is put into the SQL text as it stands, so it has to be fixed text and not a
// value read from data; the id is bound. With "status = 'D'" and pendingOnly, the row is locked
// only while its status is D and ATUALIZADO is null.
Statement operationClaimStatement(qint64 operationId, const QString &statusCondition, bool pendingOnly)
{
    QStringList own { QStringLiteral("select id from operacoes_aditivos"), QStringLiteral(" where id = :id"),
        QStringLiteral("   and ") + statusCondition };
    if (pendingOnly)
        own << QStringLiteral("   and ATUALIZADO is null");
    own << QStringLiteral("   with lock");
    return Statement { own }.bind(QStringLiteral("id"), operationId);
}

Statement identifierClaimStatement(const QString &uuid)
{
    return Statement {
        { QStringLiteral("select id from operacoes_aditivos"), QStringLiteral(" where uuid = :uuid"),
            QStringLiteral("   and ATUALIZADO is null"), QStringLiteral("   with lock") }
    }.bind(QStringLiteral("uuid"), uuid);
}

// The second update reaches an operation that the identifier does not match. Where the first has
// already marked the row, its ATUALIZADO is no longer null and the second changes nothing.
QList<Statement> doneMarkingStatements(const QString &uuid, qint64 operationId)
{
    // Rows already done are left alone: writing 'S' over 'S' would only fire the back office's triggers.
    return {
        Statement { {
                        QStringLiteral("update operacoes_aditivos set ATUALIZADO = 'S'"),
                        QStringLiteral(" where uuid = :uuid and ATUALIZADO is null"),
                    } }
            .bind(QStringLiteral("uuid"), uuid),
        Statement { {
                        QStringLiteral("update operacoes_aditivos set ATUALIZADO = 'S'"),
                        QStringLiteral(" where id = :id and ATUALIZADO is null"),
                    } }
            .bind(QStringLiteral("id"), operationId),
    };
}

std::optional<OperationClaim> claimOperation(JobContext &ctx, qint64 operationId, const QString &uuid,
    const QString &statusCondition, const OperationsMarkedInPhase &markedInPhase)
{
    // An operation this phase has already marked carries 'S', so asking for a null ATUALIZADO
    // would refuse it; for such an id that condition is dropped.
    OperationClaim claim {
        RowClaim::take(
            ctx.database, operationClaimStatement(operationId, statusCondition, !markedInPhase.contains(operationId))),
        {}
    };
    // Its done-marking marks every pending operation of its identifier: those are locked with it, so that the
    // marking cannot meet another program's lock after the report went out.
    if (claim.rows.claimed()) {
        claim.rows.extend(identifierClaimStatement(uuid));
        for (const Row row : claim.rows.lockedRows())
            claim.sharingIdentifier << row.fieldAsInteger(QStringLiteral("id"));
    }

    const QString number = QStringLiteral("Operação Nº: ") + QString::number(operationId);
    // Read after the extension, so that a failure to lock the rows sharing the identifier also
    // counts against the claim.
    switch (claim.rows.outcome()) {
    case RowClaim::Outcome::Claimed:
        return claim;
    case RowClaim::Outcome::NoLongerDue:
        ctx.host.addLogEntry(number
            + QStringLiteral(
                " já não está pendente: outra transação a atualizou no banco de dados; não foi informada."));
        break;
    case RowClaim::Outcome::HeldElsewhere:
        ctx.host.addLogEntry(number + QStringLiteral(" está em uso por outra transação; fica para o próximo ciclo."));
        break;
    case RowClaim::Outcome::Failed:
        ctx.host.showMessage(QStringLiteral("Erro: ") + number
            + QStringLiteral(" não pôde ser reservada no banco de dados: ") + claim.rows.failure());
        break;
    }
    return std::nullopt;
}

void markOperationDone(
    const QString &uuid, qint64 operationId, OperationClaim &claim, OperationsMarkedInPhase &markedInPhase)
{
    HeldTransaction &transaction = claim.rows.transaction();
    // Both updates run before the single commit: when either throws, neither the commit nor the
    // additions to markedInPhase are reached, and the caller releases the claim.
    for (const Statement &marking : doneMarkingStatements(uuid, operationId))
        executeStatement(transaction, marking);
    transaction.commit();
    // If operations 7 and 9 share an identifier, marking 7 also marks 9, so 9 is remembered and
    // can still be claimed at its turn. 7 itself is left out, as its turn has come.
    for (qint64 id : claim.sharingIdentifier) {
        if (id != operationId)
            markedInPhase.insert(id);
    }
}

} // namespace veltrano
