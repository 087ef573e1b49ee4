#include "feedback/OperationsViewer.h"

#include "api/RequestSequence.h"
#include "jobs/JobContext.h"

namespace veltrano {

void showPlatformOperations(JobContext &ctx)
{
    ensureToken(ctx.platform, ctx.login(), ctx.env.regional);
    // Stays for every later request of this program run.
    ctx.platform.accept = QStringLiteral("application/json");
    ctx.host.setJsonView(sendRequest(ctx.platform, ctx.login().baseUrl,
        { HttpMethod::Get, QStringLiteral("operations"), {},
            {} }).content);
}

} // namespace veltrano
