#pragma once

#include <QString>

#include <memory>

namespace veltrano {

class HeldTransaction;
class Query;
struct JobContext;

// Takes the operation for this run before its report is sent (see RowClaim), under the phase's condition on
// operacoes_aditivos (e.g. "status = 'D'"). Gives nothing, after a log line, when another copy of the program
// holds it or has reported it already.
std::unique_ptr<HeldTransaction> claimOperation(JobContext &ctx, qint64 operationId, const QString &statusCondition);

// Marks the operations of this platform identifier done (ATUALIZADO = 'S') through q_apoio, the identifier
// bound as a parameter, and the claimed operation itself by its id (an operation without an identifier would
// otherwise be reported again in every cycle), in the operation's claim, and commits it. Throws DatabaseError
// when an update fails; nothing is changed then.
void markOperationDone(Query &q_apoio, const QString &uuid, qint64 operationId, HeldTransaction &claim);

} // namespace veltrano
