/*
 * Appends the name members and the contact members of a registration form to a list the caller
 * owns. Members already in the list are left alone, so the order of the calls is the order on the
 * wire.
 */
#include "parties/PartyFormFields.h"

namespace veltrano {

void addNameMembers(PartyFormFields &fields, const QString &documentNumber, const QString &name)
{
    constexpr qsizetype longestPersonDocument = 11;
    if (documentNumber.size() <= longestPersonDocument) {
        fields.append({ QStringLiteral("name"), name });
    } else {
        fields.append({ QStringLiteral("official_name"), name });
        fields.append({ QStringLiteral("business_name"), name });
    }
}

void addContactMembers(PartyFormFields &fields)
{
    fields.append({ QStringLiteral("area_code"), QStringLiteral("85") });
    fields.append({ QStringLiteral("phone_number"), QStringLiteral("89898585") });
    // Both cellphone members go out empty rather than being left out.
    fields.append({ QStringLiteral("area_code_cellphone"), QString() });
    fields.append({ QStringLiteral("cellphone_number"), QString() });
}

} // namespace veltrano
