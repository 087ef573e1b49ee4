#include "parties/BulkMerchantRegistration.h"

#include "api/JobContext.h"
#include "api/RequestSequence.h"
#include "backoffice/BackofficeQueries.h"
#include "parties/MerchantAnswer.h"
#include "parties/MerchantForm.h"

namespace veltrano {

void BitBtn2Click(JobContext &ctx)
{
    Query &cedentes = ctx.db.Cedentes;
    cedentes.close();
    cedentes.setSqlLine(3, QStringLiteral(" and emailweb like '%@%' "));
    cedentes.open();

    // One token for the whole run, however many merchants it covers.
    const PlatformLogin login = ctx.login();
    ensureToken(ctx.rest, login, ctx.env.regional);
    prepareRequest(ctx.rest, login.baseUrl, QStringLiteral("merchant"), HttpMethod::Post);

    // A failed request is not caught: it ends the run at that merchant, and the engine shows its message.
    for (; !cedentes.eof() && !ctx.host.stopRequested(); cedentes.next()) {
        const MerchantForm form = merchantForm(cedentes, ctx.env, MerchantFormTrimming::CredentialsOnly);
        setFormFields(ctx.rest, form.fields);
        const QString content = executeRequest(ctx.rest);
        logMerchantAnswer(ctx.host, content, cedentes.fieldAsText(QStringLiteral("NOME")), ctx.env.regional);
    }
}

} // namespace veltrano
