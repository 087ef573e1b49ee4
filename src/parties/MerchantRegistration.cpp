#include "parties/MerchantRegistration.h"

#include "api/JobContext.h"
#include "api/RequestError.h"
#include "api/RequestSequence.h"
#include "backoffice/BackofficeQueries.h"
#include "parties/MerchantAnswer.h"
#include "parties/MerchantForm.h"

namespace veltrano {

void GravaCedentes(JobContext &ctx, int codigo, QString &_cnpj, QString &mensagem)
{
    mensagem.clear();

    Query &cedentes = ctx.db.Cedentes;
    cedentes.close();
    cedentes.setSqlLine(3, QStringLiteral(" and codigo = ") + QString::number(codigo));
    cedentes.open();

    // The merchant went inactive or lost its web e-mail since the caller selected it. Sending a form of empty
    // values under the fallback login would register a blank merchant on the platform, so nothing is sent.
    if (cedentes.eof()) {
        _cnpj.clear();
        ctx.host.addLogEntry(QStringLiteral("Cedente ") + QString::number(codigo)
            + QStringLiteral(" não encontrado entre os cedentes ativos com e-mail web: cadastro não enviado"));
        return;
    }

    const PlatformLogin login = ctx.login();
    ensureToken(ctx.rest, login, ctx.env.regional);
    prepareRequest(ctx.rest, login.baseUrl, QStringLiteral("merchant"), HttpMethod::Post);

    const MerchantForm form = merchantForm(cedentes, ctx.env, MerchantFormTrimming::AllColumns);
    _cnpj = form.documentNumber;
    setFormFields(ctx.rest, form.fields);

    const QString nome = cedentes.fieldAsText(QStringLiteral("NOME"));
    QString content;
    try {
        content = executeRequest(ctx.rest);
    } catch (const RequestError &error) {
        // One merchant that does not get through must not hold up its addition: logged, and the caller goes on.
        ctx.host.addLogEntry(merchantErrorEntry(nome) + QLatin1Char('\r') + error.message());
        return;
    }

    if (logMerchantAnswer(ctx.host, content, nome, ctx.env.regional) == MerchantAnswer::AlreadyRegistered)
        mensagem = content;
}

} // namespace veltrano
