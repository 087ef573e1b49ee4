#include "feedback/OperationStatusAcknowledgement.h"

#include "api/CycleState.h"
#include "api/DocumentLines.h"
#include "api/JobContext.h"
#include "api/RequestSequence.h"
#include "backoffice/BackofficeConnection.h"
#include "backoffice/BackofficeQueries.h"
#include "backoffice/DatabaseError.h"
#include "feedback/OperationDocumentRequest.h"
#include "feedback/OperationDoneMarking.h"
#include "feedback/PhaseSelection.h"

namespace veltrano {

namespace {

// The operation's identifier and status exactly as read.
QStringList statusDocumentLines(const QString &uuid, const QString &status)
{
    return {
        QStringLiteral(" { "),
        memberLine(5, QStringLiteral("uuid"), uuid, QStringLiteral(",  ")),
        memberLine(5, QStringLiteral("status"), status, QStringLiteral(" ")),
        QStringLiteral(" } "),
    };
}

} // namespace

const QStringList &pendingOperationsSelection()
{
    static const QStringList lines {
        QStringLiteral("select id, status , uuid"),
        QStringLiteral("  from operacoes_aditivos"),
        QStringLiteral(" where status in ( 'R','D' )"),
        QStringLiteral("   and ATUALIZADO is null"),
        QStringLiteral("order by id"),
    };
    return lines;
}

void AtualizaOperacoesSemAditivos(JobContext &ctx, CycleState &cycle)
{
    Query &rows = openPhaseSelection(ctx, cycle, QStringLiteral("Atualização de Operações Rejeitadas e Aceitas"), pendingOperationsSelection());
    OperationsMarkedInPhase markedInPhase;

    for (; !rows.eof(); rows.next()) {
        if (ctx.host.stopRequested())
            return;
        ctx.host.setProgress(rows.recNo(), cycle.TotalReg);

        const QString id = rows.fieldAsText(QStringLiteral("id"));
        const qint64 operationId = rows.fieldAsInteger(QStringLiteral("id"));
        const QString uuid = rows.fieldAsText(QStringLiteral("uuid"));
        const auto logIn = [&] { renewToken(ctx.rest, ctx.login(), ctx.env.regional); };
        cycle.tokenUses.renewIfDue(logIn);
        std::optional<OperationClaim> claim
            = claimOperation(ctx, operationId, uuid, QStringLiteral("status in ( 'R','D' )"), markedInPhase);
        if (!claim)
            continue;
        cycle.tokenUses.countItem(logIn); // a document goes out
        const QStringList document = statusDocumentLines(uuid, rows.fieldAsText(QStringLiteral("status")));
        // A completed answer acknowledges the status whatever it says, but for a refusal of the token (a refused
        // login, an expired token): the platform did not take the status then, so it stays pending for the next
        // cycle instead of being marked done unreported.
        const std::optional<QString> answer = sendOperationDocument(ctx, QStringLiteral("operations/set-status"),
            document, QStringLiteral("Json-Operacao-Concluidas") + id + QStringLiteral(".txt"), claim->rows);
        if (!answer)
            continue;
        if (ctx.rest.response.statusCode() == 401) {
            claim->rows.release();
            ctx.host.addLogEntry(ruleLine());
            ctx.host.addLogEntry(QStringLiteral("Operação Nº: ") + id);
            ctx.host.addLogEntry(*answer);
            ctx.host.addLogEntry(ruleLine());
            continue;
        }

        ctx.host.addLogEntry(QStringLiteral("Operação  Nº: ") + id + QStringLiteral(" Atualizado com sucesso"));
        try {
            markOperationDone(ctx.db.q_apoio, uuid, operationId, *claim, markedInPhase);
        } catch (const DatabaseError &failure) {
            claim->rows.release();
            ctx.host.showMessage(QStringLiteral("Erro Atualizando Aditivo: \r") + failure.message());
            continue;
        }
        ++cycle.TotOper;
    }
}

} // namespace veltrano
