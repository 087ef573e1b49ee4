/*
 * Walks the selected rows of a feedback phase, one operation at a time, with the phase supplying
 * how to read an operation and how to judge the answer. Each operation goes through claim,
 * sending, judgement and marking in that order, and any step that fails moves on to the next
 * operation. The token count and the progress live in the CycleState, while the set of operations
 * marked through a shared identifier lasts for this one run.
 */
#include "feedback/FeedbackPhase.h"

#include "api/SessionRequests.h"
#include "backoffice/BackofficeConnection.h"
#include "backoffice/DatabaseError.h"
#include "context/CycleState.h"
#include "context/JobContext.h"
#include "feedback/OperationDocumentRequest.h"
#include "feedback/OperationDoneMarking.h"
#include "feedback/PhaseSelection.h"

namespace veltrano {

namespace {

void logRefusal(JobContext &ctx, const OperationReport &operation, const PlatformAnswer &answer)
{
    ctx.host.addLogEntry(ruleLine());
    ctx.host.addLogEntry(QStringLiteral("Operação Nº: ") + operation.id);
    for (const QString &detail : operation.refusalDetails)
        ctx.host.addLogEntry(detail);
    ctx.host.addLogEntry(answer.content);
    ctx.host.addLogEntry(ruleLine());
}

} // namespace

void runFeedbackPhase(JobContext &ctx, CycleState &cycle, const FeedbackPhase &phase)
{
    const SelectedRows rows = selectPhaseRows(ctx, cycle, phase.openingLine, phase.selection);
    OperationsMarkedInPhase markedInPhase;

    // The header has no increment because readOperation moves row: an operation with three rows
    // read at 0 leaves it at 3. It must advance by at least one, or the loop would never end.
    for (int row = 0; row < rows.size();) {
        if (!beginRow(ctx.host, cycle, row))
            return;
        const OperationReport operation = phase.readOperation(ctx, rows, row);

        const auto logIn = [&] { renewToken(ctx.platform, ctx.login(), ctx.env.regional); };
        cycle.tokenUses.renewIfDue(logIn);
        std::optional<OperationClaim> claim
            = claimOperation(ctx, operation.operationId, operation.uuid, phase.statusCondition, markedInPhase);
        if (!claim)
            continue;
        cycle.tokenUses.countItem(logIn); // a document goes out
        const std::optional<PlatformAnswer> answer = sendOperationDocument(ctx, phase.resource, operation.document(),
            phase.copyFilePrefix + operation.id + QStringLiteral(".txt"), claim->rows);
        // The claim is already released and the message shown by sendOperationDocument.
        if (!answer)
            continue;
        if (!phase.taken(*answer)) {
            claim->rows.release();
            logRefusal(ctx, operation, *answer);
            continue;
        }

        ctx.host.addLogEntry(operation.successLine);
        try {
            markOperationDone(operation.uuid, operation.operationId, *claim, markedInPhase);
        } catch (const DatabaseError &failure) {
            // Released before the message box, so that no row stays locked while it waits for a
            // person.
            claim->rows.release();
            ctx.host.showMessage(QStringLiteral("Erro Atualizando Aditivo: \r") + failure.message());
            continue;
        }
        ++cycle.operationsReported;
    }
}

} // namespace veltrano
