/*
 * Builds the export document of one addition from a small set of demo rows and compares it with a
 * layout written out in full. Each test inserts the rows through the job fixture, selects the
 * pending addition from the database and passes that row to the builder, which yields the document
 * lines, the archive lines and a title count. The regional settings and the presence of titles are
 * what vary between tests. The rows must be in place before the selection runs, since the builder
 * starts from the selected row.
 */
#include "api/DocumentLines.h"
#include "export/AdditionDocument.h"
#include "export/PendingAdditions.h"
#include "util/JobFixture.h"
#include "util/QtPrinters.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace veltrano;

namespace {

// One addition with three titles: two buyers (one with CGC and cpf, one with cpf only) and a buyer code that
// has no row; a quotation mark and a backslash in a name; nulls where a column may be null.
void insertFixture(DemoDatabase &rows, bool withTitles = true)
{
    DemoMerchant m;
    m.codigo = 1;
    m.nome = QStringLiteral("Cedente Um");
    m.cgc = QStringLiteral("12.345.678/0001-95");
    m.emailweb = QStringLiteral("um@ledora.example");
    rows.insert(m);

    // The amounts are picked for their formatting: 0.125 must come out as "0,13", so a half rounds
    // away from zero, 1200000.5 as "1200000,50" without a thousands separator, and -2.5 keeps its
    // sign. The time of day in the date is dropped, giving "05/03/2024".
    DemoAddition a;
    a.codBordero = 7;
    a.aditivo = 3;
    a.codigoCedente = 1;
    a.area = 2;
    a.data = QDateTime(QDate(2024, 3, 5), QTime(10, 0));
    a.valorReal = 7.5;
    a.valorDesconto = 0.125;
    a.liquido = 1200000.5;
    a.valorCpmf = -2.5;
    a.advalorem = 1;
    a.despesa = 2;
    a.prazoMedio = 30;
    a.valorIss = 0;
    rows.insert(a);
    if (!withTitles)
        return;

    // With both numbers filled in, the CGC wins over the cpf as tax_document, reduced to its
    // digits. The outer blanks show which fields are trimmed: name, email and address lose them,
    // while the zipcode keeps its leading one. No registration date is set, so birth_date falls
    // back to 1899-12-30.
    DemoBuyer ana;
    ana.codigo = 100;
    ana.nome = QStringLiteral(" Ana \"Bia\" \\ Souza ");
    ana.cgc = QStringLiteral("12.345.678/0001-95");
    ana.cpf = QStringLiteral("123.456.789-09");
    ana.email = QStringLiteral(" ana@ledora.example ");
    ana.cep = QStringLiteral(" 60000-000");
    ana.endereco = QStringLiteral("Rua São João ");
    ana.bairro = QStringLiteral("Centro");
    ana.cidade = QStringLiteral("Fortaleza");
    ana.estado = QStringLiteral("CE");
    rows.insert(ana);

    // The null cgc makes tax_document fall back to the cpf, "12345678909". Here dataCadastro is
    // set and comes out as birth_date, "2020-01-02".
    DemoBuyer joao;
    joao.codigo = 101;
    joao.nome = QStringLiteral("João Conceição");
    joao.cgc = QString();
    joao.cpf = QStringLiteral("123.456.789-09");
    joao.dataCadastro = QDateTime(QDate(2020, 1, 2), QTime(8, 0));
    rows.insert(joao);

    // Borderô, addition number, merchant and area repeat the values of the addition above, which
    // is what ties a title to it; change them in both places together.
    auto title = [&](int id, int buyer, const char *number, std::optional<QString> status, double total,
                     std::optional<double> balance) {
        DemoTitle t;
        t.idMovimento = id;
        t.noBordero = 7;
        t.noAditivo = 3;
        t.codigoCedente = 1;
        t.area = 2;
        t.sacados = buyer;
        t.numTitulo = QString::fromUtf8(number);
        t.subTipTitulo = QStringLiteral("D");
        t.status = std::move(status);
        t.valorTitulo = total;
        t.saldo = balance;
        t.dataEntrada = QDateTime(QDate(2024, 3, 5), QTime(9, 0));
        t.dataVencimento = QDateTime(QDate(2024, 4, 5), QTime(0, 0));
        rows.insert(t);
    };
    // Together the three titles cover the status and balance cases. Only "A" becomes "O"; the
    // lower-case "a" and the null both become "D". A null balance is written as an empty text, but
    // a balance of 0 as "0". Buyer 999 has no row, so the third title stays in the document with a
    // blank buyer instead of being left out.
    title(1, 100, "NF-001", QStringLiteral("A"), 150, std::nullopt);
    title(2, 101, "NF-002 ", QStringLiteral("a"), 2.5, 2.5);
    title(3, 999, "NF-003", std::nullopt, 1234.5, 0);
}

// Blanks count here, including those at line ends, so an editor that strips trailing blanks breaks
// the comparison. Being a raw string, its backslashes are the JSON escapes themselves. Addition
// amounts have two fixed decimals ("7,50"), title amounts only the decimals they need ("150",
// "2,5").
const char *const expectedDocument = R"( { 
     "merchant":"12345678000195",
     "addition": { 
     "total":"7,50",
     "reference":"3",
     "discount":"0,13",
     "paid":"1200000,50",
     "iof":"0,00",
     "additional_iof":"-2,50",
     "advalorem":"1,00",
     "operations_expenses":"2,00",
     "minimum_term":"30,00",
     "iss":"0,00",
     "published_at":"05/03/2024" 
     }, 
     "titles" : 
     [          
        {            
          "buyer": { 
                      "official_name":"Ana \"Bia\" \\ Souza",
                      "business_name":"Ana \"Bia\" \\ Souza",
                      "email":"ana@ledora.example",
                      "tax_document":"12345678000195",
                      "identity_registry":"100",
                      "birth_date":"1899-12-30",
                      "zipcode":" 60000-000",
                      "address":"Rua São João",
                      "number":"0",
                      "complement":"",
                      "district":"Centro",
                      "city":"Fortaleza",
                      "state":"CE",
                      "area_code":"",
                      "phone_number":"",
                      "area_code_cellphone":"",
                      "cellphone_number":"" 
                    }, 
                    "total":"150",
                    "balance":"",
                    "localization":"carteira",
                    "our_number":"NF-001",
                    "title_type":"D",
                    "published_date":"05/03/2024",
                    "due_date":"05/04/2024", 
                    "status":"O" 
       }, 
        {            
          "buyer": { 
                      "official_name":"João Conceição",
                      "business_name":"João Conceição",
                      "email":"",
                      "tax_document":"12345678909",
                      "identity_registry":"101",
                      "birth_date":"2020-01-02",
                      "zipcode":"",
                      "address":"",
                      "number":"0",
                      "complement":"",
                      "district":"",
                      "city":"",
                      "state":"",
                      "area_code":"",
                      "phone_number":"",
                      "area_code_cellphone":"",
                      "cellphone_number":"" 
                    }, 
                    "total":"2,5",
                    "balance":"2,5",
                    "localization":"carteira",
                    "our_number":"NF-002",
                    "title_type":"D",
                    "published_date":"05/03/2024",
                    "due_date":"05/04/2024", 
                    "status":"D" 
       }, 
        {            
          "buyer": { 
                      "official_name":"",
                      "business_name":"",
                      "email":"",
                      "tax_document":"",
                      "identity_registry":"",
                      "birth_date":"1899-12-30",
                      "zipcode":"",
                      "address":"",
                      "number":"0",
                      "complement":"",
                      "district":"",
                      "city":"",
                      "state":"",
                      "area_code":"",
                      "phone_number":"",
                      "area_code_cellphone":"",
                      "cellphone_number":"" 
                    }, 
                    "total":"1234,5",
                    "balance":"0",
                    "localization":"carteira",
                    "our_number":"NF-003",
                    "title_type":"D",
                    "published_date":"05/03/2024",
                    "due_date":"05/04/2024", 
                    "status":"D" 
       }  
      ] 
 }      
)";

