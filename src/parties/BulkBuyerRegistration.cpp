#include "parties/BulkBuyerRegistration.h"

#include "api/RequestSequence.h"
#include "context/JobContext.h"
#include "parties/BuyerForm.h"
#include "parties/PartySelections.h"

namespace veltrano {

void registerAllBuyers(JobContext &ctx)
{
    const SelectedRows buyers = selectAllBuyers(ctx.database);

    // Always a fresh token, kept for the whole run.
    const PlatformLogin login = ctx.login();
    renewToken(ctx.platform, login, ctx.env.regional);

    // Answers are logged as they come, unexamined; a failed request is not caught and ends the run there.
    for (const Row buyer : buyers) {
        if (ctx.host.stopRequested())
            break;
        ctx.host.addLogEntry(sendRequest(ctx.platform, login.baseUrl,
            { HttpMethod::Post, QStringLiteral("buyer"), buyerForm(buyer),
                {} }).content);
    }
}

} // namespace veltrano
