/*
 * Builds the request bodies and archive bytes of the pending additions from the database, and
 * stores them in a binary file or reads them back. Rows keep the order of the selection
 * throughout, because the loop that sends them pairs them with the selection by position. Saving
 * and loading share one layout: a magic number, a count, then the fields of each addition in a
 * fixed order.
 */
#include "PreparedRequests.h"

#include "api/DocumentLines.h"
#include "context/JobContext.h"
#include "export/AdditionDocument.h"
#include "export/PendingAdditions.h"
#include "parties/MerchantForm.h"
#include "parties/PartySelections.h"
#include "text/AnsiTextFile.h"

#include <QDataStream>
#include <QFile>

#include <stdexcept>

namespace veltrano::bench {

namespace {

// Change this value whenever the layout changes, so that older files are refused on loading.
constexpr quint32 fileMagic = 0x56424332; // "VBC2"

} // namespace

QList<PreparedAddition> prepareRequests(BackofficeConnection &db, const AgentEnvironment &env)
{
    QList<PreparedAddition> prepared;
    for (const Row addition : selectPendingAdditions(db, std::nullopt)) {
        PreparedAddition p;
        p.codBordero = addition.fieldAsInteger(QStringLiteral("COD_BORDERO"));
        p.aditivo = addition.fieldAsInteger(QStringLiteral("ADITIVO"));
        p.codigoCedente = addition.fieldAsInteger(QStringLiteral("CODIGO_CEDENTE"));
        p.area = addition.fieldAsInteger(QStringLiteral("area"));

        const SelectedRows merchant = selectActiveMerchant(db, p.codigoCedente);
        if (merchant.isEmpty())
            throw std::runtime_error("merchant " + std::to_string(p.codigoCedente) + " is not exportable");
        // The form comes first because the document needs the merchant's document number from it.
        const MerchantForm form = merchantForm(merchant.first(), env, MerchantFormTrimming::AllColumns);
        p.merchantForm = form.fields;
        const AdditionDocument document = buildAdditionDocument(db, addition, form.documentNumber, env.regional);
        p.document = documentText(document.lines);
        p.archive = windows1252Lines(document.archiveLines);
        prepared.append(std::move(p));
    }
    return prepared;
}

void savePreparedRequests(const QString &path, const QList<PreparedAddition> &additions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    QDataStream out(&file);
    // The count is cast to qint64 so that its width in the file matches what loading reads.
    out << fileMagic << qint64(additions.size());
    for (const PreparedAddition &p : additions)
        out << p.codBordero << p.aditivo << p.codigoCedente << p.area << p.merchantForm << p.document << p.archive;
    // QFile buffers its writes, so a full disk may show only at the flush; left to the destructor,
    // that error would be lost.
    if (out.status() != QDataStream::Ok || !file.flush())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QList<PreparedAddition> loadPreparedRequests(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    QDataStream in(&file);
    quint32 magic = 0;
    qint64 count = 0;
    in >> magic >> count;
    // An empty file ends here as well: the failed read leaves the magic at zero.
    if (magic != fileMagic || count < 0)
        throw std::runtime_error(path.toStdString() + " is not a file of prepared requests");
    QList<PreparedAddition> additions;
    additions.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        PreparedAddition p;
        in >> p.codBordero >> p.aditivo >> p.codigoCedente >> p.area >> p.merchantForm >> p.document >> p.archive;
        additions.append(std::move(p));
    }
    // The stream keeps its first error, so one check after the loop finds a cut at any record.
    // Bytes left over mean that the count and the content disagree.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        throw std::runtime_error(path.toStdString() + " is cut short or has trailing bytes");
    return additions;
}

} // namespace veltrano::bench
