#include "parties/BulkBuyerRegistration.h"

#include "api/JobContext.h"
#include "api/RequestSequence.h"
#include "backoffice/BackofficeQueries.h"
#include "parties/BuyerForm.h"

namespace veltrano {

void BitBtn3Click(JobContext &ctx)
{
    // Every buyer: the filter line may still hold the one-buyer condition of the cycle's buyer lookup.
    Query &sacados = ctx.db.Sacados;
    sacados.close();
    sacados.setSqlLine(1, QString());
    sacados.open();

    // Always a fresh token, kept for the whole run.
    const PlatformLogin login = ctx.login();
    renewToken(ctx.rest, login, ctx.env.regional);
    prepareRequest(ctx.rest, login.baseUrl, QStringLiteral("buyer"), HttpMethod::Post);

    // Answers are logged as they come, unexamined; a failed request is not caught and ends the run there.
    for (; !sacados.eof() && !ctx.host.stopRequested(); sacados.next()) {
        setFormFields(ctx.rest, buyerForm(sacados));
        ctx.host.addLogEntry(executeRequest(ctx.rest));
    }
}

} // namespace veltrano
