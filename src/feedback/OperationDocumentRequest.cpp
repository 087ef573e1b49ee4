#include "feedback/OperationDocumentRequest.h"

#include "api/DocumentLines.h"
#include "api/RequestError.h"
#include "api/SessionRequests.h"
#include "backoffice/RowClaim.h"
#include "context/JobContext.h"
#include "text/AnsiTextFile.h"

#include <QDir>

namespace veltrano {

std::optional<PlatformAnswer> sendOperationDocument(JobContext &ctx, const QString &resource,
    const QStringList &documentLines, const QString &copyFileName, RowClaim &claim)
{
    const QString baseUrl = ctx.login().baseUrl;
    const QString document = documentText(documentLines);
    ctx.host.setJsonView(document);
    try {
        // At the defaults: the transport may send it again, and a loss is a failure (the operation stays
        // pending, for a later cycle).
        return sendRequest(ctx.platform, baseUrl, { HttpMethod::Put, resource, {}, document });
    } catch (const RequestError &failure) {
        if (ctx.host.saveJsonCopies())
            writeAnsiTextFile(QDir(ctx.env.workingFolder).filePath(copyFileName), documentLines);
        claim.release(); // nothing of ours stays locked while the box waits for a person
        ctx.host.showMessage(QStringLiteral("Erro: ") + failure.message());
        return std::nullopt;
    }
}

} // namespace veltrano
