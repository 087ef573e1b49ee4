#include "feedback/OperationsViewer.h"

#include "api/RequestSequence.h"
#include "context/JobContext.h"

namespace veltrano {

void showPlatformOperations(JobContext &ctx)
{
    ensureToken(ctx.platform, ctx.login(), ctx.env.regional);
    ctx.platform.accepted.jsonOnlyFromNowOn();
    // The list holds every operation so far and only grows: it gets a cap of its own, far above the few kB of
    // the platform's other answers.
    const PlatformRequest list {
        .method = HttpMethod::Get, .resource = QStringLiteral("operations"), .maxAnswerBytes = operationsAnswerBytes
    };
    ctx.host.setJsonView(sendRequest(ctx.platform, ctx.login().baseUrl, list).content);
}

} // namespace veltrano
