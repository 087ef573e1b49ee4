/*
 * Keeps the Firebird status codes beside a failure's message, so that callers can tell a held row
 * or a refused value from other errors by number and not by wording.
 */
#include "backoffice/DatabaseError.h"

#include <ibase.h>

#include <algorithm>

namespace veltrano {

DatabaseError::DatabaseError(const QString &message, std::vector<long> firebirdCodes)
    : Failure(message)
    , m_codes(std::move(firebirdCodes))
{
}

bool DatabaseError::hasFirebirdCode(long code) const
{
    return std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end();
}

bool DatabaseError::isLockConflict() const
{
    // A lock wait that ran out counts as a conflict too.
    return hasFirebirdCode(isc_lock_conflict) || hasFirebirdCode(isc_update_conflict) || hasFirebirdCode(isc_deadlock)
        || hasFirebirdCode(isc_lock_timeout);
}

bool DatabaseError::refusesTheValue() const
{
    return hasFirebirdCode(isc_check_constraint) || hasFirebirdCode(isc_not_valid)
        || hasFirebirdCode(isc_not_valid_for_var);
}

} // namespace veltrano
