#include "backoffice/RowClaim.h"

#include "backoffice/DatabaseError.h"
#include "backoffice/Query.h"

namespace veltrano {

RowClaim RowClaim::take(BackofficeConnection &connection, const QStringList &lockingSelect,
    const std::function<void(Query &)> &bind, const std::function<void(Query &)> &read)
{
    RowClaim claim(connection);
    claim.m_transaction = connection.beginHeldTransaction();
    bool found = false;
    const auto look = [&](Query &rows) {
        found = rows.recordCount() > 0;
        if (read)
            read(rows);
    };
    if (claim.lock(lockingSelect, bind, look)) {
        if (found) {
            claim.m_outcome = Outcome::Claimed;
        } else {
            claim.m_outcome = Outcome::NoLongerDue;
            claim.release();
        }
    }
    return claim;
}

void RowClaim::extend(const QStringList &lockingSelect, const std::function<void(Query &)> &bind,
    const std::function<void(Query &)> &read)
{
    if (!claimed())
        throw DatabaseError(QStringLiteral("Rows can only be added to a claim that holds its first row"));
    lock(lockingSelect, bind, read);
}

bool RowClaim::lock(const QStringList &lockingSelect, const std::function<void(Query &)> &bind,
    const std::function<void(Query &)> &read)
{
    Query rows(*m_connection, lockingSelect);
    bind(rows);
    try {
        rows.open(*m_transaction);
        if (read)
            read(rows);
        return true;
    } catch (const DatabaseError &e) {
        release();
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
