/*
 * Takes row locks by running a locking select in a held transaction and records the result as an
 * outcome. take() and extend() share lock(), which turns database errors into outcomes unless the
 * connection is gone.
 */
#include "backoffice/RowClaim.h"

#include "backoffice/DatabaseError.h"

namespace veltrano {

RowClaim RowClaim::take(
    BackofficeConnection &connection, const Statement &lockingSelect, BackofficeConnection::LockWait wait)
{
    RowClaim claim(connection);
    claim.m_transaction = connection.beginHeldTransaction(wait);
    if (claim.lock(lockingSelect)) {
        if (!claim.m_lockedRows.isEmpty()) {
            claim.m_outcome = Outcome::Claimed;
        } else {
            claim.m_outcome = Outcome::NoLongerDue;
            claim.release();
        }
    }
    return claim;
}

void RowClaim::extend(const Statement &lockingSelect)
{
    if (!claimed())
        throw DatabaseError(QStringLiteral("Rows can only be added to a claim that holds its first row"));
    // The result is not needed, as lock() has already set the outcome on failure. A select that
    // matches nothing leaves the claim held, with lockedRows() empty.
    lock(lockingSelect);
}

bool RowClaim::lock(const Statement &lockingSelect)
{
    try {
        m_lockedRows = selectRows(*m_transaction, lockingSelect);
        return true;
    } catch (const DatabaseError &e) {
        // Ending the transaction comes first, so earlier locks of this claim go too, on the
        // rethrow path as well.
        release();
        m_lockedRows = SelectedRows();
        // A lost attachment is not this row's fault: it ends the run, as any other statement would.
        if (!m_connection->isConnected())
            throw;
        if (e.isLockConflict()) {
            m_outcome = Outcome::HeldElsewhere;
        } else {
            m_outcome = Outcome::Failed;
            m_failure = e.message();
        }
        return false;
    }
}

} // namespace veltrano
