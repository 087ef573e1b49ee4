#include "export/AdditionExport.h"

#include "text/AnsiTextFile.h"
#include "api/DocumentLines.h"
#include "api/JsonMemberReader.h"
#include "api/RequestError.h"
#include "api/RequestSequence.h"
#include "text/ValueForms.h"
#include "backoffice/BackofficeConnection.h"
#include "backoffice/DatabaseError.h"
#include "backoffice/RowClaim.h"
#include "backoffice/Statement.h"
#include "context/CycleState.h"
#include "context/JobContext.h"
#include "export/AdditionDocument.h"
#include "export/ArchiveFolder.h"
#include "export/SentWithoutIdentifier.h"
#include "parties/MerchantRegistration.h"

#include <QDir>

namespace veltrano {

AdditionAnswer readAdditionAnswer(const QString &answer)
{
    const qsizetype at = answer.indexOf(QLatin1String("UUID"));
    if (at < 0)
        return {};
    // The platform took the addition. Its identifier stands in a fixed place after the name; an answer written
    // another way ("UUID":"..." without the blank) still names it as a member.
    const QString inPlace = answer.mid(at + 8, 36);
    if (isPlatformIdentifier(inPlace))
        return { true, inPlace };
    const QString member = jsonMemberText(answer, QStringLiteral("UUID"), RegionalSettings::brazilian());
    if (isPlatformIdentifier(member))
        return { true, member };
    return { true, QString() };
}

AdditionKey additionKeyOfRow(const Row &addition)
{
    return { addition.fieldAsInteger(QStringLiteral("COD_BORDERO")), addition.fieldAsInteger(QStringLiteral("ADITIVO")),
        addition.fieldAsInteger(QStringLiteral("CODIGO_CEDENTE")), addition.fieldAsInteger(QStringLiteral("area")) };
}

namespace {

// A statement on aditivos about one addition: `head`, the addition's key condition, then `tail`, with the key
// bound.
Statement aboutAddition(const QString &head, const AdditionKey &key, const QStringList &tail)
{
    return Statement { QStringList { head, QStringLiteral(" where cod_bordero = :cod_bordero"),
                           QStringLiteral("   and aditivo = :aditivo"),
                           QStringLiteral("   and codigo_cedente = :codigo_cedente"),
                           QStringLiteral("   and area = :area") }
        + tail }
        .bind(QStringLiteral("cod_bordero"), key.bordero)
        .bind(QStringLiteral("aditivo"), key.addition)
        .bind(QStringLiteral("codigo_cedente"), key.merchant)
        .bind(QStringLiteral("area"), key.area);
}

const QString writeBackHead = QStringLiteral("update aditivos set atualizado_web = 'S', UUID = :UUID");

// How the log names an addition.
QString additionName(const AdditionKey &key)
{
    return QStringLiteral("Aditivo Nº: %1 (borderô %2)").arg(key.addition).arg(key.bordero);
}

void logNotTaken(JobContext &ctx, const Row &a, const QString &answer, int titleCount)
{
    EngineHost &host = ctx.host;
    host.addLogEntry(ruleLine());
    host.addLogEntry(QStringLiteral("Borderô Nº: ") + a.fieldAsText(QStringLiteral("COD_BORDERO")));
    host.addLogEntry(QStringLiteral("Aditivo Nº: ") + a.fieldAsText(QStringLiteral("ADITIVO")));
    host.addLogEntry(QStringLiteral("Cedente   : ") + a.fieldAsText(QStringLiteral("CODIGO_CEDENTE")) + QLatin1Char('-')
        + a.fieldAsText(QStringLiteral("nome")));
    host.addLogEntry(QStringLiteral("Titulos   : ") + integerForm(titleCount));
    host.addLogEntry(answer);
    host.addLogEntry(ruleLine());
}

// True when the addition is ours to send now; otherwise says why not (a log entry, or a message box for a
// failure of the row) with the claim already dropped.
bool claimed(JobContext &ctx, const RowClaim &claim, const AdditionKey &key)
{
    switch (claim.outcome()) {
    case RowClaim::Outcome::Claimed:
        return true;
    case RowClaim::Outcome::NoLongerDue:
        ctx.host.addLogEntry(additionName(key)
            + QStringLiteral(" já não está pendente: outra transação o atualizou no banco de dados; não foi enviado."));
        return false;
    case RowClaim::Outcome::HeldElsewhere:
        ctx.host.addLogEntry(
            additionName(key) + QStringLiteral(" está em uso por outra transação; fica para o próximo ciclo."));
        return false;
    case RowClaim::Outcome::Failed:
        ctx.host.showMessage(QStringLiteral("Erro: ") + additionName(key)
            + QStringLiteral(" não pôde ser reservado no banco de dados: ") + claim.failure());
        return false;
    }
    return false;
}

// The write-back once more, in a transaction of its own, after the one in the claim failed: when the server
// ended the attachment, the claim went down with it, but a new attachment may still write the identifier that
// the platform returned (else the next run would send the addition a second time). Only a row still without an
// identifier is written. True when the row was written.
bool writeBackAgain(JobContext &ctx, const AdditionKey &key, const QString &identifier)
{
    try {
        return executeStatement(ctx.database,
                   aboutAddition(writeBackHead, key, { QStringLiteral("   and uuid is null") })
                       .bind(QStringLiteral("UUID"), textOrNull(identifier)))
            == 1;
    } catch (const DatabaseError &) {
        return false; // the first failure is the one reported
    }
}

// Drops a record whose outcome the database now holds (or that never reached the platform). A record that
// cannot be removed is told: it holds its addition in doubt in the next run until someone looks at it.
void forget(JobContext &ctx, const AdditionsInFlight &inFlight, const AdditionKey &key)
{
    try {
        inFlight.remove(key);
    } catch (const InFlightStoreError &e) {
        ctx.host.addLogEntry(QString::fromUtf8(e.what()));
    }
}

// Kept in the program's folder, so that monitoring warns of the additions this program marked sent without an
// identifier, and of no other.
void noteSentWithoutIdentifier(JobContext &ctx, const AdditionKey &key, const QString &answer)
{
    try {
        recordSentWithoutIdentifier(ctx.env.programFolder, key, answer, QDateTime::currentDateTime());
    } catch (const InFlightStoreError &e) {
        ctx.host.addLogEntry(QString::fromUtf8(e.what()));
    }
}

QString heldEntry(const InFlightAddition &record)
{
    const QString key = record.key.text();
    return QStringLiteral("Aditivo Nº: %1 (borderô %2, cedente %3) em dúvida desde %4: %5. Não é enviado de novo até "
                          "o operador decidir: se a plataforma não o tem, libere-o (\"Aditivos em dúvida\" na janela, "
                          "ou veltrano --release-addition %6); se já o tem, veltrano --addition-on-platform %6 "
                          "[--uuid IDENTIFICADOR].")
        .arg(record.key.addition)
        .arg(record.key.bordero)
        .arg(record.key.merchant)
        .arg(record.sentAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), record.reason, key);
}

// The digest of the document the addition's row builds now (as it would be sent), to tell whether it is still
// the document a record announced; empty when the row is gone.
QString currentDocumentDigest(JobContext &ctx, const AdditionKey &key)
{
    const SelectedRows rows = selectRows(ctx.database,
        Statement { { QStringLiteral("select *"), QStringLiteral("   from aditivos a ,cedentes c"),
            QStringLiteral(" where a.codigo_cedente = c.codigo"),
            QStringLiteral("   and a.cod_bordero = :cod_bordero"), QStringLiteral("   and a.aditivo = :aditivo"),
            QStringLiteral("   and a.codigo_cedente = :codigo_cedente"), QStringLiteral("   and a.area = :area") } }
            .bind(QStringLiteral("cod_bordero"), key.bordero)
            .bind(QStringLiteral("aditivo"), key.addition)
            .bind(QStringLiteral("codigo_cedente"), key.merchant)
            .bind(QStringLiteral("area"), key.area));
    if (rows.isEmpty())
        return QString();
    const AdditionDocument document = buildAdditionDocument(
        ctx.database, rows.first(), merchantDocumentNumber(ctx, key.merchant), ctx.env.regional);
    return documentDigestOf(documentText(document.lines));
}

} // namespace

