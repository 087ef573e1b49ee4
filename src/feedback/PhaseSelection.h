#pragma once

#include "backoffice/SelectedRows.h"

#include <QString>
#include <QStringList>

namespace veltrano {

struct CycleState;
struct JobContext;

// The start the two feedback phases share: the opening line in the service log, the phase's selection run
// (every row fetched and counted into the cycle's selectedCount), progress at zero, and a token when none is
// held. Gives the rows.
SelectedRows selectPhaseRows(
    JobContext &ctx, CycleState &cycle, const QString &openingLine, const QStringList &selection);

} // namespace veltrano
