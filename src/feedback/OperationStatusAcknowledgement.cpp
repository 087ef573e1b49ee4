/*
 * Sends the status of each rejected or accepted operation that is still pending and marks the
 * operation done once an answer accepts it. The selection gives one row per operation; each is
 * claimed, sent and marked before the next begins, so a stop between rows keeps what was already
 * committed. Here the answer's status code decides, not its content. An operation that is not
 * claimed, gets no completed answer or is refused with 401 stays pending.
 */
#include "feedback/OperationStatusAcknowledgement.h"

#include "api/DocumentLines.h"
#include "api/RequestSequence.h"
#include "backoffice/BackofficeConnection.h"
#include "backoffice/DatabaseError.h"
#include "context/CycleState.h"
#include "context/JobContext.h"
#include "feedback/OperationDocumentRequest.h"
#include "feedback/OperationDoneMarking.h"
#include "feedback/PhaseSelection.h"

namespace veltrano {

namespace {

// The operation's identifier and status exactly as read.
QStringList statusDocumentLines(const QString &uuid, const QString &status)
{
    // The last argument of memberLine closes each line: a comma after uuid, none after status, the
    // final member.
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

void reportOperationsWithoutAdditions(JobContext &ctx, CycleState &cycle)
{
    // All rows are fetched before the first is sent, so operations that become pending during the
    // walk wait for a later cycle.
    const SelectedRows operations = selectPhaseRows(
        ctx, cycle, QStringLiteral("Atualização de Operações Rejeitadas e Aceitas"), pendingOperationsSelection());
    OperationsMarkedInPhase markedInPhase;

    for (int row = 0; row < operations.size(); ++row) {
        if (!beginRow(ctx.host, cycle, row))
            return;
        const Row operation = operations.at(row);

        // Read twice on purpose: as text for the log and the copy's file name, as a number for the
        // claim and the marking.
        const QString id = operation.fieldAsText(QStringLiteral("id"));
        const qint64 operationId = operation.fieldAsInteger(QStringLiteral("id"));
        const QString uuid = operation.fieldAsText(QStringLiteral("uuid"));
        const auto logIn = [&] { renewToken(ctx.platform, ctx.login(), ctx.env.regional); };
        cycle.tokenUses.renewIfDue(logIn);
        // Repeats the selection's status condition, because the row may have changed since it was
        // fetched: one that is no longer R or D is not claimed and not sent.
        std::optional<OperationClaim> claim
            = claimOperation(ctx, operationId, uuid, QStringLiteral("status in ( 'R','D' )"), markedInPhase);
        if (!claim)
            continue;
        cycle.tokenUses.countItem(logIn); // a document goes out
        const QStringList document = statusDocumentLines(uuid, operation.fieldAsText(QStringLiteral("status")));
        // A completed answer acknowledges the status whatever it says, but for a refusal of the token (a refused
        // login, an expired token): the platform did not take the status then, so it stays pending for the next
        // cycle instead of being marked done unreported.
        const std::optional<PlatformAnswer> answer = sendOperationDocument(ctx, QStringLiteral("operations/set-status"),
            document, QStringLiteral("Json-Operacao-Concluidas") + id + QStringLiteral(".txt"), claim->rows);
        if (!answer)
            continue;
        // A 404 goes on to the marking below; a 401 ends here, with the claim dropped before the
        // answer is logged.
        if (answer->statusCode == 401) {
            claim->rows.release();
            ctx.host.addLogEntry(ruleLine());
            ctx.host.addLogEntry(QStringLiteral("Operação Nº: ") + id);
            ctx.host.addLogEntry(answer->content);
            ctx.host.addLogEntry(ruleLine());
            continue;
        }

        ctx.host.addLogEntry(QStringLiteral("Operação  Nº: ") + id + QStringLiteral(" Atualizado com sucesso"));
        try {
            markOperationDone(uuid, operationId, *claim, markedInPhase);
        } catch (const DatabaseError &failure) {
            // The status has gone out by now, but the row keeps its null ATUALIZADO, so a later
            // cycle selects the operation and sends it again.
            claim->rows.release();
            ctx.host.showMessage(QStringLiteral("Erro Atualizando Aditivo: \r") + failure.message());
            continue;
        }
        // Reached only after the commit, so an operation whose marking failed is not counted.
        ++cycle.operationsReported;
    }
}

} // namespace veltrano
