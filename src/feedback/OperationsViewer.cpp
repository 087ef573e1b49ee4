#include "feedback/OperationsViewer.h"

#include "api/JobContext.h"
#include "api/RequestSequence.h"

namespace veltrano {

void BitBtn7Click(JobContext &ctx)
{
    ensureToken(ctx.rest, ctx.login(), ctx.env.regional);
    prepareRequest(ctx.rest, ctx.login().baseUrl, QStringLiteral("operations"), HttpMethod::Get);
    // Stays on the shared request for every later request of this program run.
    ctx.rest.request.setAccept(QStringLiteral("application/json"));
    ctx.rest.request.clearParameters();
    ctx.host.setJsonView(executeRequest(ctx.rest));
}

} // namespace veltrano
