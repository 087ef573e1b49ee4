#include "export/AdditionExport.h"

#include "api/DocumentLines.h"
#include "api/JsonMemberReader.h"
#include "api/RequestError.h"
#include "api/RequestSequence.h"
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
#include "text/AnsiTextFile.h"
#include "text/ValueForms.h"

#include <QDir>

#include <optional>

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
        Statement {
            { QStringLiteral("select *"), QStringLiteral("   from aditivos a ,cedentes c"),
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

namespace {

// What is read and built of a pending addition before its row is claimed.
struct OutgoingAddition {
    AdditionKey key;
    QString number; // ADITIVO as the row reads it
    PlatformLogin login;
    AdditionDocument document;
    QString text; // the document as it is sent
};

OutgoingAddition prepareAddition(JobContext &ctx, const Row &addition)
{
    OutgoingAddition outgoing;
    outgoing.key = additionKeyOfRow(addition);
    outgoing.number = addition.fieldAsText(QStringLiteral("ADITIVO"));
    const MerchantRegistration merchant
        = registerMerchant(ctx, addition.fieldAsInteger(QStringLiteral("CODIGO_CEDENTE")));
    if (!merchant.alreadyRegisteredAnswer.isEmpty())
        ctx.host.addLogEntry(merchant.alreadyRegisteredAnswer);
    outgoing.login = ctx.login();
    outgoing.document = buildAdditionDocument(ctx.database, addition, merchant.documentNumber, ctx.env.regional);
    outgoing.text = documentText(outgoing.document.lines);
    return outgoing;
}

// Announces the document on disk before it is sent. True when it may be sent now; false when a record already
// there holds the addition (a doubt of its own, or another program's request in progress): that record is never
// overwritten, and the claim is dropped. Without a record a lost answer could not be told from a rejection, so
// a record that cannot be written ends the run.
bool announceSending(JobContext &ctx, CycleState &cycle, const AdditionsInFlight &inFlight, RowClaim &claim,
    const InFlightAddition &record)
{
    bool announced = false;
    try {
        announced = inFlight.putNew(record);
    } catch (const InFlightStoreError &e) {
        throw InFlightStoreError(QString::fromUtf8(e.what())
                                     .append(QStringLiteral(". Sem esse registro nenhum aditivo é enviado."))
                                     .toStdString());
    }
    if (!announced) {
        claim.release();
        ++cycle.additionsLeftInFlight;
        ctx.host.addLogEntry(additionName(record.key)
            + QStringLiteral(" já tem um registro de envio em %1; não foi enviado, e o registro fica como está.")
                  .arg(inFlight.folder()));
    }
    return announced;
}

// Why an answer of 500 or above leaves the addition in doubt, with what the peer said: its status line, and the
// "Server" header and the page's words that tell a gateway's page (nginx's "502 Bad Gateway", Varnish's "503
// Backend fetch failed") from the platform's own error.
QString serverErrorReason(const RequestError &failure)
{
    QString said;
    if (const std::optional<PlatformAnswer> &answer = failure.serverAnswer()) {
        const QString server = answer->header(QStringLiteral("Server")).simplified();
        const QString words = answer->gist(160);
        if (!server.isEmpty() && !words.isEmpty())
            said = QStringLiteral(" (o servidor \"%1\" disse \"%2\")").arg(server, words);
        else if (!server.isEmpty())
            said = QStringLiteral(" (servidor \"%1\")").arg(server);
        else if (!words.isEmpty())
            said = QStringLiteral(" (a resposta diz \"%1\")").arg(words);
    }
    return QStringLiteral("a plataforma, ou um intermediário à frente dela, respondeu \"%1\"%2 ao documento "
                          "enviado: ela pode tê-lo recebido")
        .arg(failure.message(), said);
}

// A request that may have reached the platform leaves its addition in doubt, never to be sent again until the
// operator decides; and, one outage being one doubt, the documents after it wait for the next cycle.
void holdInDoubt(JobContext &ctx, CycleState &cycle, const AdditionsInFlight &inFlight, RowClaim &claim,
    InFlightAddition &record, const RequestError &failure)
{
    record.state = InFlightAddition::State::InDoubt;
    record.reason = failure.delivery() == RequestError::Delivery::ServerError
        ? serverErrorReason(failure)
        : QStringLiteral("o documento foi enviado e a plataforma não respondeu (%1)").arg(failure.message());
    try {
        inFlight.put(record);
    } catch (const InFlightStoreError &stored) {
        ctx.host.addLogEntry(QString::fromUtf8(stored.what())); // still "sending": held all the same
    }
    claim.release();
    ++cycle.additionsLeftInFlight;
    ctx.host.addLogEntry(heldEntry(record));
    cycle.documentsHeldBack = true;
}

// Sends the document once (never retried). Gives the answer's text; when the request failed, gives nothing
// after settling the addition: in doubt when the document may have arrived, else free to be sent again.
std::optional<QString> sendAddition(JobContext &ctx, CycleState &cycle, const AdditionsInFlight &inFlight,
    RowClaim &claim, InFlightAddition &record, const OutgoingAddition &outgoing)
{
    ctx.host.setJsonView(outgoing.text);
    try {
        PlatformRequest request { HttpMethod::Post, QStringLiteral("titles/add"), {}, outgoing.text };
        request.sentAtMostOnce = true;
        return sendRequest(ctx.platform, outgoing.login.baseUrl, request).content;
    } catch (const RequestError &e) {
        if (e.mayHaveArrived()) {
            holdInDoubt(ctx, cycle, inFlight, claim, record, e);
        } else {
            forget(ctx, inFlight, outgoing.key);
            claim.release();
        }
        ctx.host.showMessage(QStringLiteral("Erro: ") + e.message());
        return std::nullopt;
    }
}

// The platform did not take the addition: it stays pending, and the log shows the answer.
void recordRefusal(JobContext &ctx, const AdditionsInFlight &inFlight, RowClaim &claim, const Row &addition,
    const OutgoingAddition &outgoing, const QString &answer)
{
    forget(ctx, inFlight, outgoing.key);
    claim.release();
    logNotTaken(ctx, addition, answer, outgoing.document.titleCount);
    if (ctx.host.saveJsonCopies()) {
        const QString name
            = QStringLiteral("Json-") + addition.fieldAsText(QStringLiteral("COD_BORDERO")) + QStringLiteral(".txt");
        writeAnsiTextFile(QDir(ctx.env.workingFolder).filePath(name), outgoing.document.lines);
    }
}

// The archive file of an accepted addition. Its failure is given, not thrown: it must not keep the addition
// from being written back.
std::optional<FileWriteError> writeArchiveFile(JobContext &ctx, const OutgoingAddition &outgoing)
{
    const QString archiveName = QStringLiteral("Aditivo-") + outgoing.number + QLatin1Char('-')
        + fileTimeStamp(QDateTime::currentDateTime()) + QStringLiteral(".adt");
    const QString archivePath = QDir(archiveFolderPath(ctx.env.programFolder)).filePath(archiveName);
    try {
        // Addition numbers repeat across borderôs: one accepted in the same minute as another of its number gets
        // a numbered name instead of replacing that one's file.
        writeNewAnsiTextFile(archivePath, outgoing.document.archiveLines);
    } catch (const FileWriteError &e) {
        return e;
    }
    return std::nullopt;
}

// Writes the platform's identifier back, in the claim or else in a transaction of its own. True when the
// database holds it; otherwise the record says the platform holds the addition, so that the next run writes it
// back from there instead of sending it again.
bool writeOutcomeBack(JobContext &ctx, CycleState &cycle, const AdditionsInFlight &inFlight, RowClaim &claim,
    InFlightAddition &record, const QString &identifier)
{
    try {
        writeAdditionBack(claim.transaction(), record.key, identifier);
        return true;
    } catch (const DatabaseError &e) {
        claim.release(); // its lock would stand in the way of the second try
        if (writeBackAgain(ctx, record.key, identifier))
            return true;
        record.state = InFlightAddition::State::OnPlatform;
        record.identifier = identifier;
        ++cycle.additionsLeftInFlight;
        try {
            inFlight.put(record);
        } catch (const InFlightStoreError &stored) {
            ctx.host.addLogEntry(QString::fromUtf8(stored.what())); // "sending": held in doubt instead
        }
        ctx.host.showMessage(QStringLiteral("Erro Atualizando Aditivo: ") + QChar(13) + e.message());
        return false;
    }
}

// The platform holds the addition now: it is logged, archived and written back. A failed archive file is raised
// only after the write-back, or the next run would send the addition a second time.
void recordAcceptance(JobContext &ctx, CycleState &cycle, const AdditionsInFlight &inFlight, RowClaim &claim,
    InFlightAddition &record, const OutgoingAddition &outgoing, const AdditionAnswer &outcome, const QString &answer)
{
    ctx.host.addLogEntry(QStringLiteral("Reg: ") + integerForm(cycle.additionsExported + 1)
        + QStringLiteral("  Aditivo  Nº: ") + outgoing.number + QStringLiteral(" com ")
        + integerForm(outgoing.document.titleCount) + QStringLiteral(" Títulos, adicionado com sucesso"));
    if (outcome.identifier.isEmpty()) {
        // Taken, but nothing readable to store as its identifier: it is marked sent without one, so that it is
        // never posted again, and the operator is told.
        ctx.host.addLogEntry(additionName(outgoing.key)
            + QStringLiteral(" foi aceito pela plataforma, mas a resposta não traz um identificador legível: fica "
                             "marcado como enviado, sem UUID. Resposta: ")
            + answer);
    }

    const std::optional<FileWriteError> archiveFailure = writeArchiveFile(ctx, outgoing);
    const bool writtenBack = writeOutcomeBack(ctx, cycle, inFlight, claim, record, outcome.identifier);
    if (writtenBack) {
        forget(ctx, inFlight, outgoing.key);
        ++cycle.additionsExported;
        if (outcome.identifier.isEmpty())
            noteSentWithoutIdentifier(ctx, outgoing.key, answer);
    }

    if (archiveFailure) {
        throw FileWriteError(QStringLiteral("%1 (o aditivo %2 foi aceito pela plataforma%3)")
                                 .arg(QString::fromUtf8(archiveFailure->what()), outgoing.number,
                                     writtenBack ? QStringLiteral(" e atualizado no banco") : QString())
                                 .toStdString());
    }
}

} // namespace

void exportPendingAddition(JobContext &ctx, CycleState &cycle, const AdditionsInFlight &inFlight, const Row &addition)
{
    const OutgoingAddition outgoing = prepareAddition(ctx, addition);

    // From here until its outcome is written the row is ours, and the document is announced on disk: whatever
    // ends this program meanwhile, the next run knows the platform may hold the addition.
    RowClaim claim = claimAdditionRow(ctx.database, outgoing.key);
    if (!claimed(ctx, claim, outgoing.key))
        return;
    InFlightAddition record;
    record.key = outgoing.key;
    record.sentAt = QDateTime::currentDateTime();
    record.merchantName = addition.fieldAsText(QStringLiteral("nome"));
    record.titleCount = outgoing.document.titleCount;
    record.documentDigest = documentDigestOf(outgoing.text);
    if (!announceSending(ctx, cycle, inFlight, claim, record))
        return;

    const std::optional<QString> answer = sendAddition(ctx, cycle, inFlight, claim, record, outgoing);
    if (!answer)
        return;
    const AdditionAnswer outcome = readAdditionAnswer(*answer);
    if (outcome.taken)
        recordAcceptance(ctx, cycle, inFlight, claim, record, outgoing, outcome, *answer);
    else
        recordRefusal(ctx, inFlight, claim, addition, outgoing, *answer);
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
                record.reason
                    = QStringLiteral("o aditivo mudou no banco de dados depois de enviado (o documento de "
                                     "agora não é o que a plataforma recebeu%1), e esse identificador não é "
                                     "gravado nele")
                          .arg(record.identifier.isEmpty() ? QString()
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
