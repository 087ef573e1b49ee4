/*
 * Finds the cycle's statements that read a large table whole and words a warning for each such
 * read. cycleStatements pairs every statement with the indexes that could serve it;
 * reviewCycleStatementPlans gets each plan from the database, counts the rows of the tables read
 * in full and keeps the reads above the threshold. FullScanWarning::text then turns a kept read
 * into a message, with the CREATE INDEX command when an index is known for that table.
 */
#include "cycle/CycleStatementPlans.h"

#include "backoffice/StatementPlan.h"
#include "export/Addition.h"
#include "export/AdditionDocument.h"
#include "export/PendingAdditions.h"
#include "feedback/OperationDoneMarking.h"
#include "feedback/OperationStatusAcknowledgement.h"
#include "feedback/TitleStatusUpdate.h"
#include "parties/PartySelections.h"

#include <QHash>

namespace veltrano {

namespace {

// The indexes the cycle's statements need on tables that grow with the firm's history. The schema the agent
// ships with has the identifier and key ones; a firm's database may lack any of them.
const IndexAdvice operationTitlesByOperation { QStringLiteral("OPERACOES_TITULOS"),
    QStringLiteral("IX_OP_TITULOS_OPERATIONS_ID"), QStringLiteral("OPERATIONS_ID") };
const IndexAdvice operationsByDone { QStringLiteral("OPERACOES_ADITIVOS"), QStringLiteral("IX_OP_ADITIVOS_ATUALIZADO"),
    QStringLiteral("ATUALIZADO") };
const IndexAdvice operationsByIdentifier { QStringLiteral("OPERACOES_ADITIVOS"),
    QStringLiteral("IX_OPERACOES_ADITIVOS_UUID"), QStringLiteral("UUID") };
const IndexAdvice additionsByIdentifier { QStringLiteral("ADITIVOS"), QStringLiteral("IX_ADITIVOS_UUID"),
    QStringLiteral("UUID") };
// The columns are one comma-separated string that goes unchanged into the CREATE INDEX command, so
// their order here is their order in the index.
const IndexAdvice additionsByKey { QStringLiteral("ADITIVOS"), QStringLiteral("IX_ADITIVOS_CHAVE"),
    QStringLiteral("COD_BORDERO, ADITIVO, CODIGO_CEDENTE, AREA") };
const IndexAdvice titlesByAddition { QStringLiteral("MOVIMENTO_GERAL"), QStringLiteral("IX_MOVIMENTO_ADITIVO"),
    QStringLiteral("NO_BORDERO, NO_ADITIVO, CODIGO_CEDENTE, AREA") };
const IndexAdvice merchantsByCode { QStringLiteral("CEDENTES"), QStringLiteral("IX_CEDENTES_CODIGO"),
    QStringLiteral("CODIGO") };
const IndexAdvice buyersByCode { QStringLiteral("SACADOS"), QStringLiteral("IX_SACADOS_CODIGO"),
    QStringLiteral("CODIGO") };

// The count can itself be costly on a large table, which is why the caller keeps the result for
// each table.
qint64 rowCount(BackofficeConnection &database, const QString &table)
{
    // The name is quoted, so it must come spelled as the database holds it, case included. A quote
    // inside it is doubled: A"B becomes "A""B".
    QString quoted = table;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    const SelectedRows rows = selectRows(database,
        Statement(
            { QStringLiteral("select count(*) as linhas from \"%1\"").arg(quoted) }, { QStringLiteral("linhas") }));
    // A count without grouping gives exactly one row, even for an empty table, so first() has a
    // row to return.
    return rows.first().fieldAsInteger(QStringLiteral("linhas"));
}

} // namespace

QString IndexAdvice::createStatement() const
{
    // For operationsByDone this gives: CREATE INDEX IX_OP_ADITIVOS_ATUALIZADO ON
    // OPERACOES_ADITIVOS (ATUALIZADO);
    return QStringLiteral("CREATE INDEX %1 ON %2 (%3);").arg(name, table, columns);
}

QList<CycleStatement> cycleStatements()
{
    // The arguments here and below are fillers: the review wants each statement's plan and text,
    // not its rows.
    const AdditionKey key;
    const QString uuid = QStringLiteral("00000000-0000-0000-0000-000000000000");
    // The order matters: entry 0 is listed below as the marking by identifier, entry 1 as the
    // marking of the single operation.
    const QList<Statement> markings = doneMarkingStatements(uuid, 0);
    // An entry with an empty index list is still reviewed; a full read in it is reported as one
    // that no known index serves. No list names two indexes of the same table, which the choice of
    // advice in reviewCycleStatementPlans counts on.
    return {
        { QStringLiteral("seleção dos aditivos pendentes"), pendingAdditionsStatement(std::nullopt),
            { additionsByIdentifier } },
        { QStringLiteral("seleção dos aditivos pendentes com títulos abertos antes da data"),
            pendingAdditionsStatement(QDate(2000, 1, 1)), { additionsByIdentifier, titlesByAddition } },
        { QStringLiteral("cedente do aditivo"), activeMerchantStatement(0), { merchantsByCode } },
        { QStringLiteral("títulos do aditivo"), titlesOfAdditionStatement(key), { titlesByAddition } },
        { QStringLiteral("sacado do título"), buyerStatement(0), { buyersByCode } },
        { QStringLiteral("reserva do aditivo"), additionClaimStatement(key), { additionsByKey } },
        { QStringLiteral("marca de envio do aditivo"), markSendingStatement(key), { additionsByKey } },
        { QStringLiteral("reserva do aditivo em envio"), markedClaimStatement(key), { additionsByKey } },
        { QStringLiteral("devolução do aditivo aos pendentes"), putBackStatement(key, QString()), { additionsByKey } },
        { QStringLiteral("seleção dos aditivos em envio"), markedAdditionsStatement(), { additionsByIdentifier } },
        { QStringLiteral("gravação do identificador do aditivo"), additionWriteBack(key, uuid), { additionsByKey } },
        { QStringLiteral("seleção das operações aceitas com aditivos"), Statement { acceptedOperationsSelection() },
            { operationTitlesByOperation, operationsByDone, additionsByIdentifier } },
        { QStringLiteral("cedente da operação"), merchantLookupStatement(QStringLiteral("0")), { merchantsByCode } },
        { QStringLiteral("seleção das operações rejeitadas e aceitas"), Statement { pendingOperationsSelection() },
            { operationsByDone } },
        { QStringLiteral("reserva da operação"),
            operationClaimStatement(0, QStringLiteral("status in ( 'R','D' )"), true), {} },
        { QStringLiteral("reserva das operações do mesmo identificador"), identifierClaimStatement(uuid),
            { operationsByIdentifier } },
        { QStringLiteral("marcação das operações do identificador"), markings.at(0), { operationsByIdentifier } },
        { QStringLiteral("marcação da operação"), markings.at(1), {} },
    };
}

QString FullScanWarning::text() const
{
    // A full read may still follow an index, which gives the order of the rows but does not narrow
    // them; an empty name leaves this part out.
    const QString order = index.isEmpty() ? QString() : QStringLiteral(", na ordem do índice %1,").arg(index);
    const QString serve = advice
        ? QStringLiteral("o índice que o serve (peça ao administrador do banco): %1").arg(advice->createStatement())
        : QStringLiteral("nenhum índice conhecido por este programa o serve.");
    // All six values go into one arg call, which replaces the markers in a single pass. In chained
    // calls, a "%" followed by a digit in the SQL or in a name could be taken for a marker.
    return QStringLiteral("Aviso: o comando \"%1\" lê a tabela %2 inteira (%3 linhas)%4 cada vez que roda; %5 "
                          "Comando: %6")
        .arg(statementName, table, QString::number(rows), order, serve, sql);
}

PlanReview reviewCycleStatementPlans(BackofficeConnection &database)
{
    PlanReview review;
    QHash<QString, qint64> rows; // by table, counted once
    for (const CycleStatement &cycle : cycleStatements()) {
        const QString plan = prepareStatement(database, cycle.statement);
        ++review.statements;
        // Each full read is judged by itself, so one statement can give several warnings.
        for (const FullTableRead &read : fullTableReads(plan)) {
            // If two statements both read ADITIVOS whole, only the first one triggers the count.
            if (!rows.contains(read.table))
                rows.insert(read.table, rowCount(database, read.table));
            // A table with exactly rowThreshold rows gives no warning; one more row does.
            if (rows.value(read.table) <= PlanReview::rowThreshold)
                continue;
            FullScanWarning warning;
            warning.statementName = cycle.name;
            // Joins the statement's lines and reduces each run of white space to one blank, so the
            // command fits in a one-line message.
            warning.sql = cycle.statement.lines.join(QLatin1Char(' ')).simplified();
            warning.table = read.table;
            warning.index = read.index;
            warning.rows = rows.value(read.table);
            // The names are compared exactly, case included. Without a match the advice stays
            // empty and the text says that no known index serves the read.
            for (const IndexAdvice &advice : cycle.indexes) {
                if (advice.table == read.table)
                    warning.advice = advice;
            }
            review.warnings << warning;
        }
    }
    // The statement count is returned too, so a review without warnings still shows how many
    // statements were looked at.
    return review;
}

} // namespace veltrano
