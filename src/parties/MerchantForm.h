#pragma once

#include "parties/PartyFormFields.h"

#include <QString>

namespace veltrano {

class Row;
struct AgentEnvironment;

// Which column members of the merchant form are trimmed. E-mail and password are trimmed in either case, before
// the fallback rule; the zip code never is.
enum class MerchantFormTrimming {
    AllColumns, // registering one merchant before its addition is sent
    CredentialsOnly, // the bulk run: every other column member goes as read
};

// The "merchant" form of one merchant and the document number it carries.
struct MerchantForm {
    QString documentNumber; // CGC without its punctuation
    PartyFormFields fields; // 18 members for a person, 19 for a company
};

// Builds the form from a row of cedentes. A merchant without a web e-mail (empty once
// trimmed) is sent with the installation's fallback e-mail and fallback password, never its own password.
MerchantForm merchantForm(const Row &merchant, const AgentEnvironment &env, MerchantFormTrimming trimming);

} // namespace veltrano
