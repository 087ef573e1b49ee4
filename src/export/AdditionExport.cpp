#include "export/AdditionExport.h"

#include "api/DocumentLines.h"
#include "api/JsonMemberReader.h"
#include "api/RequestError.h"
#include "api/SessionRequests.h"
#include "backoffice/BackofficeConnection.h"
#include "backoffice/DatabaseError.h"
#include "backoffice/RowClaim.h"
#include "backoffice/Statement.h"
#include "context/CycleState.h"
#include "context/JobContext.h"
#include "export/AdditionDocument.h"
#include "export/AdditionMark.h"
#include "export/AdditionOutcome.h"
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

const QString writeBackHead = QStringLiteral("update aditivos set atualizado_web = 'S', UUID = :UUID");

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
// the platform returned (else the addition would wait for the operator). Only a row still without an identifier
// is written. True when the row was written.
bool writeBackAgain(JobContext &ctx, const AdditionKey &key, const QString &identifier)
{
    try {
        return executeStatement(ctx.database,
                   additionStatement(writeBackHead, key, { QStringLiteral("   and uuid is null") })
                       .bind(QStringLiteral("UUID"), textOrNull(identifier)))
            == 1;
    } catch (const DatabaseError &) {
        return false; // the first failure is the one reported
    }
}

} // namespace

Statement additionWriteBack(const AdditionKey &key, const QString &identifier)
{
    // The last line stays empty, as the statement has always been written.
    return additionStatement(writeBackHead, key, { QString() }).bind(QStringLiteral("UUID"), textOrNull(identifier));
}

