/*
 * Opens a feedback phase: it logs the first line, fetches the rows, sets the count and progress
 * from them, and makes sure of a token before the caller sends anything.
 */
#include "feedback/PhaseSelection.h"

#include "api/SessionRequests.h"
#include "backoffice/Statement.h"
#include "context/CycleState.h"
#include "context/JobContext.h"

namespace veltrano {

SelectedRows selectPhaseRows(
    JobContext &ctx, CycleState &cycle, const QString &openingLine, const QStringList &selection)
{
    ctx.host.addLogEntry(openingLine);

    SelectedRows rows = selectRows(ctx.database, Statement { selection });
    cycle.selectedCount = rows.size();
    ctx.host.setProgress(0, cycle.selectedCount);

    ensureToken(ctx.platform, ctx.login(), ctx.env.regional);
    return rows;
}

} // namespace veltrano
