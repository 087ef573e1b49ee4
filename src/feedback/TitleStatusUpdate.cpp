#include "feedback/TitleStatusUpdate.h"

#include "backoffice/BackofficeColumns.h"
#include "backoffice/BackofficeConnection.h"
#include "backoffice/Statement.h"
#include "context/JobContext.h"
#include "export/Addition.h"
#include "feedback/FeedbackPhase.h"
#include "feedback/TitleUpdateDocument.h"
#include "text/ValueForms.h"

namespace veltrano {

namespace {

// Must match the alias in acceptedOperationsSelection, since both the reading of the id and the
// grouping of the rows go by it.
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
    // The joins are inner ones, so an operation without an addition or without titles gives no row
    // and is not seen by this phase.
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

namespace {

// An operation and its titles: the rows from `row` that share its id.
OperationReport readOperationWithTitles(JobContext &ctx, const SelectedRows &rows, int &row)
{
    const Row first = rows.at(row); // the operation's first title
    OperationReport operation;
    operation.operationId = first.fieldAsInteger(operationIdColumn);
    operation.id = QString::number(operation.operationId);
    operation.uuid = first.fieldAsText(QStringLiteral("uuid"));
    const QString merchant = merchantDocumentNumber(ctx.database, first);
    const AdditionValues addition = additionValuesOfRow(first);
    QList<TitleUpdateItem> titles;
    do {
        const Row title = rows.at(row);
        titles.append({ title.fieldAsText(QStringLiteral("uuid_t")), title.fieldAsText(QStringLiteral("status_t")),
            title.fieldAsDateTime(QStringLiteral("due_date")).date() });
        ++row;
    } while (row < rows.size() && rows.at(row).fieldAsInteger(operationIdColumn) == operation.operationId);

    const QString titleCount = QString::number(titles.size());
    operation.successLine = QStringLiteral("Aditivo  Nº: ") + operation.id + QStringLiteral(" com ") + titleCount
        + QStringLiteral(" Títulos, Atualizados com sucesso");
    operation.refusalDetails = { QStringLiteral("Titulos   : ") + titleCount };
    operation.document = [merchant, addition, titles, regional = ctx.env.regional] {
        return titleUpdateDocumentLines(merchant, addition, titles, regional);
    };
    return operation;
}

// The platform took the titles' statuses when its answer names a "UUID".
bool titlesTaken(const PlatformAnswer &answer)
{
    return answer.content.contains(QLatin1String("UUID"), Qt::CaseSensitive);
}

} // namespace

void reportOperationsWithAdditions(JobContext &ctx, CycleState &cycle)
{
    runFeedbackPhase(ctx, cycle,
        { QStringLiteral("Atualização de Operações Web com Aditivos"), acceptedOperationsSelection(),
            QStringLiteral("status = 'D'"), QStringLiteral("titles/update"), QStringLiteral("Json-Operacao-"),
            readOperationWithTitles, titlesTaken });
}

} // namespace veltrano
