#pragma once

namespace veltrano {

struct CycleState;
struct JobContext;

// Phase 3 of an automatic cycle: every rejected or accepted operation still pending is acknowledged to
// "operations/set-status" and marked done.
void AtualizaOperacoesSemAditivos(JobContext &ctx, CycleState &cycle);

} // namespace veltrano