Statement additionWriteBack(const AdditionKey &key, const QString &identifier)
{
    // The last line stays empty, as the statement has always been written.
    return aboutAddition(writeBackHead, key, { QString() }).bind(QStringLiteral("UUID"), textOrNull(identifier));
}

void writeAdditionBack(HeldTransaction &claim, const AdditionKey &key, const QString &identifier)
{
    executeStatement(claim, additionWriteBack(key, identifier));
    claim.commit();
}

Statement additionClaimStatement(const AdditionKey &key)
{
    return aboutAddition(QStringLiteral("select cod_bordero from aditivos"), key,
        { QStringLiteral("   and uuid is null and (atualizado_web is null or atualizado_web = 'N')"),
            QStringLiteral("   with lock") });
}

RowClaim claimAdditionRow(BackofficeConnection &connection, const AdditionKey &key)
{
    return RowClaim::take(connection, additionClaimStatement(key));
}

void exportPendingAddition(JobContext &ctx, CycleState &cycle, const AdditionsInFlight &inFlight, const Row &addition)
{
    const AdditionKey key = additionKeyOfRow(addition);
    const QString additionNumber = addition.fieldAsText(QStringLiteral("ADITIVO"));

    const MerchantRegistration merchant
        = registerMerchant(ctx, addition.fieldAsInteger(QStringLiteral("CODIGO_CEDENTE")));
    if (!merchant.alreadyRegisteredAnswer.isEmpty())
        ctx.host.addLogEntry(merchant.alreadyRegisteredAnswer);

    const PlatformLogin login = ctx.login();
    const AdditionDocument document
        = buildAdditionDocument(ctx.database, addition, merchant.documentNumber, ctx.env.regional);
    const QString documentText = veltrano::documentText(document.lines);

    // From here until its outcome is written the row is ours, and the document is announced on disk: whatever
    // ends this program meanwhile, the next run knows the platform may hold the addition.
    RowClaim claim = claimAdditionRow(ctx.database, key);
    if (!claimed(ctx, claim, key))
        return;
    InFlightAddition record;
    record.key = key;
    record.sentAt = QDateTime::currentDateTime();
    record.merchantName = addition.fieldAsText(QStringLiteral("nome"));
    record.titleCount = document.titleCount;
    record.documentDigest = documentDigestOf(documentText);
    try {
        // A record already there is a doubt of its own (or another program's request in progress): it is never
        // overwritten, and the addition is not sent.
        if (!inFlight.putNew(record)) {
            claim.release();
            ++cycle.additionsLeftInFlight;
            ctx.host.addLogEntry(additionName(key)
                + QStringLiteral(" já tem um registro de envio em %1; não foi enviado, e o registro fica como está.")
                      .arg(inFlight.folder()));
            return;
        }
    } catch (const InFlightStoreError &e) {
        // Without the record a lost answer could not be told from a rejection: nothing is sent.
        throw InFlightStoreError(QString::fromUtf8(e.what())
                                     .append(QStringLiteral(". Sem esse registro nenhum aditivo é enviado."))
                                     .toStdString());
    }
    ctx.host.setJsonView(documentText);

    QString answer;
    try {
        PlatformRequest request { HttpMethod::Post, QStringLiteral("titles/add"), {}, documentText };
        request.sentAtMostOnce = true;
        answer = sendRequest(ctx.platform, login.baseUrl, request).content;
    } catch (const RequestError &e) {
        if (e.mayHaveArrived()) {
            record.state = InFlightAddition::State::InDoubt;
            record.reason = e.delivery() == RequestError::Delivery::GatewayLost
                ? QStringLiteral("um intermediário da plataforma respondeu \"%1\": ela pode ter recebido o documento")
                      .arg(e.message())
                : QStringLiteral("o documento foi enviado e a plataforma não respondeu (%1)").arg(e.message());
            try {
                inFlight.put(record);
            } catch (const InFlightStoreError &stored) {
                ctx.host.addLogEntry(QString::fromUtf8(stored.what())); // still "sending": held all the same
            }
            claim.release();
            ++cycle.additionsLeftInFlight;
            ctx.host.addLogEntry(heldEntry(record));
            // One outage, one doubt: the documents after this one wait for the next cycle.
            cycle.documentsHeldBack = true;
        } else {
            forget(ctx, inFlight, key);
            claim.release();
        }
        ctx.host.showMessage(QStringLiteral("Erro: ") + e.message());
        return;
    }

    const AdditionAnswer outcome = readAdditionAnswer(answer);
    if (!outcome.taken) {
        forget(ctx, inFlight, key);
        claim.release();
        logNotTaken(ctx, addition, answer, document.titleCount);
        if (ctx.host.saveJsonCopies()) {
            const QString name = QStringLiteral("Json-") + addition.fieldAsText(QStringLiteral("COD_BORDERO"))
                + QStringLiteral(".txt");
            writeAnsiTextFile(QDir(ctx.env.workingFolder).filePath(name), document.lines);
        }
        return;
    }

    ctx.host.addLogEntry(QStringLiteral("Reg: ") + integerForm(cycle.additionsExported + 1)
        + QStringLiteral("  Aditivo  Nº: ") + additionNumber + QStringLiteral(" com ")
        + integerForm(document.titleCount) + QStringLiteral(" Títulos, adicionado com sucesso"));
    if (outcome.identifier.isEmpty()) {
        // Taken, but nothing readable to store as its identifier: it is marked sent without one, so that it is
        // never posted again, and the operator is told.
        ctx.host.addLogEntry(additionName(key)
            + QStringLiteral(" foi aceito pela plataforma, mas a resposta não traz um identificador legível: fica "
                             "marcado como enviado, sem UUID. Resposta: ")
            + answer);
    }

    // The platform holds the addition now. A failed archive file must not keep it from being written back,
    // or the next run would send it a second time: the failure is raised only after the write-back.
    const QString archiveName = QStringLiteral("Aditivo-") + additionNumber + QLatin1Char('-')
        + fileTimeStamp(QDateTime::currentDateTime()) + QStringLiteral(".adt");
    const QString archivePath = QDir(archiveFolderPath(ctx.env.programFolder)).filePath(archiveName);
    std::optional<FileWriteError> archiveFailure;
    try {
        // Addition numbers repeat across borderôs: one accepted in the same minute as another of its number gets
        // a numbered name instead of replacing that one's file.
        writeNewAnsiTextFile(archivePath, document.archiveLines);
    } catch (const FileWriteError &e) {
        archiveFailure = e;
    }

    bool writtenBack = false;
    try {
        writeAdditionBack(claim.transaction(), key, outcome.identifier);
        writtenBack = true;
    } catch (const DatabaseError &e) {
        claim.release(); // its lock would stand in the way of the second try
        writtenBack = writeBackAgain(ctx, key, outcome.identifier);
        if (!writtenBack) {
            // The next run writes it back from the record instead of sending it again.
            record.state = InFlightAddition::State::OnPlatform;
            record.identifier = outcome.identifier;
            ++cycle.additionsLeftInFlight;
            try {
                inFlight.put(record);
            } catch (const InFlightStoreError &stored) {
                ctx.host.addLogEntry(QString::fromUtf8(stored.what())); // "sending": held in doubt instead
            }
            ctx.host.showMessage(QStringLiteral("Erro Atualizando Aditivo: ") + QChar(13) + e.message());
        }
    }
    if (writtenBack) {
        forget(ctx, inFlight, key);
        ++cycle.additionsExported;
        if (outcome.identifier.isEmpty())
            noteSentWithoutIdentifier(ctx, key, answer);
    }

    if (archiveFailure) {
        throw FileWriteError(QStringLiteral("%1 (o aditivo %2 foi aceito pela plataforma%3)")
                                 .arg(QString::fromUtf8(archiveFailure->what()), additionNumber,
                                     writtenBack ? QStringLiteral(" e atualizado no banco") : QString())
                                 .toStdString());
    }
}

