#include "feedback/OperationsViewer.h"

#include "api/SessionRequests.h"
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

std::optional<QString> operationsViewerRefusal(bool automaticOn, const QString &merchantDocument)
{
    if (automaticOn)
        return QStringLiteral("Processo de atualização ativada, desative o processo e realize a operação novamente");
    if (merchantDocument.isEmpty())
        return QStringLiteral("Obrigatório informar o Cpf/cnpj do Cedente");
    return std::nullopt;
}

QString shownJsonView(const QString &text, qsizetype maxCharacters, const QString &shownIn)
{
    if (text.size() <= maxCharacters)
        return text;
    qsizetype cut = maxCharacters;
    if (text.at(cut - 1).isHighSurrogate())
        --cut; // a character is not split
    return QStringLiteral("[Texto cortado %1: mostrados os primeiros %2 de %3 caracteres. O texto inteiro da "
                          "lista de operações sai com: veltrano --run operations]\n")
               .arg(shownIn)
               .arg(cut)
               .arg(text.size())
        + QStringView(text).first(cut);
}

} // namespace veltrano
