#include "export/InFlightSettlement.h"

#include "api/DocumentLines.h"
#include "backoffice/BackofficeConnection.h"
#include "backoffice/DatabaseError.h"
#include "backoffice/RowClaim.h"
#include "backoffice/Statement.h"
#include "context/JobContext.h"
#include "export/Addition.h"
#include "export/AdditionDocument.h"
#include "export/AdditionIdentity.h"
#include "export/AdditionOutcome.h"
#include "export/DuplicateAlarms.h"
#include "parties/MerchantRegistration.h"

#include <QSet>

namespace veltrano {

namespace {

// Whether the identifier of an "on the platform" record may be written into the row as it stands now: the
// addition is still the one that was sent (or that the operator answered for: their answer takes the identity
// of its moment). Otherwise says what changed. A record of a version that kept only the digest of the whole
// document is compared by that.
bool stillTheAdditionSent(JobContext &ctx, const InFlightAddition &record, QString *changes)
{
    if (!record.identity.isEmpty()) {
        const QString now = currentAdditionIdentity(ctx.database, record.key);
        if (now == record.identity)
            return true;
        *changes = identityChanges(record.identity, now);
        return false;
    }
    if (record.documentDigest.isEmpty())
        return true;
    // An older record: only the whole document's digest is known, and it covers values that change (balances,
    // buyers), so a mismatch is not proof of another addition: the operator decides, the identifier kept.
    const SelectedRows rows = selectRows(ctx.database, additionWithMerchantStatement(record.key));
    if (!rows.isEmpty()) {
        const AdditionDocument document = buildAdditionDocument(
            ctx.database, rows.first(), merchantDocumentNumber(ctx, record.key.merchant), ctx.env.regional);
        if (documentDigestOf(documentText(document.lines)) == record.documentDigest)
            return true;
    }
    *changes = QStringLiteral("o documento de agora não é o que a plataforma recebeu, e o registro, de uma versão "
                              "anterior, não guarda o que identifica o aditivo");
    return false;
}

// The database holds the addition's outcome (or the row is gone): the record goes. Said unless it is the outcome
// this record expected, so that a doubt never ends without a word; an identifier there other than the one this
// record holds is proof that the platform took the addition twice.
void dropSettled(JobContext &ctx, const AdditionsInFlight &inFlight, const InFlightAddition &record,
    const std::optional<QString> &storedIdentifier)
{
    if (storedIdentifier && !storedIdentifier->isEmpty() && !record.identifier.isEmpty()
        && *storedIdentifier != record.identifier) {
        const DuplicateAlarm alarm { record.key, QDateTime::currentDateTime(), *storedIdentifier, record.identifier };
        try {
            recordDuplicate(ctx.env.programFolder, alarm);
        } catch (const InFlightStoreError &e) {
            ctx.host.addLogEntry(e.message());
        }
        const QString text = additionName(record.key)
            + QStringLiteral(" foi recebido DUAS vezes pela plataforma: o banco de dados tem o UUID %1 e o registro de "
                             "envio deste programa, o UUID %2. Peça à plataforma que remova um deles; depois, "
                             "veltrano --acknowledge-addition %3.")
                  .arg(*storedIdentifier, record.identifier, record.key.text());
        ctx.host.reportAlarm(text);
        ctx.host.callOperator(EngineHost::OperatorCall::DuplicateAlarm, text);
    } else if (record.state != InFlightAddition::State::OnPlatform
        || (storedIdentifier && record.identifier != *storedIdentifier)) {
        ctx.host.addLogEntry(additionName(record.key)
            + (storedIdentifier ? QStringLiteral(" já consta como enviado no banco de dados (UUID %1); o registro de "
                                                 "envio (%2) deste programa foi descartado.")
                                      .arg(storedIdentifier->isEmpty() ? QStringLiteral("nenhum") : *storedIdentifier,
                                          inFlightStateText(record.state))
                                : QStringLiteral(" não está mais pendente nem marcado em envio no banco de dados; o "
                                                 "registro de envio (%1) deste programa foi descartado.")
                                      .arg(inFlightStateText(record.state))));
    }
    forgetRecord(ctx, inFlight, record.key);
}

// Writes back the identifier of a record that says the platform holds the addition, in `claim`. False when the
// addition stays held (the database refused, or the addition changed: then in doubt, the identifier kept for
// the operator).
bool writeBackFromRecord(JobContext &ctx, const AdditionsInFlight &inFlight, RowClaim &claim, InFlightAddition record)
{
    QString changes;
    if (!stillTheAdditionSent(ctx, record, &changes)) {
        record.state = InFlightAddition::State::InDoubt;
        record.reason
            = QStringLiteral("o aditivo mudou no banco de dados depois de enviado (%1); a plataforma o "
                             "recebeu%2, e isso só é gravado com a resposta do operador")
                  .arg(changes,
                      record.identifier.isEmpty() ? QString() : QStringLiteral(" com o UUID ") + record.identifier);
        keepRecord(ctx, inFlight, record);
        claim.release();
        ctx.host.addLogEntry(heldEntry(record));
        return false;
    }
    try {
        writeAdditionBack(claim.transaction(), record.key, record.identifier);
    } catch (const DatabaseError &e) {
        claim.release();
        if (!ctx.database.isConnected())
            throw;
        ctx.host.showMessage(QStringLiteral("Erro Atualizando Aditivo: ") + QChar(13) + e.message());
        return false;
    }
    forgetRecord(ctx, inFlight, record.key);
    if (record.identifier.isEmpty())
        noteSentWithoutIdentifier(ctx, record.key, record.reason);
    ctx.host.addLogEntry(additionName(record.key)
        + (record.identifier.isEmpty() ? QStringLiteral(" marcado como enviado, sem UUID: a plataforma já o tem.")
                                       : QStringLiteral(" marcado como enviado com o UUID %1: a plataforma já o tem.")
                                             .arg(record.identifier)));
    return true;
}

enum class RecordOutcome { Settled, Doubt, Held };

// One record of this folder, its row locked while it is decided: a program that is still sending it holds it.
RecordOutcome settleRecord(JobContext &ctx, const AdditionsInFlight &inFlight, InFlightAddition record)
{
    RowClaim claim = claimAdditionToDecide(ctx.database, record.key);
    if (claim.outcome() == RowClaim::Outcome::NoLongerDue) {
        dropSettled(ctx, inFlight, record, std::nullopt);
        return RecordOutcome::Settled;
    }
    if (!claim.claimed()) {
        // Someone is at it right now (its request in progress), or the row cannot be read: not this run.
        if (claim.outcome() == RowClaim::Outcome::Failed)
            ctx.host.addLogEntry(additionName(record.key)
                + QStringLiteral(" tem registro de envio e não pôde ser conferido no banco de dados: ")
                + claim.failure());
        return RecordOutcome::Held;
    }
    const AdditionRowState row = additionRowState(claim.lockedRows().first());
    const QString &mark = row.mark;
    const bool marked = row.kind == AdditionRowState::Kind::Marked;
    const bool pending = row.kind == AdditionRowState::Kind::Pending;
    if (!marked && !pending) {
        claim.release();
        dropSettled(ctx, inFlight, record, row.identifier);
        return RecordOutcome::Settled;
    }

    switch (record.state) {
    case InFlightAddition::State::OnPlatform:
        return writeBackFromRecord(ctx, inFlight, claim, record) ? RecordOutcome::Settled : RecordOutcome::Doubt;
    case InFlightAddition::State::NotTaken:
        if (marked)
            return putBackAsPending(ctx, inFlight, &claim, record) ? RecordOutcome::Settled : RecordOutcome::Held;
        forgetRecord(ctx, inFlight, record.key);
        return RecordOutcome::Settled;
    case InFlightAddition::State::Sending:
    case InFlightAddition::State::InDoubt:
        break;
    }

    if (pending && record.markedInDatabase) {
        // The mark this program set was taken off by someone else: an operator's answer from another
        // installation, or the back office. Theirs is the last word.
        claim.release();
        forgetRecord(ctx, inFlight, record.key);
        ctx.host.addLogEntry(additionName(record.key)
            + QStringLiteral(" voltou aos pendentes no banco de dados (liberado por um operador em outra instalação, "
                             "ou pelo sistema); o registro de envio (%1) deste programa foi descartado.")
                  .arg(inFlightStateText(record.state)));
        return RecordOutcome::Settled;
    }
    if (pending) {
        // A record of a version that did not mark rows: the row takes the mark now, once, so that no other
        // installation or copy sends what this one may have sent.
        try {
            markAdditionSending(claim.transaction(), record.key);
            claim.transaction().commit();
        } catch (const DatabaseError &e) {
            claim.release();
            if (!ctx.database.isConnected())
                throw;
            ctx.host.addLogEntry(additionName(record.key)
                + QStringLiteral(" tem registro de envio e não pôde ser marcado em envio no banco de dados: ")
                + e.message());
            ctx.host.addLogEntry(heldEntry(record));
            return RecordOutcome::Held;
        }
        record.markedInDatabase = true;
        record.previousMark = mark;
    }
    claim.release();
    if (record.state == InFlightAddition::State::Sending) {
        // Marked and nobody holds it: the program that sent it ended before it knew the outcome.
        record.state = InFlightAddition::State::InDoubt;
        record.reason = QStringLiteral("o programa terminou enquanto o documento estava com a plataforma, sem "
                                       "saber se ela o recebeu");
    }
    if (pending || record.state == InFlightAddition::State::InDoubt)
        keepRecord(ctx, inFlight, record);
    ctx.host.addLogEntry(heldEntry(record));
    return RecordOutcome::Doubt;
}

} // namespace

SettledInFlight settleAdditionsInFlight(JobContext &ctx, const AdditionsInFlight &inFlight)
{
    SettledInFlight settled;
    QStringList passedOver;
    const QList<InFlightAddition> records = inFlight.all(&passedOver);
    for (const QString &note : passedOver)
        ctx.host.addLogEntry(note); // each name once per program run
    QSet<QString> recorded;
    for (const InFlightAddition &record : records) {
        recorded.insert(record.key.text());
        switch (settleRecord(ctx, inFlight, record)) {
        case RecordOutcome::Settled:
            break;
        case RecordOutcome::Doubt:
            ++settled.unansweredDoubts;
            break;
        case RecordOutcome::Held:
            settled.held << record.key;
            break;
        }
    }

    // The marks of the database that this folder knows nothing of: a doubt of another installation, or of a copy
    // whose folder was lost or restored, unless a program holds the row (its request in progress).
    for (const AdditionKey &key : selectMarkedAdditions(ctx.database)) {
        if (recorded.contains(key.text()))
            continue;
        RowClaim probe = claimMarkedAddition(ctx.database, key, BackofficeConnection::LockWait::None);
        if (!probe.claimed())
            continue;
        probe.release();
        ++settled.unansweredDoubts;
        ctx.host.addLogEntry(QStringLiteral("Aditivo Nº: %1 (borderô %2, cedente %3) está marcado em envio no banco "
                                            "de dados por outra instalação, ou por uma cópia cujo registro se perdeu: "
                                            "a plataforma pode tê-lo. Não é enviado de novo até o operador decidir: "
                                            "veltrano --release-addition %4 se ela não o tem; veltrano "
                                            "--addition-on-platform %4 [--uuid IDENTIFICADOR] se já o tem.")
                                 .arg(key.addition)
                                 .arg(key.bordero)
                                 .arg(key.merchant)
                                 .arg(key.text()));
    }
    return settled;
}

} // namespace veltrano
