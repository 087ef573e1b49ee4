#include "parties/BulkBuyerRegistration.h"

#include "api/SessionRequests.h"
#include "context/JobContext.h"
#include "parties/BulkRegistration.h"
#include "parties/BuyerForm.h"
#include "parties/PartySelections.h"

namespace veltrano {

void registerAllBuyers(JobContext &ctx)
{
    const SelectedRows buyers = selectAllBuyers(ctx.database);

    // Always a fresh token, kept for the whole run.
    const PlatformLogin login = ctx.login();
    renewToken(ctx.platform, login, ctx.env.regional);

    // Answers are logged as they come, unexamined.
    postEachRow(ctx, buyers, login, QStringLiteral("buyer"), buyerForm,
        [&](const Row &, const QString &answer) { ctx.host.addLogEntry(answer); });
}

} // namespace veltrano