QList<AdditionKey> settleAdditionsInFlight(JobContext &ctx, const AdditionsInFlight &inFlight)
{
    QList<AdditionKey> held;
    QStringList passedOver;
    const QList<InFlightAddition> records = inFlight.all(&passedOver);
    for (const QString &note : passedOver)
        ctx.host.addLogEntry(note); // each name once per program run
    for (InFlightAddition record : records) {
        // The row as it stands, locked while this is decided: a program that is still sending it holds it.
        RowClaim claim = RowClaim::take(ctx.database,
            aboutAddition(QStringLiteral("select uuid, atualizado_web from aditivos"), record.key,
                { QStringLiteral("   with lock") }));
        const auto stillPending = [&] {
            // As the pending selection has it: no identifier, and not marked sent.
            const Row row = claim.lockedRows().first();
            return row.fieldIsNull(QStringLiteral("uuid"))
                && (row.fieldIsNull(QStringLiteral("atualizado_web"))
                    || row.fieldAsText(QStringLiteral("atualizado_web")).trimmed() == QLatin1String("N"));
        };
        if (claim.outcome() == RowClaim::Outcome::NoLongerDue || (claim.claimed() && !stillPending())) {
            // The database holds its outcome (or the row is gone). Said unless it is the outcome this record
            // expected, so that a doubt never ends without a word.
            const QString storedIdentifier = claim.claimed()
                ? claim.lockedRows().first().fieldAsText(QStringLiteral("uuid")).trimmed().toLower()
                : QString();
            if (record.state != InFlightAddition::State::OnPlatform || record.identifier != storedIdentifier)
                ctx.host.addLogEntry(additionName(record.key)
                    + (claim.claimed()
                            ? QStringLiteral(" já consta como enviado no banco de dados (UUID %1); o registro de envio "
                                             "(%2) deste programa foi descartado.")
                                  .arg(storedIdentifier.isEmpty() ? QStringLiteral("nenhum") : storedIdentifier,
                                      inFlightStateText(record.state))
                            : QStringLiteral(" não está mais no banco de dados; o registro de envio (%1) deste "
                                             "programa foi descartado.")
                                  .arg(inFlightStateText(record.state))));
            forget(ctx, inFlight, record.key);
            continue;
        }
        if (!claim.claimed()) {
            held << record.key; // someone is at it right now, or the row cannot be read: not this run
            if (claim.outcome() == RowClaim::Outcome::Failed)
                ctx.host.addLogEntry(additionName(record.key)
                    + QStringLiteral(" tem registro de envio e não pôde ser conferido no banco de dados: ")
                    + claim.failure());
            continue;
        }

        switch (record.state) {
        case InFlightAddition::State::OnPlatform:
            if (!record.documentDigest.isEmpty() && currentDocumentDigest(ctx, record.key) != record.documentDigest) {
                // The row under this key no longer builds the document the platform holds (deleted and entered
                // again, or edited): the identifier belongs to the old one and is never written to it.
                record.reason = QStringLiteral("o aditivo mudou no banco de dados depois de enviado (o documento de "
                                               "agora não é o que a plataforma recebeu%1), e esse identificador não é "
                                               "gravado nele")
                                    .arg(record.identifier.isEmpty()
                                            ? QString()
                                            : QStringLiteral(" com o UUID ") + record.identifier);
                record.state = InFlightAddition::State::InDoubt;
                record.identifier.clear();
                record.answeredByOperator = false;
                try {
                    inFlight.put(record);
                } catch (const InFlightStoreError &e) {
                    ctx.host.addLogEntry(QString::fromUtf8(e.what()));
                }
                break;
            }
            try {
                writeAdditionBack(claim.transaction(), record.key, record.identifier);
            } catch (const DatabaseError &e) {
                claim.release();
                held << record.key;
                ctx.host.showMessage(QStringLiteral("Erro Atualizando Aditivo: ") + QChar(13) + e.message());
                continue;
            }
            forget(ctx, inFlight, record.key);
            if (record.identifier.isEmpty())
                noteSentWithoutIdentifier(ctx, record.key, record.reason);
            ctx.host.addLogEntry(additionName(record.key)
                + (record.identifier.isEmpty()
                        ? QStringLiteral(" marcado como enviado, sem UUID: a plataforma já o tem.")
                        : QStringLiteral(" marcado como enviado com o UUID %1: a plataforma já o tem.")
                              .arg(record.identifier)));
            continue;
        case InFlightAddition::State::Sending:
            // Still pending and nobody holds it: the program that sent it ended before it knew the outcome.
            record.state = InFlightAddition::State::InDoubt;
            record.reason = QStringLiteral("o programa terminou enquanto o documento estava com a plataforma, sem "
                                           "saber se ela o recebeu");
            try {
                inFlight.put(record);
            } catch (const InFlightStoreError &e) {
                ctx.host.addLogEntry(QString::fromUtf8(e.what()));
            }
            break;
        case InFlightAddition::State::InDoubt:
            break;
        }
        claim.release();
        held << record.key;
        ctx.host.addLogEntry(heldEntry(record));
    }
    return held;
}

} // namespace veltrano
