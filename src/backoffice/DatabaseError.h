#pragma once

#include "text/Failure.h"

#include <QString>

#include <vector>

namespace veltrano {

// A failure of the back-office database: connecting, running a statement or reading a column. The message is
// the Firebird client's wording (or ours, for failures found before the database is asked).
class DatabaseError : public Failure {
public:
    explicit DatabaseError(const QString &message, std::vector<long> firebirdCodes = {});

    // The Firebird error codes of the status vector (isc_... numbers), first the primary one; empty when the
    // failure was found by this program rather than reported by Firebird.
    const std::vector<long> &firebirdCodes() const { return m_codes; }
    bool hasFirebirdCode(long code) const;
    // The row is locked or was changed by another transaction that is still running (lock conflict, update
    // conflict, deadlock): another program holds it right now.
    bool isLockConflict() const;
    // The column does not take the value (a CHECK constraint, a domain's validation), whichever row it is for.
    bool refusesTheValue() const;

private:
    std::vector<long> m_codes;
};

} // namespace veltrano
