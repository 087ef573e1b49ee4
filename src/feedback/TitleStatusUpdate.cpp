#include "feedback/TitleStatusUpdate.h"

#include "api/RequestSequence.h"
#include "backoffice/BackofficeColumns.h"
#include "backoffice/BackofficeConnection.h"
#include "backoffice/DatabaseError.h"
#include "backoffice/Statement.h"
#include "context/CycleState.h"
#include "context/JobContext.h"
#include "export/AdditionRow.h"
#include "feedback/OperationDocumentRequest.h"
#include "feedback/OperationDoneMarking.h"
#include "feedback/PhaseSelection.h"
#include "feedback/TitleUpdateDocument.h"
#include "text/ValueForms.h"

namespace veltrano {

namespace {

const QString operationIdColumn = QStringLiteral("id_operacao");

// The merchant's document number, looked up by the addition's tax_document (the merchant code). An addition
// without one has no merchant to find: it is looked up as null, which finds no row.
QString merchantDocumentNumber(BackofficeConnection &database, const Row &row)
{
    const QString code = trimmedText(row.fieldAsText(QStringLiteral("tax_document")));
    const SelectedRows merchant = selectRows(database, merchantLookupStatement(code));
    return merchant.isEmpty() ? QString() : documentDigits(merchant.first().fieldAsText(QStringLiteral("CGC")));
}

} // namespace

Statement merchantLookupStatement(const QString &code)
{
    return Statement({ QStringLiteral("select * from cedentes"), QStringLiteral(" where codigo = :id"), QString(),
                         QStringLiteral("order by nome") },
        merchantColumns())
        .bind(QStringLiteral("id"), textOrNull(code));
}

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

void reportOperationsWithAdditions(JobContext &ctx, CycleState &cycle)
{
    const SelectedRows titleRows = selectPhaseRows(
        ctx, cycle, QStringLiteral("Atualização de Operações Web com Aditivos"), acceptedOperationsSelection());
    OperationsMarkedInPhase markedInPhase;

    for (int row = 0; row < titleRows.size();) {
        if (!beginRow(ctx.host, cycle, row))
            return;
        const Row first = titleRows.at(row); // the operation's first title

        const qint64 operationId = first.fieldAsInteger(operationIdColumn);
        const QString id = QString::number(operationId);
        const QString uuid = first.fieldAsText(QStringLiteral("uuid"));
        const QString merchant = merchantDocumentNumber(ctx.database, first);
        const AdditionValues addition = additionValuesOfRow(first);
        QList<TitleUpdateItem> titles;
        do {
            const Row title = titleRows.at(row);
            titles.append({ title.fieldAsText(QStringLiteral("uuid_t")), title.fieldAsText(QStringLiteral("status_t")),
                title.fieldAsDateTime(QStringLiteral("due_date")).date() });
            ++row;
        } while (row < titleRows.size() && titleRows.at(row).fieldAsInteger(operationIdColumn) == operationId);

        const auto logIn = [&] { renewToken(ctx.platform, ctx.login(), ctx.env.regional); };
        cycle.tokenUses.renewIfDue(logIn);
        std::optional<OperationClaim> claim
            = claimOperation(ctx, operationId, uuid, QStringLiteral("status = 'D'"), markedInPhase);
        if (!claim)
            continue;
        cycle.tokenUses.countItem(logIn); // a document goes out
        const QStringList document = titleUpdateDocumentLines(merchant, addition, titles, ctx.env.regional);
        const std::optional<PlatformAnswer> answer = sendOperationDocument(ctx, QStringLiteral("titles/update"),
            document, QStringLiteral("Json-Operacao-") + id + QStringLiteral(".txt"), claim->rows);
        if (!answer)
            continue;

        const QString titleCount = QString::number(titles.size());
        if (!answer->content.contains(QLatin1String("UUID"), Qt::CaseSensitive)) {
            claim->rows.release();
            ctx.host.addLogEntry(ruleLine());
            ctx.host.addLogEntry(QStringLiteral("Operação Nº: ") + id);
            ctx.host.addLogEntry(QStringLiteral("Titulos   : ") + titleCount);
            ctx.host.addLogEntry(answer->content);
            ctx.host.addLogEntry(ruleLine());
            continue;
        }
        ctx.host.addLogEntry(QStringLiteral("Aditivo  Nº: ") + id + QStringLiteral(" com ") + titleCount
            + QStringLiteral(" Títulos, Atualizados com sucesso"));
        try {
            markOperationDone(uuid, operationId, *claim, markedInPhase);
        } catch (const DatabaseError &failure) {
            claim->rows.release();
            ctx.host.showMessage(QStringLiteral("Erro Atualizando Aditivo: \r") + failure.message());
            continue;
        }
        ++cycle.operationsReported;
    }
}

} // namespace veltrano
