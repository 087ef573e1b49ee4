#pragma once

#include <QStringList>

namespace veltrano {

struct CycleState;
struct JobContext;

// Phase 3 of an automatic cycle: every rejected or accepted operation still pending is acknowledged to
// "operations/set-status" and marked done.
void reportOperationsWithoutAdditions(JobContext &ctx, CycleState &cycle);

// Phase 3's selection: one row per rejected or accepted operation not yet done.
const QStringList &pendingOperationsSelection();

} // namespace veltrano
