#include "parties/MerchantRegistration.h"

#include "api/RequestError.h"
#include "api/SessionRequests.h"
#include "context/JobContext.h"
#include "parties/MerchantAnswer.h"
#include "parties/MerchantForm.h"
#include "parties/PartySelections.h"

namespace veltrano {

MerchantRegistration registerMerchant(JobContext &ctx, qint64 code)
{
    MerchantRegistration registration;
    const SelectedRows merchants = selectActiveMerchant(ctx.database, code);

    // The merchant went inactive or lost its web e-mail since the caller selected it. Sending a form of empty
    // values under the fallback login would register a blank merchant on the platform, so nothing is sent.
    if (merchants.isEmpty()) {
        ctx.host.addLogEntry(QStringLiteral("Cedente ") + QString::number(code)
            + QStringLiteral(" não encontrado entre os cedentes ativos com e-mail web: cadastro não enviado"));
        return registration;
    }
    const Row merchant = merchants.first();

    const PlatformLogin login = ctx.login();
    ensureToken(ctx.platform, login, ctx.env.regional);
    const MerchantForm form = merchantForm(merchant, ctx.env, MerchantFormTrimming::AllColumns);
    registration.documentNumber = form.documentNumber;

    const QString name = merchant.fieldAsText(QStringLiteral("NOME"));
    QString content;
    try {
        // At the defaults: the transport may send it again, and a loss is a failure, logged.
        content = sendRequest(ctx.platform, login.baseUrl,
            { HttpMethod::Post, QStringLiteral("merchant"), form.fields,
                {} }).content;
    } catch (const RequestError &error) {
        // One merchant that does not get through must not hold up its addition: logged, and the caller goes on.
        ctx.host.addLogEntry(merchantErrorEntry(name) + QLatin1Char('\r') + error.message());
        return registration;
    }

    if (logMerchantAnswer(ctx.host, content, name, ctx.env.regional) == MerchantAnswer::AlreadyRegistered)
        registration.alreadyRegisteredAnswer = content;
    return registration;
}

QString merchantDocumentNumber(JobContext &ctx, qint64 code)
{
    const SelectedRows merchants = selectActiveMerchant(ctx.database, code);
    if (merchants.isEmpty())
        return QString();
    return merchantForm(merchants.first(), ctx.env, MerchantFormTrimming::AllColumns).documentNumber;
}

} // namespace veltrano
