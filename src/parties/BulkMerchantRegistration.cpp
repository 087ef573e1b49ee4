#include "parties/BulkMerchantRegistration.h"

#include "api/RequestSequence.h"
#include "context/JobContext.h"
#include "parties/MerchantAnswer.h"
#include "parties/MerchantForm.h"
#include "parties/PartySelections.h"

namespace veltrano {

void registerAllMerchants(JobContext &ctx)
{
    const SelectedRows merchants = selectMerchantsToRegister(ctx.database);

    // One token for the whole run, however many merchants it covers.
    const PlatformLogin login = ctx.login();
    ensureToken(ctx.platform, login, ctx.env.regional);

    // A failed request is not caught: it ends the run at that merchant, and the engine shows its message.
    for (const Row merchant : merchants) {
        if (ctx.host.stopRequested())
            break;
        const MerchantForm form = merchantForm(merchant, ctx.env, MerchantFormTrimming::CredentialsOnly);
        const QString content = sendRequest(ctx.platform, login.baseUrl,
            { HttpMethod::Post, QStringLiteral("merchant"), form.fields,
                {} }).content;
        logMerchantAnswer(ctx.host, content, merchant.fieldAsText(QStringLiteral("NOME")), ctx.env.regional);
    }
}

} // namespace veltrano
