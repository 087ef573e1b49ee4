#include "feedback/OperationStatusAcknowledgement.h"

#include "api/DocumentLines.h"
#include "backoffice/BackofficeConnection.h"
#include "feedback/FeedbackPhase.h"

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

// One operation: one row of the selection.
OperationReport readOperation(JobContext &, const SelectedRows &rows, int &row)
{
    const Row operation = rows.at(row++);
    OperationReport report;
    report.id = operation.fieldAsText(QStringLiteral("id"));
    report.operationId = operation.fieldAsInteger(QStringLiteral("id"));
    report.uuid = operation.fieldAsText(QStringLiteral("uuid"));
    report.document = [uuid = report.uuid, status = operation.fieldAsText(QStringLiteral("status"))] {
        return statusDocumentLines(uuid, status);
    };
    report.successLine = QStringLiteral("Operação  Nº: ") + report.id + QStringLiteral(" Atualizado com sucesso");
    return report;
}

// A completed answer acknowledges the status whatever it says, but for a refusal of the token (a refused login,
// an expired token): the platform did not take the status then, so it stays pending for the next cycle instead
// of being marked done unreported.
bool statusTaken(const PlatformAnswer &answer)
{
    return answer.statusCode != 401;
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
    runFeedbackPhase(ctx, cycle,
        { QStringLiteral("Atualização de Operações Rejeitadas e Aceitas"), pendingOperationsSelection(),
            QStringLiteral("status in ( 'R','D' )"), QStringLiteral("operations/set-status"),
            QStringLiteral("Json-Operacao-Concluidas"), readOperation, statusTaken });
}

} // namespace veltrano
