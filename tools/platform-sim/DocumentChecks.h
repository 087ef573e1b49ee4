#pragma once

#include "FormBody.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace veltrano::platformsim {

// Strict readers of what the agent sends. Each throws BadRequest with the reason of the first fault found.

// A JSON body: UTF-8 without a byte-order mark, one object, no member name twice in an object.
nlohmann::ordered_json parseJsonBody(const std::string &body);

// "titles/add": "merchant"; "addition" with its 11 members; "titles", each a "buyer" with its 17 members followed
// by the 8 title members; every value a string in its form.
struct AdditionSummary {
    std::string merchant;
    std::string reference;
    std::size_t titles = 0;
};
AdditionSummary checkAdditionDocument(const nlohmann::ordered_json &document);

// "titles/update": "merchant"; "addition" as above; "titles", each with "uuid", "status", "due_date".
std::size_t checkTitleUpdateDocument(const nlohmann::ordered_json &document);

// "operations/set-status": "uuid" and "status" ("R" or "D").
std::pair<std::string, std::string> checkStatusDocument(const nlohmann::ordered_json &document);

// The merchant form: 18 members for a person (tax document of at most 11 characters, "name"), 19 for a company
// ("official_name" and "business_name"), in order.
void checkMerchantForm(const std::vector<FormField> &fields);

// The buyer form: 15 members for a person, 16 for a company, in order.
void checkBuyerForm(const std::vector<FormField> &fields);

// The value of the named field (the form has been checked to hold it).
std::string fieldValue(const std::vector<FormField> &fields, const std::string &name);

} // namespace veltrano::platformsim