AdditionDocument buildForFirstPending(testutil::JobFixture &f)
{
    const SelectedRows pending = selectPendingAdditions(*f.connection, std::nullopt);
    // A non-fatal check, because the fatal gtest assertions cannot be used in a function that
    // returns a value. Callers must have inserted the fixture first, so that there is a row to
    // take.
    EXPECT_EQ(pending.size(), 1);
    return buildAdditionDocument(*f.connection, pending.first(), QStringLiteral("12345678000195"), f.env.regional);
}

} // namespace

TEST(AdditionDocument, MatchesTheLayoutByteForByteAndParsesAsJson)
{
    testutil::JobFixture f;
    insertFixture(*f.rows);
    const AdditionDocument document = buildForFirstPending(f);
    const QStringList &archive = document.archiveLines;

    QString expected = QString::fromUtf8(expectedDocument);
    // The literal has bare line feeds while the document ends its lines, the last one too, with a
    // carriage return and line feed.
    expected.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    EXPECT_EQ(documentText(document.lines), expected);
    EXPECT_EQ(document.titleCount, 3);

    // Parsing undoes the escapes, so the name must come back as it was entered, less its outer
    // blanks.
    const nlohmann::json parsed = nlohmann::json::parse(documentText(document.lines).toStdString());
    EXPECT_EQ(parsed["titles"].size(), 3u);
    EXPECT_EQ(parsed["titles"][0]["buyer"]["official_name"], "Ana \"Bia\" \\ Souza");

    // The archive has a heading and then a line per title, and formats differently from the
    // document: amounts are grouped with two decimals ("1.234,50"), the status is the stored one,
    // and "NF-002 " keeps its trailing blank. A null status leaves the line ending in a blank.
    EXPECT_EQ(archive,
        (QStringList {
            QStringLiteral("Aditivo  Nº: 3 com 3 Títulos, adicionado com sucesso"),
            QStringLiteral("Título: NF-001 Data: 05/03/2024 Valor: 150,00 Vencimento: 05/04/2024 Status: A"),
            QStringLiteral("Título: NF-002  Data: 05/03/2024 Valor: 2,50 Vencimento: 05/04/2024 Status: a"),
            QStringLiteral("Título: NF-003 Data: 05/03/2024 Valor: 1.234,50 Vencimento: 05/04/2024 Status: "),
        }));
}

