/*
 * Checks which additions selectPendingAdditions returns, with and without an open-titles date.
 * Helpers build merchants, additions and titles, which go in through the fixture's rows and are
 * read back through its connection. The results are compared as whole lists of keys, so an extra,
 * missing or reordered addition fails the test.
 */
#include "export/PendingAdditions.h"
#include "util/JobFixture.h"
#include "util/QtPrinters.h"

#include <gtest/gtest.h>

using namespace veltrano;

namespace {

DemoMerchant merchant(int codigo, const char *status, std::optional<QString> email)
{
    DemoMerchant m;
    m.codigo = codigo;
    m.statusCedente = QString::fromLatin1(status);
    m.nome = QStringLiteral("Cedente %1").arg(codigo);
    m.emailweb = std::move(email);
    return m;
}

// The default date lies after the 10 June used as the filter date below, so an addition that omits
// it is kept even without titles.
DemoAddition addition(int bordero, int number, int merchantCode, QDate date = QDate(2024, 6, 20))
{
    DemoAddition a;
    a.codBordero = bordero;
    a.aditivo = number;
    a.codigoCedente = merchantCode;
    a.data = QDateTime(date, QTime(14, 30));
    return a;
}

// The keys are copied from the addition, so the title belongs to it whatever its number.
void addTitle(DemoDatabase &rows, int id, const DemoAddition &a, const char *status)
{
    DemoTitle t;
    t.idMovimento = id;
    t.noBordero = a.codBordero;
    t.noAditivo = a.aditivo;
    t.codigoCedente = a.codigoCedente;
    t.area = a.area;
    t.sacados = 1;
    t.status = QString::fromLatin1(status);
    rows.insert(t);
}

// "borderô/aditivo" of each pending addition, in the selection's order.
QStringList selected(BackofficeConnection &connection, const std::optional<QDate> &openTitlesDate)
{
    QStringList keys;
    for (const Row row : selectPendingAdditions(connection, openTitlesDate))
        keys << row.fieldAsText(QStringLiteral("COD_BORDERO")) + QLatin1Char('/')
                + row.fieldAsText(QStringLiteral("ADITIVO"));
    return keys;
}

} // namespace

// Which additions are pending, and what the open-titles filter does to those dated before the chosen date.
TEST(PendingAdditions, SelectsOnlyPendingAdditionsOfActiveMerchantsWithAWebEmail)
{
    testutil::JobFixture f;
    DemoDatabase &rows = *f.rows;
    rows.insert(merchant(1, "A", QStringLiteral("um@ledora.example")));
    // Merchants 2 to 5 each miss one condition: a null e-mail, an empty one, one without "@", and
    // a status other than "A".
    rows.insert(merchant(2, "A", std::nullopt));
    rows.insert(merchant(3, "A", QString()));
    rows.insert(merchant(4, "A", QStringLiteral("sem-arroba")));
    rows.insert(merchant(5, "I", QStringLiteral("cinco@ledora.example")));

    rows.insert(addition(10, 1, 1));
    DemoAddition markedNo = addition(10, 2, 1);
    markedNo.atualizadoWeb = QStringLiteral("N");
    rows.insert(markedNo);
    // Either sign of an earlier export is enough to exclude: "S" without an identifier here, an
    // identifier with "N" in 10/4.
    DemoAddition sentWithoutId = addition(10, 3, 1);
    sentWithoutId.atualizadoWeb = QStringLiteral("S");
    rows.insert(sentWithoutId);
    DemoAddition idButNo = addition(10, 4, 1);
    idButNo.uuid = QStringLiteral("6f1c2a9e-0d4b-4c55-9a77-31e0b2c4d5e6");
    idButNo.atualizadoWeb = QStringLiteral("N");
    rows.insert(idButNo);
    for (int m = 2; m <= 5; ++m)
        rows.insert(addition(10 + m, 1, m));

    const QDate chosen(2024, 6, 10);
    const DemoAddition settledBefore = addition(20, 1, 1, chosen.addDays(-1));
    const DemoAddition settledOnDate = addition(20, 2, 1, chosen);
    const DemoAddition openBefore = addition(20, 3, 1, chosen.addDays(-1));
    rows.insert(settledBefore);
    rows.insert(settledOnDate);
    rows.insert(openBefore);
    addTitle(rows, 1, settledBefore, "L");
    // Lower-case "a" does not count as open: 20/1, dated 9 June, drops out under the filter, while
    // 20/3 of the same day stays through its "A" title.
    addTitle(rows, 2, settledBefore, "a");
    addTitle(rows, 3, settledOnDate, "L");
    addTitle(rows, 4, openBefore, "L");
    addTitle(rows, 5, openBefore, "A");

    EXPECT_EQ(selected(*f.connection, std::nullopt), (QStringList { "10/1", "10/2", "20/1", "20/2", "20/3" }));
    // 20/2 has only a settled title but is dated on the chosen day itself, so the bound is
    // inclusive.
    EXPECT_EQ(selected(*f.connection, chosen), (QStringList { "10/1", "10/2", "20/2", "20/3" }));
    EXPECT_EQ(selected(*f.connection, chosen.addDays(-1)).size(), 5) << "every addition dated on or after the date";
}

TEST(PendingAdditions, NothingPendingGivesZeroRows)
{
    testutil::JobFixture f;
    f.rows->insert(merchant(1, "A", QStringLiteral("um@ledora.example")));
    // The merchant qualifies, so the empty result comes from having no additions.
    EXPECT_TRUE(selectPendingAdditions(*f.connection, QDate(2024, 1, 1)).isEmpty());
}
