/*
 * Turns a row of sacados into the list of fields posted for a buyer. The document number is worked
 * out first, because it is both sent as a field and used to choose the name members.
 */
#include "parties/BuyerForm.h"

#include "backoffice/SelectedRows.h"
#include "text/ValueForms.h"

namespace veltrano {

QString buyerDocumentNumber(const Row &buyer)
{
    const QString cgc = buyer.fieldAsText(QStringLiteral("CGC"));
    // A CGC "12.345.678/0001-95" gives 14 digits; with CGC empty, a CPF "123.456.789-01" gives 11.
    return documentDigits(cgc.isEmpty() ? buyer.fieldAsText(QStringLiteral("CPF")) : cgc);
}

PartyFormFields buyerForm(const Row &buyer)
{
    const auto text = [&buyer](const QString &column) { return buyer.fieldAsText(column); };
    const QString documentNumber = buyerDocumentNumber(buyer);

    PartyFormFields fields;
    // With 11 digits this adds one member, with 14 it adds two, hence the two sizes of the form.
    addNameMembers(fields, documentNumber, text(QStringLiteral("NOME")));
    fields.append({ QStringLiteral("tax_document"), documentNumber });
    fields.append({ QStringLiteral("identity_registry"), text(QStringLiteral("CODIGO")) });
    // Only the date goes out; the column's time of day is dropped.
    fields.append({ QStringLiteral("birth_date"),
        yearFirstDateForm(buyer.fieldAsDateTime(QStringLiteral("DATA_CADASTRO")).date()) });
    fields.append({ QStringLiteral("zipcode"), text(QStringLiteral("CEP")) });
    fields.append({ QStringLiteral("address"), text(QStringLiteral("ENDERECO")) });
    fields.append({ QStringLiteral("number"), QStringLiteral("0") });
    fields.append({ QStringLiteral("complement"), QString() });
    fields.append({ QStringLiteral("district"), text(QStringLiteral("BAIRRO")) });
    fields.append({ QStringLiteral("city"), text(QStringLiteral("CIDADE")) });
    fields.append({ QStringLiteral("state"), text(QStringLiteral("ESTADO")) });
    addContactMembers(fields);
    return fields;
}

} // namespace veltrano
