#pragma once

#include "backoffice/BackofficeConnection.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace veltrano {

class Query;

// A row taken for this program while it works on it: a no-op update of the row, run in a held transaction that
// stays open (the row locked, no wait) until the work's own update commits with it, or the claim is dropped.
// A second copy of the program on the same database meets the lock and leaves the row alone; a row that such a
// copy has finished meanwhile no longer matches the update's condition.
struct RowClaim {
    enum class Outcome {
        Claimed,       // the row is ours: `transaction` holds it
        NoLongerDue,   // no row matched: another copy has done the work already
        HeldElsewhere, // another transaction holds the row right now
    };
    Outcome outcome = Outcome::NoLongerDue;
    std::unique_ptr<HeldTransaction> transaction;

    // Runs `updateLines` (which must change only the row, to itself, under the condition that makes the work due)
    // with the parameters `bind` sets. Any database failure other than a lock conflict is thrown.
    static RowClaim take(BackofficeConnection &connection, const QStringList &updateLines,
        const std::function<void(Query &)> &bind);
};

} // namespace veltrano
