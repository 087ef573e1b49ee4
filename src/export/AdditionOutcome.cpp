/*
 * Carries out what follows once an addition's outcome is known or in doubt, keeping its row, its
 * in-flight record and the log in step. The record helpers log a store failure and go on, so a
 * folder that cannot be written does not stop the run. putBackAsPending changes the database first
 * and touches the record after.
 */
#include "export/AdditionOutcome.h"

#include "backoffice/BackofficeConnection.h"
#include "backoffice/DatabaseError.h"
#include "backoffice/Statement.h"
#include "context/JobContext.h"
#include "export/Addition.h"
#include "export/SentWithoutIdentifier.h"

namespace veltrano {

QString heldEntry(const InFlightAddition &record)
{
    const QString key = record.key.text();
    // The last arg call fills %4 to %6 in one pass, so a percent sign in the reason is not taken
    // for a placeholder.
    return QStringLiteral("Aditivo Nº: %1 (borderô %2, cedente %3) em dúvida desde %4: %5. Não é enviado de novo até "
                          "o operador decidir: se a plataforma não o tem, libere-o (\"Aditivos em dúvida\" na janela, "
                          "ou veltrano --release-addition %6); se já o tem, veltrano --addition-on-platform %6 "
                          "[--uuid IDENTIFICADOR].")
        .arg(record.key.addition)
        .arg(record.key.bordero)
        .arg(record.key.merchant)
        .arg(record.sentAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), record.reason, key);
}

void forgetRecord(JobContext &ctx, const AdditionsInFlight &inFlight, const AdditionKey &key)
{
    try {
        inFlight.remove(key);
    } catch (const InFlightStoreError &e) {
        ctx.host.addLogEntry(e.message());
    }
}

void keepRecord(JobContext &ctx, const AdditionsInFlight &inFlight, const InFlightAddition &record)
{
    try {
        inFlight.put(record);
    } catch (const InFlightStoreError &e) {
        ctx.host.addLogEntry(e.message());
    }
}

void noteSentWithoutIdentifier(JobContext &ctx, const AdditionKey &key, const QString &answer)
{
    try {
        recordSentWithoutIdentifier(ctx.env.programFolder, key, answer, QDateTime::currentDateTime());
    } catch (const InFlightStoreError &e) {
        ctx.host.addLogEntry(e.message());
    }
}

bool putBackAsPending(JobContext &ctx, const AdditionsInFlight &inFlight, RowClaim *claim, InFlightAddition &record)
{
    try {
        // A claim that holds the row has it locked, so the update must run in the claim's own
        // transaction; it is committed before the claim is released, or the change would be lost.
        if (claim && claim->claimed()) {
            executeStatement(claim->transaction(), putBackStatement(record.key, record.previousMark));
            claim->transaction().commit();
            claim->release();
        } else {
            executeStatement(ctx.database, putBackStatement(record.key, record.previousMark));
        }
    } catch (const DatabaseError &e) {
        if (claim)
            claim->release();
        // NotTaken, with the error as its reason, is saved so that the addition is not mistaken
        // for one in doubt.
        record.state = InFlightAddition::State::NotTaken;
        record.reason = e.message();
        keepRecord(ctx, inFlight, record);
        ctx.host.addLogEntry(additionName(record.key)
            + QStringLiteral(" não foi recebido pela plataforma, mas não pôde voltar aos pendentes agora (%1); o "
                             "próximo ciclo o devolve.")
                  .arg(e.message()));
        // Rethrown only after the record and the log entry are written; with the connection still
        // up, the caller just gets false.
        if (!ctx.database.isConnected())
            throw;
        return false;
    }
    // Removed only once the update has succeeded; removed earlier, a failed update would leave a
    // marked row with no record to explain it.
    forgetRecord(ctx, inFlight, record.key);
    return true;
}

} // namespace veltrano
