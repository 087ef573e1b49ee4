#include "feedback/PhaseSelection.h"

#include "api/CycleState.h"
#include "api/JobContext.h"
#include "api/RequestSequence.h"
#include "backoffice/BackofficeQueries.h"

namespace veltrano {

Query &openPhaseSelection(JobContext &ctx, CycleState &cycle, const QString &openingLine, const QStringList &selection)
{
    ctx.host.addLogEntry(openingLine);

    Query &rows = ctx.db.Aditivos;
    rows.close();
    rows.setSql(selection);
    rows.open();
    cycle.TotalReg = rows.recordCount();
    ctx.host.setProgress(0, cycle.TotalReg);

    ensureToken(ctx.rest, ctx.login(), ctx.env.regional);
    return rows;
}

} // namespace veltrano
