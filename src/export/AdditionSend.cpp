#include "export/AdditionSend.h"

#include "api/DocumentLines.h"
#include "api/RequestError.h"
#include "api/SessionRequests.h"
#include "backoffice/BackofficeConnection.h"
#include "backoffice/DatabaseError.h"
#include "backoffice/Statement.h"
#include "context/CycleState.h"
#include "context/JobContext.h"
#include "export/AdditionOutcome.h"
#include "export/ArchiveFolder.h"
#include "parties/MerchantRegistration.h"
#include "text/AnsiTextFile.h"
#include "text/ValueForms.h"

#include <QDir>

namespace veltrano {

namespace {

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

} // namespace

AdditionSend::AdditionSend(JobContext &ctx, CycleState &cycle, const AdditionsInFlight &inFlight, const Row &addition)
    : m_ctx(ctx)
    , m_cycle(cycle)
    , m_inFlight(inFlight)
    , m_addition(addition)
    , m_claim(RowClaim::none(ctx.database))
    , m_sending(RowClaim::none(ctx.database))
{
}

void AdditionSend::run()
{
    prepare();

    // The row is claimed while it is still pending, then marked in flight and committed: from then on, whatever
    // ends this program, no copy, installation or version selects it as pending until its outcome is known.
    m_claim = claimAdditionRow(m_ctx.database, m_key);
    if (!claimed())
        return;
    m_record.key = m_key;
    m_record.previousMark = sentMarkValue(m_claim.lockedRows().first());
    if (!markInFlight())
        return;
    m_record.markedInDatabase = true;
    m_record.sentAt = QDateTime::currentDateTime();
    m_record.merchantName = m_addition.fieldAsText(QStringLiteral("nome"));
    m_record.titleCount = m_document.titleCount;
    m_record.documentDigest = documentDigestOf(m_text);
    m_record.identity = m_document.identity;
    if (!announce())
        return;

    const std::optional<QString> answer = send();
    if (!answer)
        return;
    const AdditionAnswer outcome = readAdditionAnswer(*answer);
    if (outcome.taken)
        recordAcceptance(outcome, *answer);
    else
        recordRefusal(*answer);
}

// What is read and built of the addition before its row is claimed: its merchant registered, the login, the
// document.
void AdditionSend::prepare()
{
    m_key = additionKeyOfRow(m_addition);
    m_number = m_addition.fieldAsText(QStringLiteral("ADITIVO"));
    const MerchantRegistration merchant
        = registerMerchant(m_ctx, m_addition.fieldAsInteger(QStringLiteral("CODIGO_CEDENTE")));
    if (!merchant.alreadyRegisteredAnswer.isEmpty())
        m_ctx.host.addLogEntry(merchant.alreadyRegisteredAnswer);
    m_login = m_ctx.login();
    m_document = buildAdditionDocument(m_ctx.database, m_addition, merchant.documentNumber, m_ctx.env.regional);
    m_text = documentText(m_document.lines);
}

// True when the addition is ours to send now; otherwise says why not (a log entry, or a message box for a
// failure of the row) with the claim already dropped.
bool AdditionSend::claimed()
{
    switch (m_claim.outcome()) {
    case RowClaim::Outcome::Claimed:
        return true;
    case RowClaim::Outcome::NoLongerDue:
        m_ctx.host.addLogEntry(additionName(m_key)
            + QStringLiteral(" já não está pendente: outra transação o atualizou no banco de dados; não foi enviado."));
        return false;
    case RowClaim::Outcome::HeldElsewhere:
        m_ctx.host.addLogEntry(
            additionName(m_key) + QStringLiteral(" está em uso por outra transação; fica para o próximo ciclo."));
        return false;
    case RowClaim::Outcome::Failed:
        m_ctx.host.showMessage(QStringLiteral("Erro: ") + additionName(m_key)
            + QStringLiteral(" não pôde ser reservado no banco de dados: ") + m_claim.failure());
        return false;
    }
    return false;
}

// Marks the claimed row in flight and commits: from here on no program selects it as pending. False, with the
// claim dropped and the reason shown, when the database refuses the mark: a trigger of the back office that
// refuses this row fails this addition only; a constraint on the column (a domain or CHECK that does not take
// "E") would refuse every addition alike, so then no further one is sent in this cycle.
bool AdditionSend::markInFlight()
{
    try {
        const qint64 marked = markAdditionSending(m_claim.transaction(), m_key);
        m_claim.transaction().commit();
        m_claim.release();
        return marked == 1;
    } catch (const DatabaseError &e) {
        m_claim.release();
        if (!m_ctx.database.isConnected())
            throw;
        if (e.refusesTheValue())
            m_cycle.sendingStopped = QStringLiteral("o banco de dados não aceita a marca de envio");
        m_ctx.host.showMessage(QStringLiteral("Erro: ") + additionName(m_key)
            + QStringLiteral(" não pôde ser marcado em envio no banco de dados (aditivos.atualizado_web = 'E'): %1. "
                             "Sem essa marca o aditivo não é enviado; veja veltrano --check.")
                  .arg(e.message()));
        return false;
    }
}

// Announces the document on disk, with what only this program knows of it, then takes the marked row for the
// request. True when it may be sent now. Otherwise the row is put back as pending (nothing left; a program that
// looked at it in that instant leaves it for the next cycle), except when someone answered it in that instant.
bool AdditionSend::announce()
{
    bool announced = false;
    try {
        announced = m_inFlight.putNew(m_record);
    } catch (const InFlightStoreError &e) {
        putBackAsPending(m_ctx, m_inFlight, nullptr, m_record);
        throw InFlightStoreError(e.message() + QStringLiteral(". Sem esse registro nenhum aditivo é enviado."));
    }
    if (!announced) {
        // Another record of this addition's name (a copy, a folder): it is never overwritten, nor trusted.
        try {
            executeStatement(m_ctx.database, putBackStatement(m_record.key, m_record.previousMark));
        } catch (const DatabaseError &e) {
            if (!m_ctx.database.isConnected())
                throw;
            m_ctx.host.addLogEntry(additionName(m_record.key)
                + QStringLiteral(" ficou marcado em envio sem ter sido enviado: %1").arg(e.message()));
        }
        ++m_cycle.additionsLeftInFlight;
        m_ctx.host.addLogEntry(additionName(m_record.key)
            + QStringLiteral(" já tem um registro de envio em %1; não foi enviado, e o registro fica como está.")
                  .arg(m_inFlight.folder()));
        return false;
    }
    m_sending = claimMarkedAddition(m_ctx.database, m_record.key, BackofficeConnection::LockWait::None);
    if (m_sending.claimed())
        return true;
    if (m_sending.outcome() == RowClaim::Outcome::NoLongerDue) {
        // Answered by an operator in the instant between the mark and this claim: theirs is the last word.
        forgetRecord(m_ctx, m_inFlight, m_record.key);
        m_ctx.host.addLogEntry(additionName(m_record.key)
            + QStringLiteral(" foi alterado por outro programa logo depois de marcado em envio; não foi enviado."));
        return false;
    }
    m_ctx.host.addLogEntry(additionName(m_record.key)
        + QStringLiteral(" não pôde ser reservado para o envio (%1); fica para o próximo ciclo.")
              .arg(m_sending.outcome() == RowClaim::Outcome::Failed ? m_sending.failure()
                                                                    : QStringLiteral("outra transação o usa")));
    putBackAsPending(m_ctx, m_inFlight, nullptr, m_record);
    return false;
}

// Sends the document. Gives the answer's text; when the request failed, gives nothing after settling the
// addition: in doubt when the document may have arrived, else pending again.
std::optional<QString> AdditionSend::send()
{
    m_ctx.host.setJsonView(m_text);
    // A second copy would be a second addition on the platform: never sent again by the transport, and a loss
    // after any of it may have left is a doubt.
    PlatformRequest request { HttpMethod::Post, QStringLiteral("titles/add"), {}, m_text };
    request.sentAtMostOnce = true;
    request.lostAnswer = LostAnswer::Doubt;
    try {
        QString answer = sendRequest(m_ctx.platform, m_login.baseUrl, request).content;
        ++m_cycle.documentsAnswered;
        return answer;
    } catch (const RequestError &e) {
        if (e.mayHaveArrived() && request.lostAnswer == LostAnswer::Doubt)
            holdInDoubt(e);
        else
            putBackAsPending(m_ctx, m_inFlight, &m_sending, m_record);
        m_ctx.host.showMessage(QStringLiteral("Erro: ") + e.message());
        return std::nullopt;
    }
}

// A request that may have reached the platform leaves its addition in doubt, its row marked, never to be sent
// again until the operator decides; and, one outage being one doubt, the documents after it wait for a later
// cycle.
void AdditionSend::holdInDoubt(const RequestError &failure)
{
    m_record.state = InFlightAddition::State::InDoubt;
    m_record.reason = failure.delivery() == RequestError::Delivery::ServerError
        ? serverErrorReason(failure)
        : QStringLiteral("o documento foi enviado e a plataforma não respondeu (%1)").arg(failure.message());
    keepRecord(m_ctx, m_inFlight, m_record); // a record left "sending" is a doubt all the same
    m_sending.release();
    ++m_cycle.additionsLeftInFlight;
    ++m_cycle.doubtsMade;
    m_ctx.host.addLogEntry(heldEntry(m_record));
    m_cycle.documentsHeldBack = true;
}

// The platform holds the addition now: it is logged, archived and written back. A failed archive file is raised
// only after the write-back, or the addition would wait for the operator because of it.
void AdditionSend::recordAcceptance(const AdditionAnswer &outcome, const QString &answer)
{
    m_ctx.host.addLogEntry(QStringLiteral("Reg: ") + integerForm(m_cycle.additionsExported + 1)
        + QStringLiteral("  Aditivo  Nº: ") + m_number + QStringLiteral(" com ") + integerForm(m_document.titleCount)
        + QStringLiteral(" Títulos, adicionado com sucesso"));
    if (outcome.identifier.isEmpty()) {
        // Taken, but nothing readable to store as its identifier: it is marked sent without one, so that it is
        // never posted again, and the operator is told.
        m_ctx.host.addLogEntry(additionName(m_key)
            + QStringLiteral(" foi aceito pela plataforma, mas a resposta não traz um identificador legível: fica "
                             "marcado como enviado, sem UUID. Resposta: ")
            + answer);
    }

    const std::optional<FileWriteError> archiveFailure = writeArchiveFile();
    const bool writtenBack = writeOutcomeBack(outcome.identifier);
    if (writtenBack) {
        forgetRecord(m_ctx, m_inFlight, m_key);
        ++m_cycle.additionsExported;
        if (outcome.identifier.isEmpty())
            noteSentWithoutIdentifier(m_ctx, m_key, answer);
    }

    if (archiveFailure) {
        throw FileWriteError(QStringLiteral("%1 (o aditivo %2 foi aceito pela plataforma%3)")
                                 .arg(archiveFailure->message(), m_number,
                                     writtenBack ? QStringLiteral(" e atualizado no banco") : QString()));
    }
}

// The archive file of an accepted addition. Its failure is given, not thrown: it must not keep the addition
// from being written back.
std::optional<FileWriteError> AdditionSend::writeArchiveFile() const
{
    const QString archiveName = QStringLiteral("Aditivo-") + m_number + QLatin1Char('-')
        + fileTimeStamp(QDateTime::currentDateTime()) + QStringLiteral(".adt");
    const QString archivePath = QDir(archiveFolderPath(m_ctx.env.programFolder)).filePath(archiveName);
    try {
        // Addition numbers repeat across borderôs: one accepted in the same minute as another of its number gets
        // a numbered name instead of replacing that one's file.
        writeNewAnsiTextFile(archivePath, m_document.archiveLines);
    } catch (const FileWriteError &e) {
        return e;
    }
    return std::nullopt;
}

// Writes the platform's identifier back, in the claim or else in a transaction of its own. True when the
// database holds it; otherwise the record says the platform holds the addition, so that the next run writes it
// back from there (the row stays marked meanwhile).
bool AdditionSend::writeOutcomeBack(const QString &identifier)
{
    try {
        writeAdditionBack(m_sending.transaction(), m_record.key, identifier);
        return true;
    } catch (const DatabaseError &e) {
        m_sending.release(); // its lock would stand in the way of the second try
        if (writeBackAgain(identifier))
            return true;
        m_record.state = InFlightAddition::State::OnPlatform;
        m_record.identifier = identifier;
        ++m_cycle.additionsLeftInFlight;
        keepRecord(m_ctx, m_inFlight, m_record);
        m_ctx.host.showMessage(QStringLiteral("Erro Atualizando Aditivo: ") + QChar(13) + e.message());
        return false;
    }
}

// The write-back once more, in a transaction of its own, after the one in the claim failed: when the server
// ended the attachment, the claim went down with it, but a new attachment may still write the identifier that
// the platform returned (else the addition would wait for the operator). Only a row still without an identifier
// is written. True when the row was written.
bool AdditionSend::writeBackAgain(const QString &identifier)
{
    try {
        return executeStatement(m_ctx.database, additionWriteBackIfUnidentified(m_record.key, identifier)) == 1;
    } catch (const DatabaseError &) {
        return false; // the first failure is the one reported
    }
}

// The platform did not take the addition: it is pending again, and the log shows the answer.
void AdditionSend::recordRefusal(const QString &answer)
{
    putBackAsPending(m_ctx, m_inFlight, &m_sending, m_record);
    logNotTaken(answer);
    if (m_ctx.host.saveJsonCopies()) {
        const QString name
            = QStringLiteral("Json-") + m_addition.fieldAsText(QStringLiteral("COD_BORDERO")) + QStringLiteral(".txt");
        writeAnsiTextFile(QDir(m_ctx.env.workingFolder).filePath(name), m_document.lines);
    }
}

void AdditionSend::logNotTaken(const QString &answer)
{
    EngineHost &host = m_ctx.host;
    const Row &a = m_addition;
    host.addLogEntry(ruleLine());
    host.addLogEntry(QStringLiteral("Borderô Nº: ") + a.fieldAsText(QStringLiteral("COD_BORDERO")));
    host.addLogEntry(QStringLiteral("Aditivo Nº: ") + a.fieldAsText(QStringLiteral("ADITIVO")));
    host.addLogEntry(QStringLiteral("Cedente   : ") + a.fieldAsText(QStringLiteral("CODIGO_CEDENTE")) + QLatin1Char('-')
        + a.fieldAsText(QStringLiteral("nome")));
    host.addLogEntry(QStringLiteral("Titulos   : ") + integerForm(m_document.titleCount));
    host.addLogEntry(answer);
    host.addLogEntry(ruleLine());
}

} // namespace veltrano
