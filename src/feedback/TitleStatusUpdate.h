#pragma once

namespace veltrano {

struct CycleState;
struct JobContext;

// Phase 2 of an automatic cycle: every accepted operation not yet done that has an exported addition and
// titles is sent to "titles/update", and marked done when the platform confirms.
void AtualizaOperacoesComAditivos(JobContext &ctx, CycleState &cycle);

} // namespace veltrano
