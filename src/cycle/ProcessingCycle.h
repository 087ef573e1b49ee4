#pragma once

#include "context/CycleState.h"
#include "export/AdditionsInFlight.h"

#include <QList>

namespace veltrano {

class SelectedRows;
struct JobContext;

// One run of the processing cycle. Phase 1 exports every pending addition; in automatic mode phases 2 and 3
// report operations back. The service log is cleared at its start and ends with the totals.
// A failure that no phase handles ends the run and passes to the caller; the rows not reached stay pending.
// Switching the processing timer off and on around the run is the caller's part.
void runCycle(JobContext &ctx, CycleMode mode);

// Phase 1: walks the pending selection and exports each addition but those `held` (in doubt, or in flight
// elsewhere; see settleAdditionsInFlight).
void exportPendingAdditions(JobContext &ctx, CycleState &cycle, const SelectedRows &pending,
    const AdditionsInFlight &inFlight, const QList<AdditionKey> &held);

} // namespace veltrano