TEST(AdditionDocument, FullStopSettingsChangeOnlyTheSeparators)
{
    testutil::JobFixtureOptions options;
    options.regional = RegionalSettings::fullStop();
    testutil::JobFixture f(options);
    insertFixture(*f.rows);
    const AdditionDocument document = buildForFirstPending(f);
    const QStringList &lines = document.lines;
    const QStringList &archive = document.archiveLines;
    // The match is on a whole line, so the indentation matters: five blanks mark the addition's
    // total, twenty a title's.
    EXPECT_TRUE(lines.contains(QStringLiteral("     \"total\":\"7.50\",")));
    EXPECT_TRUE(lines.contains(QStringLiteral("                    \"total\":\"2.5\",")));
    EXPECT_TRUE(lines.contains(QStringLiteral("     \"paid\":\"1200000.50\",")));
    // Index 3 is the third title, as the heading takes index 0. Both separators swap, from
    // "1.234,50" to "1,234.50", while the date keeps its slashes.
    EXPECT_EQ(archive.at(3),
        QStringLiteral("Título: NF-003 Data: 05/03/2024 Valor: 1,234.50 Vencimento: 05/04/2024 Status: "));
}

TEST(AdditionDocument, AnAdditionWithoutTitlesHasAnEmptyArray)
{
    testutil::JobFixture f;
    // Without titles the addition must still be selected as pending, which the helper checks.
    insertFixture(*f.rows, false);
    const AdditionDocument document = buildForFirstPending(f);
    const QStringList &archive = document.archiveLines;
    EXPECT_EQ(document.titleCount, 0);
    // Stops the test before the subtraction below could give a negative start position.
    ASSERT_GE(document.lines.size(), 4);
    EXPECT_EQ(document.lines.mid(document.lines.size() - 4),
        (QStringList { QStringLiteral("     \"titles\" : "), QStringLiteral("     [          "),
            QStringLiteral("      ] "), QStringLiteral(" }      ") }));
    EXPECT_EQ(archive, QStringList { QStringLiteral("Aditivo  Nº: 3 com 0 Títulos, adicionado com sucesso") });
    // Unlike parse, accept returns false on malformed text instead of throwing, so a bad document
    // shows as a failed expectation.
    EXPECT_TRUE(nlohmann::json::accept(documentText(document.lines).toStdString()));
}
