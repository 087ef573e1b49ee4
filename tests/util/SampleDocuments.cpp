/*
 * Builds fixed sample data for tests: form fields for a merchant and a buyer, and JSON documents
 * put together line by line as text. The forms begin with the name fields chosen by namesFor and
 * append the rest in a set order. The documents gather lines from member and additionLines, and
 * document joins them. Since no JSON writer is involved, spacing and member order are exactly as
 * written here, and the code that adds a line has to supply the commas and escapes itself.
 */
#include "util/SampleDocuments.h"

#include <QStringList>

namespace testutil {

namespace {

// The length of the tax document decides the fields: up to 11 characters gives a single "name",
// while a longer one such as "12345678000195", with 14, gives "official_name" and "business_name",
// both holding the same text.
FormFields namesFor(const QString &taxDocument, const QString &name)
{
    if (taxDocument.size() <= 11)
        return { { QStringLiteral("name"), name } };
    return { { QStringLiteral("official_name"), name }, { QStringLiteral("business_name"), name } };
}

// Makes one line of a JSON object, with the value always in quotes. An indent of 5 with "total",
// "15234,50" and a comma gives five spaces and then "total":"15234,50", with the comma at the end.
// Nothing is escaped, so a value holding a quote or backslash has to arrive escaped already. The
// ending carries the separator and any trailing blanks.
QString member(int indent, const QString &name, const QString &value, const QString &ending)
{
    return QString(indent, QLatin1Char(' ')) + QLatin1Char('"') + name + QStringLiteral("\":\"") + value
        + QLatin1Char('"') + ending;
}

// The block shared by the addition and the title update documents. Amounts are strings with a
// decimal comma and the date is written day first. The last member ends in a blank instead of a
// comma, while the closing brace has one because "titles" follows in both documents.
QStringList additionLines()
{
    const QString comma = QStringLiteral(",");
    return { QStringLiteral("     \"addition\": { "),
        member(5, QStringLiteral("total"), QStringLiteral("15234,50"), comma),
        member(5, QStringLiteral("reference"), QStringLiteral("4711"), comma),
        member(5, QStringLiteral("discount"), QStringLiteral("312,25"), comma),
        member(5, QStringLiteral("paid"), QStringLiteral("14700,00"), comma),
        member(5, QStringLiteral("iof"), QStringLiteral("56,10"), comma),
        member(5, QStringLiteral("additional_iof"), QStringLiteral("0,00"), comma),
        member(5, QStringLiteral("advalorem"), QStringLiteral("12,00"), comma),
        member(5, QStringLiteral("operations_expenses"), QStringLiteral("25,00"), comma),
        member(5, QStringLiteral("minimum_term"), QStringLiteral("32,50"), comma),
        member(5, QStringLiteral("iss"), QStringLiteral("3,15"), comma),
        member(5, QStringLiteral("published_at"), QStringLiteral("05/03/2024"), QStringLiteral(" ")),
        QStringLiteral("     }, ") };
}

// Joins with CRLF and adds one after the last line too, which join alone would leave out.
QString document(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

} // namespace

// The values exercise the form encoding: accented letters that exist in ISO-8859-1, a password
// with a space and a tilde, and a postal code that ends in a blank. Fields without a value stay in
// the list with an empty string, so they still count when lists are compared.
FormFields sampleMerchantForm(const QString &taxDocument, const QString &email)
{
    FormFields form = namesFor(taxDocument, QStringLiteral("Comércio de Tecidos São João Ltda"));
    form += FormFields {
        { QStringLiteral("tax_document"), taxDocument },
        { QStringLiteral("email"), email },
        { QStringLiteral("password"), QStringLiteral("pass word~1") },
        { QStringLiteral("confirm_password"), QStringLiteral("pass word~1") },
        { QStringLiteral("identity_registry"), QStringLiteral("1042") },
        { QStringLiteral("birth_date"), QStringLiteral("2019-07-01") },
        { QStringLiteral("zipcode"), QStringLiteral("60110-001 ") },
        { QStringLiteral("address"), QStringLiteral("Rua da Conceição") },
        { QStringLiteral("number"), QStringLiteral("123-A") },
        { QStringLiteral("complement"), QString() },
        { QStringLiteral("district"), QStringLiteral("Aldeota") },
        { QStringLiteral("city"), QStringLiteral("São Paulo") },
        { QStringLiteral("state"), QStringLiteral("SP") },
        { QStringLiteral("area_code"), QStringLiteral("85") },
        { QStringLiteral("phone_number"), QStringLiteral("89898585") },
        { QStringLiteral("area_code_cellphone"), QString() },
        { QStringLiteral("cellphone_number"), QString() },
    };
    return form;
}

// Has no e-mail or password fields, unlike the merchant's form; otherwise the fields follow the
// same order, with the names first.
FormFields sampleBuyerForm(const QString &taxDocument)
{
    FormFields form = namesFor(taxDocument, QStringLiteral("Maria Ângela Nóbrega"));
    form += FormFields {
        { QStringLiteral("tax_document"), taxDocument },
        { QStringLiteral("identity_registry"), QStringLiteral("88") },
        { QStringLiteral("birth_date"), QStringLiteral("1899-12-30") },
        { QStringLiteral("zipcode"), QStringLiteral("01001-000") },
        { QStringLiteral("address"), QStringLiteral("Praça da Sé") },
        { QStringLiteral("number"), QStringLiteral("0") },
        { QStringLiteral("complement"), QString() },
        { QStringLiteral("district"), QStringLiteral("Sé") },
        { QStringLiteral("city"), QStringLiteral("São Paulo") },
        { QStringLiteral("state"), QStringLiteral("SP") },
        { QStringLiteral("area_code"), QStringLiteral("85") },
        { QStringLiteral("phone_number"), QStringLiteral("89898585") },
        { QStringLiteral("area_code_cellphone"), QString() },
        { QStringLiteral("cellphone_number"), QString() },
    };
    return form;
}

// Writes the merchant, the shared addition block and then one object per title, each with a
// complete buyer inside. The merchant text goes in as it is, so it must not need JSON escaping.
// With titles at 0 the loop adds nothing and the array is empty, which is still valid JSON.
QString sampleAdditionDocument(int titles, const QString &merchant)
{
    const QString comma = QStringLiteral(",");
    QStringList lines = { QStringLiteral(" { "), member(5, QStringLiteral("merchant"), merchant, comma) };
    lines += additionLines();
    lines << QStringLiteral("     \"titles\" : ") << QStringLiteral("     [          ");
    for (int i = 1; i <= titles; ++i) {
        lines << QStringLiteral("        {            ") << QStringLiteral("          \"buyer\": { ");
        // The names hold a backslash before each inner quote, as member does not escape; a JSON
        // parser reads them back as plain quotes around Norte. The registry number varies with the
        // title: 501 for the first, 502 for the second.
        const QList<QPair<QString, QString>> buyer = {
            { QStringLiteral("official_name"), QStringLiteral("Distribuidora Irmãos Açaí \\\"Norte\\\" Ltda") },
            { QStringLiteral("business_name"), QStringLiteral("Distribuidora Irmãos Açaí \\\"Norte\\\" Ltda") },
            { QStringLiteral("email"), QStringLiteral("financeiro@acai-norte.com.br") },
            { QStringLiteral("tax_document"), QStringLiteral("11222333000181") },
            { QStringLiteral("identity_registry"), QString::number(500 + i) },
            { QStringLiteral("birth_date"), QStringLiteral("2015-02-20") },
            { QStringLiteral("zipcode"), QStringLiteral("66010-000") },
            { QStringLiteral("address"), QStringLiteral("Avenida Presidente Vargas, 1200") },
            { QStringLiteral("number"), QStringLiteral("0") },
            { QStringLiteral("complement"), QString() },
            { QStringLiteral("district"), QStringLiteral("Campina") },
            { QStringLiteral("city"), QStringLiteral("Belém") },
            { QStringLiteral("state"), QStringLiteral("PA") },
            { QStringLiteral("area_code"), QString() },
            { QStringLiteral("phone_number"), QString() },
            { QStringLiteral("area_code_cellphone"), QString() },
            { QStringLiteral("cellphone_number"), QString() },
        };
        // The 17 members are separated by commas; the last, at m = 16, gets a blank, because JSON
        // allows no trailing comma.
        for (qsizetype m = 0; m < buyer.size(); ++m)
            lines << member(22, buyer[m].first, buyer[m].second, m + 1 < buyer.size() ? comma : QStringLiteral(" "));
        lines << QStringLiteral("                    }, ");
        // Number and status depend on i, so titles can be told apart: the first is "NF1/01" with
        // status "O", the second "NF2/01" with "D", and so on by turns.
        lines << member(20, QStringLiteral("total"), QStringLiteral("1523,45"), comma)
              << member(20, QStringLiteral("balance"), QStringLiteral("1523,45"), comma)
              << member(20, QStringLiteral("localization"), QStringLiteral("carteira"), comma)
              << member(20, QStringLiteral("our_number"), QStringLiteral("NF%1/01").arg(i), comma)
              << member(20, QStringLiteral("title_type"), QStringLiteral("D"), comma)
              << member(20, QStringLiteral("published_date"), QStringLiteral("05/03/2024"), comma)
              << member(20, QStringLiteral("due_date"), QStringLiteral("04/04/2024"), QStringLiteral(", "))
              << member(20, QStringLiteral("status"), i % 2 ? QStringLiteral("O") : QStringLiteral("D"),
                     QStringLiteral(" "));
        // With two titles, the first closes with a comma and the second with blanks only.
        lines << (i < titles ? QStringLiteral("       }, ") : QStringLiteral("       }  "));
    }
    lines << QStringLiteral("      ] ") << QStringLiteral(" }      ");
    return document(lines);
}

// Has the same frame as the addition document, but the merchant is fixed and each title carries
// only its uuid, status and due date.
QString sampleTitleUpdateDocument(int titles)
{
    const QString comma = QStringLiteral(",");
    QStringList lines
        = { QStringLiteral(" { "), member(5, QStringLiteral("merchant"), QStringLiteral("12345678000195"), comma) };
    lines += additionLines();
    lines << QStringLiteral("     \"titles\" : ") << QStringLiteral("     [          ");
    for (int i = 1; i <= titles; ++i) {
        // Taking i modulo 10 keeps the last group of the uuid at 12 digits. The uuids are
        // therefore distinct for up to ten titles; the eleventh ends in 1 like the first.
        lines << QStringLiteral("        {            ")
              << member(12, QStringLiteral("uuid"), QStringLiteral("6f1c2a9e-8b7d-4c3e-9a51-00000000000%1").arg(i % 10),
                     QStringLiteral(", "))
              << member(12, QStringLiteral("status"), QStringLiteral("C"), QStringLiteral(", "))
              << member(12, QStringLiteral("due_date"), QStringLiteral("04/04/2024"), QStringLiteral(" "))
              << (i < titles ? QStringLiteral("       }, ") : QStringLiteral("       }  "));
    }
    lines << QStringLiteral("      ] ") << QStringLiteral(" }      ");
    return document(lines);
}

// Both arguments are placed between quotes unchanged, so they must already be valid inside a JSON
// string. The blanks around the members belong to the text; a parser ignores them, but a
// comparison of the whole string does not.
QString sampleStatusDocument(const QString &uuid, const QString &status)
{
    return document({ QStringLiteral(" { "), member(5, QStringLiteral("uuid"), uuid, QStringLiteral(",  ")),
        member(5, QStringLiteral("status"), status, QStringLiteral(" ")), QStringLiteral(" } ") });
}

} // namespace testutil
