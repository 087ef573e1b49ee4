#include "PreparedRequests.h"

#include "api/DocumentLines.h"
#include "api/JobContext.h"
#include "backoffice/BackofficeQueries.h"
#include "export/AdditionDocument.h"
#include "export/PendingAdditions.h"
#include "parties/MerchantForm.h"

#include <QDataStream>
#include <QFile>

#include <stdexcept>

namespace veltrano::bench {

namespace {

constexpr quint32 fileMagic = 0x56424331; // "VBC1"

} // namespace

QList<PreparedAddition> prepareRequests(BackofficeQueries &db, const AgentEnvironment &env)
{
    QList<PreparedAddition> prepared;
    Query &additions = db.Aditivos;
    openPendingAdditions(additions, std::nullopt);
    QStringList archiveLines;
    while (!additions.eof()) {
        PreparedAddition p;
        p.codBordero = additions.fieldAsInteger(QStringLiteral("COD_BORDERO"));
        p.aditivo = additions.fieldAsInteger(QStringLiteral("ADITIVO"));
        p.codigoCedente = additions.fieldAsInteger(QStringLiteral("CODIGO_CEDENTE"));
        p.area = additions.fieldAsInteger(QStringLiteral("area"));

        Query &merchant = db.Cedentes;
        merchant.close();
        merchant.setSqlLine(3, QStringLiteral(" and codigo = ") + QString::number(p.codigoCedente));
        merchant.open();
        if (merchant.eof())
            throw std::runtime_error("merchant " + std::to_string(p.codigoCedente) + " is not exportable");
        const MerchantForm form = merchantForm(merchant, env, MerchantFormTrimming::AllColumns);
        p.merchantForm = form.fields;
        p.document = documentText(buildAdditionDocument(db, form.documentNumber, archiveLines, env.regional).lines);
        prepared.append(std::move(p));
        additions.next();
    }
    return prepared;
}

void savePreparedRequests(const QString &path, const QList<PreparedAddition> &additions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    QDataStream out(&file);
    out << fileMagic << qint64(additions.size());
    for (const PreparedAddition &p : additions)
        out << p.codBordero << p.aditivo << p.codigoCedente << p.area << p.merchantForm << p.document;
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
    if (magic != fileMagic || count < 0)
        throw std::runtime_error(path.toStdString() + " is not a file of prepared requests");
    QList<PreparedAddition> additions;
    additions.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        PreparedAddition p;
        in >> p.codBordero >> p.aditivo >> p.codigoCedente >> p.area >> p.merchantForm >> p.document;
        additions.append(std::move(p));
    }
    if (in.status() != QDataStream::Ok || !in.atEnd())
        throw std::runtime_error(path.toStdString() + " is cut short or has trailing bytes");
    return additions;
}

} // namespace veltrano::bench
