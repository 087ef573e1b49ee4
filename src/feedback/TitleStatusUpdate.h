#pragma once

#include "backoffice/Statement.h"

#include <QStringList>

namespace veltrano {

struct CycleState;
struct JobContext;

// Phase 2 of an automatic cycle: every accepted operation not yet done that has an exported addition and
// titles is sent to "titles/update", and marked done when the platform confirms.
void reportOperationsWithAdditions(JobContext &ctx, CycleState &cycle);

// Phase 2's selection: one row per title of each accepted operation not yet done that has an exported addition,
// ordered by operation; the operation's id reads as "id_operacao".
const QStringList &acceptedOperationsSelection();

// The merchant lookup of phase 2: the cedentes row whose codigo is the addition's tax_document (`code`).
Statement merchantLookupStatement(const QString &code);

} // namespace veltrano
