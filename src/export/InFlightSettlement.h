#pragma once

#include "export/AdditionsInFlight.h"

#include <QList>

namespace veltrano {

struct JobContext;

// What the start of phase 1 found of the additions sent earlier.
struct SettledInFlight {
    // Additions still pending in the database that this run must not send (their record could not be settled).
    QList<AdditionKey> held;
    // Additions marked in flight in the database that no program is sending now: each waits for an operator's
    // answer, whoever sent it.
    int unansweredDoubts = 0;
};

// At the start of phase 1, before the pending selection: settles what this folder's records and the database's
// marks say. A record whose addition the database has as sent is dropped (a different identifier there than the
// record's is the proof of a duplicate: alarmed); one whose addition the platform holds is written back, once its
// identity (AdditionIdentity) is still the one sent; one left "sending" by a program that is gone becomes "in
// doubt"; one of an older version, whose row was never marked, has its row marked once. A marked row without a
// record here (another installation's, or a copy's whose record was lost) is a doubt all the same. Logs one entry
// for each addition in doubt.
SettledInFlight settleAdditionsInFlight(JobContext &ctx, const AdditionsInFlight &inFlight);

} // namespace veltrano
