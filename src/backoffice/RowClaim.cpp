#include "backoffice/RowClaim.h"

#include "backoffice/DatabaseError.h"
#include "backoffice/Query.h"

namespace veltrano {

RowClaim RowClaim::take(BackofficeConnection &connection, const QStringList &updateLines,
    const std::function<void(Query &)> &bind)
{
    Query claim(connection, updateLines);
    bind(claim);
    RowClaim result;
    std::unique_ptr<HeldTransaction> transaction = connection.beginHeldTransaction();
    try {
        if (claim.execute(*transaction) == 1) {
            result.outcome = Outcome::Claimed;
            result.transaction = std::move(transaction);
        }
    } catch (const DatabaseError &e) {
        if (!e.isLockConflict())
            throw;
        result.outcome = Outcome::HeldElsewhere;
    }
    return result;
}

} // namespace veltrano