Statement additionClaimStatement(const AdditionKey &key)
{
    return additionStatement(QStringLiteral("select cod_bordero, atualizado_web from aditivos"), key,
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

// Marks the claimed row in flight and commits: from here on no program selects it as pending. False, with the
// claim dropped and the reason shown, when the database refuses the mark: a trigger of the back office that
// refuses this row fails this addition only; a constraint on the column (a domain or CHECK that does not take
// "E") would refuse every addition alike, so then no further one is sent in this cycle.
bool markInFlight(JobContext &ctx, CycleState &cycle, RowClaim &claim, const AdditionKey &key)
{
    try {
        const qint64 marked = markAdditionSending(claim.transaction(), key);
        claim.transaction().commit();
        claim.release();
        return marked == 1;
    } catch (const DatabaseError &e) {
        claim.release();
        if (!ctx.database.isConnected())
            throw;
        if (e.refusesTheValue())
            cycle.sendingStopped = QStringLiteral("o banco de dados não aceita a marca de envio");
        ctx.host.showMessage(QStringLiteral("Erro: ") + additionName(key)
            + QStringLiteral(" não pôde ser marcado em envio no banco de dados (aditivos.atualizado_web = 'E'): %1. "
                             "Sem essa marca o aditivo não é enviado; veja veltrano --check.")
                  .arg(e.message()));
        return false;
    }
}

// Announces the document on disk, with what only this program knows of it, then takes the marked row for the
// request. True when it may be sent now. Otherwise the row is put back as pending (nothing left; a program that
// looked at it in that instant leaves it for the next cycle), except when someone answered it in that instant.
bool announceSending(
    JobContext &ctx, CycleState &cycle, const AdditionsInFlight &inFlight, RowClaim &sending, InFlightAddition &record)
{
    bool announced = false;
    try {
        announced = inFlight.putNew(record);
    } catch (const InFlightStoreError &e) {
        putBackAsPending(ctx, inFlight, nullptr, record);
        throw InFlightStoreError(e.message() + QStringLiteral(". Sem esse registro nenhum aditivo é enviado."));
    }
    if (!announced) {
        // Another record of this addition's name (a copy, a folder): it is never overwritten, nor trusted.
        try {
            executeStatement(ctx.database, putBackStatement(record.key, record.previousMark));
        } catch (const DatabaseError &e) {
            if (!ctx.database.isConnected())
                throw;
            ctx.host.addLogEntry(additionName(record.key)
                + QStringLiteral(" ficou marcado em envio sem ter sido enviado: %1").arg(e.message()));
        }
        ++cycle.additionsLeftInFlight;
        ctx.host.addLogEntry(additionName(record.key)
            + QStringLiteral(" já tem um registro de envio em %1; não foi enviado, e o registro fica como está.")
                  .arg(inFlight.folder()));
        return false;
    }
    sending = claimMarkedAddition(ctx.database, record.key, BackofficeConnection::LockWait::None);
    if (sending.claimed())
        return true;
    if (sending.outcome() == RowClaim::Outcome::NoLongerDue) {
        // Answered by an operator in the instant between the mark and this claim: theirs is the last word.
        forgetRecord(ctx, inFlight, record.key);
        ctx.host.addLogEntry(additionName(record.key)
            + QStringLiteral(" foi alterado por outro programa logo depois de marcado em envio; não foi enviado."));
        return false;
    }
    ctx.host.addLogEntry(additionName(record.key)
        + QStringLiteral(" não pôde ser reservado para o envio (%1); fica para o próximo ciclo.")
              .arg(sending.outcome() == RowClaim::Outcome::Failed ? sending.failure()
                                                                  : QStringLiteral("outra transação o usa")));
    putBackAsPending(ctx, inFlight, nullptr, record);
    return false;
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

// A request that may have reached the platform leaves its addition in doubt, its row marked, never to be sent
// again until the operator decides; and, one outage being one doubt, the documents after it wait for a later
// cycle.
void holdInDoubt(JobContext &ctx, CycleState &cycle, const AdditionsInFlight &inFlight, RowClaim &sending,
    InFlightAddition &record, const RequestError &failure)
{
    record.state = InFlightAddition::State::InDoubt;
    record.reason = failure.delivery() == RequestError::Delivery::ServerError
        ? serverErrorReason(failure)
        : QStringLiteral("o documento foi enviado e a plataforma não respondeu (%1)").arg(failure.message());
    keepRecord(ctx, inFlight, record); // a record left "sending" is a doubt all the same
    sending.release();
    ++cycle.additionsLeftInFlight;
    ++cycle.doubtsMade;
    ctx.host.addLogEntry(heldEntry(record));
    cycle.documentsHeldBack = true;
}

// Sends the document once (never retried). Gives the answer's text; when the request failed, gives nothing
// after settling the addition: in doubt when the document may have arrived, else pending again.
std::optional<QString> sendAddition(JobContext &ctx, CycleState &cycle, const AdditionsInFlight &inFlight,
    RowClaim &sending, InFlightAddition &record, const OutgoingAddition &outgoing)
{
    ctx.host.setJsonView(outgoing.text);
    try {
        PlatformRequest request { HttpMethod::Post, QStringLiteral("titles/add"), {}, outgoing.text };
        request.sentAtMostOnce = true;
        QString answer = sendRequest(ctx.platform, outgoing.login.baseUrl, request).content;
        ++cycle.documentsAnswered;
        return answer;
    } catch (const RequestError &e) {
        if (e.mayHaveArrived())
            holdInDoubt(ctx, cycle, inFlight, sending, record, e);
        else
            putBackAsPending(ctx, inFlight, &sending, record);
        ctx.host.showMessage(QStringLiteral("Erro: ") + e.message());
        return std::nullopt;
    }
}

// The platform did not take the addition: it is pending again, and the log shows the answer.
void recordRefusal(JobContext &ctx, const AdditionsInFlight &inFlight, RowClaim &sending, InFlightAddition &record,
    const Row &addition, const OutgoingAddition &outgoing, const QString &answer)
{
    putBackAsPending(ctx, inFlight, &sending, record);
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
// back from there (the row stays marked meanwhile).
bool writeOutcomeBack(JobContext &ctx, CycleState &cycle, const AdditionsInFlight &inFlight, RowClaim &sending,
    InFlightAddition &record, const QString &identifier)
{
    try {
        writeAdditionBack(sending.transaction(), record.key, identifier);
        return true;
    } catch (const DatabaseError &e) {
        sending.release(); // its lock would stand in the way of the second try
        if (writeBackAgain(ctx, record.key, identifier))
            return true;
        record.state = InFlightAddition::State::OnPlatform;
        record.identifier = identifier;
        ++cycle.additionsLeftInFlight;
        keepRecord(ctx, inFlight, record);
        ctx.host.showMessage(QStringLiteral("Erro Atualizando Aditivo: ") + QChar(13) + e.message());
        return false;
    }
}

// The platform holds the addition now: it is logged, archived and written back. A failed archive file is raised
// only after the write-back, or the addition would wait for the operator because of it.
void recordAcceptance(JobContext &ctx, CycleState &cycle, const AdditionsInFlight &inFlight, RowClaim &sending,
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
    const bool writtenBack = writeOutcomeBack(ctx, cycle, inFlight, sending, record, outcome.identifier);
    if (writtenBack) {
        forgetRecord(ctx, inFlight, outgoing.key);
        ++cycle.additionsExported;
        if (outcome.identifier.isEmpty())
            noteSentWithoutIdentifier(ctx, outgoing.key, answer);
    }

    if (archiveFailure) {
        throw FileWriteError(QStringLiteral("%1 (o aditivo %2 foi aceito pela plataforma%3)")
                                 .arg(archiveFailure->message(), outgoing.number,
                                     writtenBack ? QStringLiteral(" e atualizado no banco") : QString()));
    }
}

} // namespace

void exportPendingAddition(JobContext &ctx, CycleState &cycle, const AdditionsInFlight &inFlight, const Row &addition)
{
    const OutgoingAddition outgoing = prepareAddition(ctx, addition);

    // The row is claimed while it is still pending, then marked in flight and committed: from then on, whatever
    // ends this program, no copy, installation or version selects it as pending until its outcome is known.
    RowClaim claim = claimAdditionRow(ctx.database, outgoing.key);
    if (!claimed(ctx, claim, outgoing.key))
        return;
    InFlightAddition record;
    record.key = outgoing.key;
    record.previousMark = sentMarkValue(claim.lockedRows().first());
    if (!markInFlight(ctx, cycle, claim, outgoing.key))
        return;
    record.markedInDatabase = true;
    record.sentAt = QDateTime::currentDateTime();
    record.merchantName = addition.fieldAsText(QStringLiteral("nome"));
    record.titleCount = outgoing.document.titleCount;
    record.documentDigest = documentDigestOf(outgoing.text);
    record.identity = outgoing.document.identity;
    RowClaim sending = RowClaim::none(ctx.database);
    if (!announceSending(ctx, cycle, inFlight, sending, record))
        return;

    const std::optional<QString> answer = sendAddition(ctx, cycle, inFlight, sending, record, outgoing);
    if (!answer)
        return;
    const AdditionAnswer outcome = readAdditionAnswer(*answer);
    if (outcome.taken)
        recordAcceptance(ctx, cycle, inFlight, sending, record, outgoing, outcome, *answer);
    else
        recordRefusal(ctx, inFlight, sending, record, addition, outgoing, *answer);
}

} // namespace veltrano
