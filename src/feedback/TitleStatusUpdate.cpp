#include "feedback/TitleStatusUpdate.h"

#include "api/CycleState.h"
#include "api/JobContext.h"
#include "api/RequestSequence.h"
#include "api/ValueForms.h"
#include "backoffice/BackofficeConnection.h"
#include "backoffice/BackofficeQueries.h"
#include "backoffice/DatabaseError.h"
#include "feedback/AdditionRow.h"
#include "feedback/OperationDocumentRequest.h"
#include "feedback/OperationDoneMarking.h"
#include "feedback/PhaseSelection.h"
#include "feedback/TitleUpdateDocument.h"

namespace veltrano {

namespace {

const QString operationIdColumn = QStringLiteral("id_operacao");

// The merchant's document number, looked up by the addition's tax_document (the merchant code). An addition
// without one has no merchant to find: it is looked up as null, which finds no row.
QString merchantDocumentNumber(Query &GetCedentes, const Query &row)
{
    GetCedentes.close();
    const QString code = trimmedText(row.fieldAsText(QStringLiteral("tax_document")));
    if (code.isEmpty())
        GetCedentes.setParamNull(QStringLiteral("id"));
    else
        GetCedentes.setParamAsText(QStringLiteral("id"), code);
    GetCedentes.open();
    return GetCedentes.recordCount() > 0 ? TiraChr(GetCedentes.fieldAsText(QStringLiteral("CGC"))) : QString();
}

} // namespace

// One title per row, with all columns of the operation's addition. The addition table may have an "id" of its
// own, so the operation's id is read under a name nothing else in the row has.
const QStringList &acceptedOperationsSelection()
{
    static const QStringList lines {
        QStringLiteral("select a.*, o.id as id_operacao, o.uuid as uuid_a, t.uuid as uuid_t , t.status as status_t, "
                       "t.operations_id"),
        QStringLiteral("   from aditivos a, operacoes_aditivos o,"),
        QStringLiteral("       operacoes_titulos t"),
        QStringLiteral(" where a.uuid = o.uuid"),
        QStringLiteral(" and o.id = t.operations_id"),
        QStringLiteral("   and o.status = 'D'"),
        QStringLiteral("   and o.ATUALIZADO is null"),
        QStringLiteral("order by o.id, t.id"),
    };
    return lines;
}

void AtualizaOperacoesComAditivos(JobContext &ctx, CycleState &cycle)
{
    Query &rows = openPhaseSelection(ctx, cycle, QStringLiteral("Atualização de Operações Web com Aditivos"), acceptedOperationsSelection());
    OperationsMarkedInPhase markedInPhase;

    while (!rows.eof()) {
        if (ctx.host.stopRequested())
            return;
        ctx.host.setProgress(rows.recNo(), cycle.TotalReg);

        const qint64 operationId = rows.fieldAsInteger(operationIdColumn);
        const QString id = QString::number(operationId);
        const QString uuid = rows.fieldAsText(QStringLiteral("uuid"));
        const QString merchant = merchantDocumentNumber(ctx.db.GetCedentes, rows);
        const AdditionValues addition = additionValuesOfRow(rows);
        QList<TitleUpdateItem> titles;
        do {
            titles.append({ rows.fieldAsText(QStringLiteral("uuid_t")), rows.fieldAsText(QStringLiteral("status_t")),
                rows.fieldAsDateTime(QStringLiteral("due_date")).date() });
            rows.next();
        } while (!rows.eof() && rows.fieldAsInteger(operationIdColumn) == operationId);

        const auto logIn = [&] { renewToken(ctx.rest, ctx.login(), ctx.env.regional); };
        cycle.tokenUses.renewIfDue(logIn);
        std::optional<OperationClaim> claim
            = claimOperation(ctx, operationId, uuid, QStringLiteral("status = 'D'"), markedInPhase);
        if (!claim)
            continue;
        cycle.tokenUses.countItem(logIn); // a document goes out
        const QStringList document = titleUpdateDocumentLines(merchant, addition, titles, ctx.env.regional);
        const std::optional<QString> answer = sendOperationDocument(ctx, QStringLiteral("titles/update"), document,
            QStringLiteral("Json-Operacao-") + id + QStringLiteral(".txt"), claim->rows);
        if (!answer)
            continue;

        const QString titleCount = QString::number(titles.size());
        if (!answer->contains(QLatin1String("UUID"), Qt::CaseSensitive)) {
            claim->rows.release();
            ctx.host.addLogEntry(ruleLine());
            ctx.host.addLogEntry(QStringLiteral("Operação Nº: ") + id);
            ctx.host.addLogEntry(QStringLiteral("Titulos   : ") + titleCount);
            ctx.host.addLogEntry(*answer);
            ctx.host.addLogEntry(ruleLine());
            continue;
        }
        ctx.host.addLogEntry(QStringLiteral("Aditivo  Nº: ") + id + QStringLiteral(" com ") + titleCount
            + QStringLiteral(" Títulos, Atualizados com sucesso"));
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
