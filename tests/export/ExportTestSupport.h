#pragma once

#include "backoffice/Query.h"
#include "util/JobFixture.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace exporttest {

using namespace veltrano;

inline DemoMerchant activeMerchant(int codigo)
{
    DemoMerchant m;
    m.codigo = codigo;
    m.nome = QStringLiteral("Cedente %1 Ltda").arg(codigo);
    m.cgc = QStringLiteral("12.345.678/0001-%1").arg(codigo % 100, 2, 10, QLatin1Char('0'));
    m.emailweb = QStringLiteral("cedente%1@ledora.example").arg(codigo);
    m.senhaweb = QStringLiteral("senha");
    return m;
}

inline DemoAddition pendingAddition(int bordero, int number, int merchantCode)
{
    DemoAddition a;
    a.codBordero = bordero;
    a.aditivo = number;
    a.codigoCedente = merchantCode;
    a.data = QDateTime(QDate(2024, 6, 20), QTime(9, 0));
    a.valorReal = 100;
    return a;
}

inline void addTitle(DemoDatabase &rows, int id, const DemoAddition &a, int buyer = 1)
{
    DemoTitle t;
    t.idMovimento = id;
    t.noBordero = a.codBordero;
    t.noAditivo = a.aditivo;
    t.codigoCedente = a.codigoCedente;
    t.area = a.area;
    t.sacados = buyer;
    t.numTitulo = QStringLiteral("NF-%1").arg(id);
    t.subTipTitulo = QStringLiteral("D");
    t.status = QStringLiteral("A");
    t.valorTitulo = 50;
    t.dataEntrada = QDateTime(QDate(2024, 6, 1), QTime(0, 0));
    t.dataVencimento = QDateTime(QDate(2024, 7, 1), QTime(0, 0));
    rows.insert(t);
}

inline DemoBuyer buyer(int codigo)
{
    DemoBuyer b;
    b.codigo = codigo;
    b.nome = QStringLiteral("Sacado %1").arg(codigo);
    b.cpf = QStringLiteral("123.456.789-09");
    return b;
}

// uuid and atualizado_web of one addition, as a second reader sees them now.
struct AdditionState {
    QString uuid;
    QString atualizadoWeb;
    bool uuidIsNull = true;
};

inline AdditionState additionState(testutil::JobFixture &f, int bordero, int number)
{
    Query q(*f.connection,
        {QStringLiteral("select uuid, atualizado_web from aditivos where cod_bordero = :b and aditivo = :a")});
    q.setParamAsInteger(QStringLiteral("b"), bordero);
    q.setParamAsInteger(QStringLiteral("a"), number);
    q.open();
    return {q.fieldAsText(QStringLiteral("uuid")), q.fieldAsText(QStringLiteral("atualizado_web")),
        q.fieldIsNull(QStringLiteral("uuid"))};
}

inline QStringList resourcesCalled(const testutil::PlatformSim &sim)
{
    QStringList resources;
    for (const testutil::JournalEntry &e : sim.journal())
        resources << e.path.mid(QStringLiteral("/api/v1/").size());
    return resources;
}

// The identifier that the stand-in gave in its answer to the n-th "titles/add" (1-based).
inline QString identifierAnswered(const testutil::PlatformSim &sim, int n)
{
    int seen = 0;
    for (const testutil::JournalEntry &e : sim.journal()) {
        if (e.path.endsWith(QLatin1String("titles/add")) && ++seen == n)
            return QJsonDocument::fromJson(e.answer.toUtf8()).object().value(QLatin1String("UUID")).toString();
    }
    return QString();
}

} // namespace exporttest
