/*
 * Fills records with fixed values and ones derived from the numeric code, so a test can predict
 * them; addTitle alone writes to the database.
 */
#include "util/BackofficeRows.h"

namespace testutil {

using namespace veltrano;

DemoMerchant activeMerchant(int codigo)
{
    DemoMerchant m;
    m.codigo = codigo;
    m.nome = QStringLiteral("Cedente %1 Ltda").arg(codigo);
    // The last two digits are the code modulo 100, padded with a zero: 7 ends in -07 and so does
    // 107. Codes 100 apart therefore share this value.
    m.cgc = QStringLiteral("12.345.678/0001-%1").arg(codigo % 100, 2, 10, QLatin1Char('0'));
    m.emailweb = QStringLiteral("cedente%1@ledora.example").arg(codigo);
    m.senhaweb = QStringLiteral("senha");
    return m;
}

DemoBuyer buyer(int codigo)
{
    DemoBuyer b;
    b.codigo = codigo;
    b.nome = QStringLiteral("Sacado %1").arg(codigo);
    b.cpf = QStringLiteral("123.456.789-09");
    return b;
}

DemoAddition pendingAddition(int bordero, int number, int merchantCode)
{
    DemoAddition a;
    a.codBordero = bordero;
    a.aditivo = number;
    a.codigoCedente = merchantCode;
    a.data = QDateTime(QDate(2024, 6, 20), QTime(9, 0));
    a.valorReal = 100;
    return a;
}

void addTitle(DemoDatabase &rows, int id, const DemoAddition &addition, int buyerCode)
{
    DemoTitle t;
    t.idMovimento = id;
    // These copied values tie the title to its addition. The addition itself is not inserted here.
    t.noBordero = addition.codBordero;
    t.noAditivo = addition.aditivo;
    t.codigoCedente = addition.codigoCedente;
    t.area = addition.area;
    t.sacados = buyerCode;
    t.numTitulo = QStringLiteral("NF-%1").arg(id);
    t.subTipTitulo = QStringLiteral("D");
    t.status = QStringLiteral("A");
    t.valorTitulo = 50;
    t.dataEntrada = QDateTime(QDate(2024, 6, 1), QTime(0, 0));
    t.dataVencimento = QDateTime(QDate(2024, 7, 1), QTime(0, 0));
    rows.insert(t);
}

} // namespace testutil
