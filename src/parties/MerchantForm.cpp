/*
 * Builds the fields posted for a merchant, for both the single registration and the bulk run,
 * which differ only in how much is trimmed. The document number is returned beside the fields, so
 * a caller can have it without searching them.
 */
#include "parties/MerchantForm.h"

#include "backoffice/SelectedRows.h"
#include "context/JobContext.h"
#include "text/ValueForms.h"

namespace veltrano {

MerchantForm merchantForm(const Row &merchant, const AgentEnvironment &env, MerchantFormTrimming trimming)
{
    const auto text = [&merchant](const QString &column) { return merchant.fieldAsText(column); };
    // Used for the columns whose trimming depends on the caller; those read through text()
    // directly go untrimmed in both modes.
    const auto columnMember = [&](const QString &column) {
        return trimming == MerchantFormTrimming::AllColumns ? trimmedText(text(column)) : text(column);
    };

    MerchantForm form;
    form.documentNumber = documentDigits(text(QStringLiteral("CGC")));

    QString email = trimmedText(text(QStringLiteral("EMAILWEB")));
    QString password = trimmedText(text(QStringLiteral("SENHAWEB")));
    // Both values are replaced together, so the fallback e-mail is never paired with the
    // merchant's own password. A merchant with an e-mail but an empty SENHAWEB keeps that empty
    // password.
    if (email.isEmpty()) {
        email = env.fallbackEmail;
        password = env.fallbackPassword;
    }

    PartyFormFields &fields = form.fields;
    addNameMembers(fields, form.documentNumber, columnMember(QStringLiteral("NOME")));
    fields.append({ QStringLiteral("tax_document"), form.documentNumber });
    fields.append({ QStringLiteral("email"), email });
    fields.append({ QStringLiteral("password"), password });
    // The same variable as above, so the two always match, fallback included.
    fields.append({ QStringLiteral("confirm_password"), password });
    fields.append({ QStringLiteral("identity_registry"), text(QStringLiteral("CODIGO")) });
    fields.append({ QStringLiteral("birth_date"),
        yearFirstDateForm(merchant.fieldAsDateTime(QStringLiteral("DATA_RENOVACAO")).date()) });
    fields.append({ QStringLiteral("zipcode"), text(QStringLiteral("CEP")) });
    fields.append({ QStringLiteral("address"), columnMember(QStringLiteral("ENDERECO")) });
    fields.append({ QStringLiteral("number"), columnMember(QStringLiteral("NUMERO")) });
    fields.append({ QStringLiteral("complement"), columnMember(QStringLiteral("COMPLEMENTOCOB")) });
    fields.append({ QStringLiteral("district"), columnMember(QStringLiteral("BAIRRO")) });
    fields.append({ QStringLiteral("city"), columnMember(QStringLiteral("CIDADE")) });
    fields.append({ QStringLiteral("state"), columnMember(QStringLiteral("ESTADO")) });
    addContactMembers(fields);
    return form;
}

} // namespace veltrano
