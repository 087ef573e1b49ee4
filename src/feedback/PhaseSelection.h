#pragma once

#include <QString>
#include <QStringList>

namespace veltrano {

class Query;
struct CycleState;
struct JobContext;

// The start the two feedback phases share: the opening line in the service log, the cycle's working query
// opened on the phase's selection (every row fetched and counted into TotalReg), progress at zero, and a token
// when none is held.
Query &openPhaseSelection(JobContext &ctx, CycleState &cycle, const QString &openingLine, const QStringList &selection);

} // namespace veltrano
