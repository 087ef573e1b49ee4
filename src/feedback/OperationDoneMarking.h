#pragma once

#include "backoffice/RowClaim.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace veltrano {

struct JobContext;

// An operation taken for this run while its report is with the platform (see RowClaim), together with the
// other pending operations of its platform identifier, which its done-marking marks as well.
struct OperationClaim {
    RowClaim rows;
    QList<qint64> sharingIdentifier; // pending operations with the same identifier, the claimed one included
};

// The operations of one feedback phase that its own done-markings marked through a shared identifier before
// their turn came: each is still sent once in the phase, as every operation the phase selected.
using OperationsMarkedInPhase = QSet<qint64>;

// Takes the operation for this run before its report is sent, under the phase's condition on operacoes_aditivos
// (e.g. "status = 'D'") and provided it is still pending (or was marked by this phase, see above). Gives
// nothing when it is not to be sent now, after saying why: a log entry, or a message box for a failure of the
// row (the claim already dropped). A lost database is thrown.
std::optional<OperationClaim> claimOperation(JobContext &ctx, qint64 operationId, const QString &uuid,
    const QString &statusCondition, const OperationsMarkedInPhase &markedInPhase);

// The statements of a claim and its done-marking: the locking select of the operation itself (pending only, or
// as marked by this phase), that of the other pending operations of its identifier, and the two updates.
Statement operationClaimStatement(qint64 operationId, const QString &statusCondition, bool pendingOnly);
Statement identifierClaimStatement(const QString &uuid);
QList<Statement> doneMarkingStatements(const QString &uuid, qint64 operationId);

// Marks the pending operations of this platform identifier done (ATUALIZADO = 'S'), the identifier bound as a
// parameter, and the claimed operation itself by its id (an operation without an
// identifier would otherwise be reported again in every cycle), in the operation's claim, and commits it; the
// other operations it marked join `markedInPhase`. Throws DatabaseError when an update fails; nothing is
// changed then.
void markOperationDone(
    const QString &uuid, qint64 operationId, OperationClaim &claim, OperationsMarkedInPhase &markedInPhase);

} // namespace veltrano
