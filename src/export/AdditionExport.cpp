#include "export/AdditionExport.h"

#include "api/AnsiTextFile.h"
#include "api/CycleState.h"
#include "api/DocumentLines.h"
#include "api/JobContext.h"
#include "api/RequestError.h"
#include "api/RequestSequence.h"
#include "api/ValueForms.h"
#include "backoffice/BackofficeConnection.h"
#include "backoffice/BackofficeQueries.h"
#include "backoffice/DatabaseError.h"
#include "backoffice/RowClaim.h"
#include "export/AdditionDocument.h"
#include "export/ArchiveFolder.h"
#include "parties/MerchantRegistration.h"

#include <QDir>
#include <QRegularExpression>

namespace veltrano {

QString acceptedAdditionIdentifier(const QString &answer)
{
    const qsizetype at = answer.indexOf(QLatin1String("UUID"));
    if (at < 0)
        return QString();
    const QString identifier = answer.mid(at + 8, 36);
    static const QRegularExpression form(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return form.match(identifier).hasMatch() ? identifier : QString();
}

namespace {

void logNotTaken(JobContext &ctx, const QString &answer, int titleCount)
{
    const Query &a = ctx.db.Aditivos;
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

void setAdditionKey(Query &q, const Query &a)
{
    q.setParamAsInteger(QStringLiteral("cod_bordero"), a.fieldAsInteger(QStringLiteral("COD_BORDERO")));
    q.setParamAsInteger(QStringLiteral("aditivo"), a.fieldAsInteger(QStringLiteral("ADITIVO")));
    q.setParamAsInteger(QStringLiteral("codigo_cedente"), a.fieldAsInteger(QStringLiteral("CODIGO_CEDENTE")));
    q.setParamAsInteger(QStringLiteral("area"), a.fieldAsInteger(QStringLiteral("area")));
}

// Claims the addition for this run before anything of it is sent, until its write-back commits (see RowClaim).
// Gives nothing, after a log line, when the addition is not to be sent now.
std::unique_ptr<HeldTransaction> claimAddition(JobContext &ctx, const Query &a)
{
    RowClaim claim = claimAdditionRow(ctx.db.connection(), a);
    const QString number = QStringLiteral("Aditivo Nº: ") + a.fieldAsText(QStringLiteral("ADITIVO"))
        + QStringLiteral(" (borderô ") + a.fieldAsText(QStringLiteral("COD_BORDERO")) + QStringLiteral(")");
    switch (claim.outcome) {
    case RowClaim::Outcome::Claimed:
        break;
    case RowClaim::Outcome::NoLongerDue:
        ctx.host.addLogEntry(number + QStringLiteral(" já não está pendente: foi enviado por outra cópia do integrador."));
        break;
    case RowClaim::Outcome::HeldElsewhere:
        ctx.host.addLogEntry(number + QStringLiteral(" está sendo enviado por outra cópia do integrador; fica para ela."));
        break;
    }
    return std::move(claim.transaction);
}

void writeBack(Query &Upd_Aditivos, const Query &a, const QString &identifier, HeldTransaction &claim)
{
    Upd_Aditivos.close();
    Upd_Aditivos.setParamAsText(QStringLiteral("UUID"), identifier);
    setAdditionKey(Upd_Aditivos, a);
    Upd_Aditivos.execute(claim);
    claim.commit();
}

// The write-back once more, in a transaction of its own, after the one in the claim failed: when the server
// ended the attachment, the claim went down with it, but a new attachment may still write the identifier that
// the platform returned (else the next run would send the addition a second time). Only a row still without an
// identifier is written. True when the row was written.
bool writeBackAgain(JobContext &ctx, const Query &a, const QString &identifier)
{
    Query again(ctx.db.connection(),
        {QStringLiteral("update aditivos set atualizado_web = 'S', UUID = :UUID"),
            QStringLiteral(" where cod_bordero = :cod_bordero"), QStringLiteral("   and aditivo = :aditivo"),
            QStringLiteral("   and codigo_cedente = :codigo_cedente"), QStringLiteral("   and area = :area"),
            QStringLiteral("   and uuid is null")});
    again.setParamAsText(QStringLiteral("UUID"), identifier);
    setAdditionKey(again, a);
    try {
        return again.execute() == 1;
    } catch (const DatabaseError &) {
        return false; // the first failure is the one reported
    }
}

} // namespace

void exportPendingAddition(JobContext &ctx, CycleState &cycle)
{
    const Query &addition = ctx.db.Aditivos;
    const QString additionNumber = addition.fieldAsText(QStringLiteral("ADITIVO"));
    std::unique_ptr<HeldTransaction> claim = claimAddition(ctx, addition);
    if (!claim)
        return;

    QString merchantDocumentNumber;
    QString message;
    GravaCedentes(ctx, int(addition.fieldAsInteger(QStringLiteral("CODIGO_CEDENTE"))), merchantDocumentNumber, message);
    if (!message.isEmpty())
        ctx.host.addLogEntry(message);

    const PlatformLogin login = ctx.login();
    prepareRequest(ctx.rest, login.baseUrl, QStringLiteral("titles/add"), HttpMethod::Post);
    const AdditionDocument document
        = buildAdditionDocument(ctx.db, merchantDocumentNumber, cycle.Listatitulos, ctx.env.regional);
    const QString documentText = veltrano::documentText(document.lines);
    ctx.host.setJsonView(documentText);
    setJsonBody(ctx.rest, documentText);

    QString answer;
    try {
        answer = executeRequest(ctx.rest);
    } catch (const RequestError &e) {
        ctx.host.showMessage(QStringLiteral("Erro: ") + e.message());
        return;
    }

    // Only an identifier of the platform's takes an addition out of the pending set: an answer without one,
    // or with something else where the identifier should be, leaves it pending to be sent again.
    const QString identifier = acceptedAdditionIdentifier(answer);
    if (identifier.isEmpty()) {
        logNotTaken(ctx, answer, document.titleCount);
        if (ctx.host.saveJsonCopies()) {
            const QString name = QStringLiteral("Json-") + addition.fieldAsText(QStringLiteral("COD_BORDERO"))
                + QStringLiteral(".txt");
            writeAnsiTextFile(QDir(ctx.env.workingFolder).filePath(name), document.lines);
        }
        return;
    }

    ctx.host.addLogEntry(QStringLiteral("Reg: ") + integerForm(cycle.TotAdt + 1) + QStringLiteral("  Aditivo  Nº: ")
        + additionNumber + QStringLiteral(" com ") + integerForm(document.titleCount)
        + QStringLiteral(" Títulos, adicionado com sucesso"));

    // The platform holds the addition now. A failed archive file must not keep it from being written back,
    // or the next run would send it a second time: the failure is raised only after the write-back.
    const QString archiveName = QStringLiteral("Aditivo-") + additionNumber + QLatin1Char('-')
        + fileTimeStamp(QDateTime::currentDateTime()) + QStringLiteral(".adt");
    const QString archivePath = QDir(archiveFolderPath(ctx.env.programFolder)).filePath(archiveName);
    std::optional<FileWriteError> archiveFailure;
    try {
        // Addition numbers repeat across borderôs: one accepted in the same minute as another of its number gets
        // a numbered name instead of replacing that one's file.
        writeNewAnsiTextFile(archivePath, cycle.Listatitulos);
    } catch (const FileWriteError &e) {
        archiveFailure = e;
    }

    bool writtenBack = false;
    try {
        writeBack(ctx.db.Upd_Aditivos, addition, identifier, *claim);
        writtenBack = true;
    } catch (const DatabaseError &e) {
        claim.reset(); // its lock would stand in the way of the second try
        writtenBack = writeBackAgain(ctx, addition, identifier);
        if (!writtenBack)
            ctx.host.showMessage(QStringLiteral("Erro Atualizando Aditivo: ") + QChar(13) + e.message());
    }
    if (writtenBack)
        ++cycle.TotAdt;

    if (archiveFailure) {
        throw FileWriteError(QStringLiteral("%1 (o aditivo %2 foi aceito pela plataforma%3)")
                                 .arg(QString::fromUtf8(archiveFailure->what()), additionNumber,
                                     writtenBack ? QStringLiteral(" e atualizado no banco") : QString())
                                 .toStdString());
    }
}

RowClaim claimAdditionRow(BackofficeConnection &connection, const Query &a)
{
    return RowClaim::take(connection,
        {QStringLiteral("update aditivos set atualizado_web = atualizado_web"),
            QStringLiteral(" where cod_bordero = :cod_bordero"), QStringLiteral("   and aditivo = :aditivo"),
            QStringLiteral("   and codigo_cedente = :codigo_cedente"), QStringLiteral("   and area = :area"),
            QStringLiteral("   and uuid is null and (atualizado_web is null or atualizado_web = 'N')")},
        [&](Query &q) { setAdditionKey(q, a); });
}

} // namespace veltrano
