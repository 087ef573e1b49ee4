/*
 * Selects the merchants, makes sure of a token, then posts one form per merchant and logs what
 * each answer meant. The selection is made first, so a database failure ends the run before a
 * token is asked for.
 */
#include "parties/BulkMerchantRegistration.h"

#include "api/SessionRequests.h"
#include "context/JobContext.h"
#include "parties/BulkRegistration.h"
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

    postEachRow(
        ctx, merchants, login, QStringLiteral("merchant"),
        [&](const Row &merchant) {
            return merchantForm(merchant, ctx.env, MerchantFormTrimming::CredentialsOnly).fields;
        },
        [&](const Row &merchant, const QString &answer) {
            // The entry carries NOME untrimmed, just as this run's form sends it.
            logMerchantAnswer(ctx.host, answer, merchant.fieldAsText(QStringLiteral("NOME")), ctx.env.regional);
        });
}

} // namespace veltrano
