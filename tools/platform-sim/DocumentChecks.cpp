/*
 * Holds requests to an exact layout: member names and their order, value types and text forms. The
 * first mismatch throws BadRequest with the place and the reason, so a check that returns has
 * accepted everything it looks at. A JSON body goes through parseJsonBody first and its document
 * then to one of the document checks; forms arrive as lists of fields. In both cases the names are
 * compared before any value is read, since the later lookups rely on those names being there.
 */
#include "DocumentChecks.h"

#include "BadRequest.h"

#include <set>
#include <string_view>

namespace veltrano::platformsim {

using nlohmann::ordered_json;

namespace {

std::string joined(const std::vector<std::string> &names)
{
    std::string text;
    for (const auto &name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "nothing" : text;
}

// Counts code points by skipping UTF-8 continuation bytes (binary 10xxxxxx): "é" is the two bytes
// C3 A9 and counts as one. The cast keeps the mask independent of whether char is signed.
std::size_t characterCount(const std::string &utf8)
{
    std::size_t count = 0;
    for (const char c : utf8)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// Compares the whole list of names, so a missing, an additional and a misplaced member are all
// refused. This works because ordered_json keeps the members in the order of the body; a plain
// nlohmann::json would sort them.
void expectMembers(const ordered_json &value, const std::vector<std::string> &names, const std::string &where)
{
    if (!value.is_object())
        throw BadRequest(where + " must be an object");
    std::vector<std::string> found;
    for (const auto &item : value.items())
        found.push_back(item.key());
    if (found != names)
        throw BadRequest(
            where + " must hold the members " + joined(names) + " in this order; it holds " + joined(found));
}

// The result refers into the object and is valid only as long as that object is. Call
// expectMembers first: at() throws nlohmann's own exception for a missing name, not BadRequest.
const std::string &stringAt(const ordered_json &object, const std::string &name, const std::string &where)
{
    const ordered_json &value = object.at(name);
    if (!value.is_string())
        throw BadRequest(where + "." + name + " must be a string");
    return value.get_ref<const std::string &>();
}

using TextForm = bool (*)(std::string_view);

// The form gets its own view of the value, so it can eat the text from the front while the message
// still shows the value whole.
void expectForm(const std::string &value, TextForm form, const std::string &formName, const std::string &where)
{
    if (!form(value))
        throw BadRequest(where + " (\"" + value + "\") is not in the " + formName);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Skips the digits at the front of text; returns how many there were.
std::size_t skipDigits(std::string_view &text)
{
    std::size_t count = 0;
    while (count < text.size() && isDigit(text[count]))
        ++count;
    text.remove_prefix(count);
    return count;
}

// The sign is optional, so this returns true in either case; the result only lets it stand in an
// && chain with the other skips.
bool skipSign(std::string_view &text)
{
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    return true;
}

// Takes at most one character, and leaves the text alone when it returns false.
bool skipOneOf(std::string_view &text, std::string_view characters)
{
    if (text.empty() || characters.find(text.front()) == std::string_view::npos)
        return false;
    text.remove_prefix(1);
    return true;
}

// "-?digits"
bool isInteger(std::string_view text)
{
    return skipSign(text) && skipDigits(text) > 0 && text.empty();
}
bool isIntegerOrEmpty(std::string_view text)
{
    return text.empty() || isInteger(text);
}

// "-?digits[.,]dd"
bool isAmount(std::string_view text)
{
    // "-12,50" passes: the sign, "12", the comma and exactly two digits are eaten and nothing
    // remains. "12.5" has too few decimals, and "1.234,56" fails because three digits follow the
    // first separator.
    return skipSign(text) && skipDigits(text) > 0 && skipOneOf(text, ".,") && skipDigits(text) == 2 && text.empty();
}

// "-?digits([.,]digits)?(E[+-]?digits)?" or empty
bool isGeneralNumberOrEmpty(std::string_view text)
{
    if (text.empty())
        return true;
    if (!skipSign(text) || skipDigits(text) == 0)
        return false;
    // A separator is optional, but once eaten it needs digits behind it: "1" and "1,5" pass, "1,"
    // does not.
    if (skipOneOf(text, ".,") && skipDigits(text) == 0)
        return false;
    if (skipOneOf(text, "E")) {
        // The result is ignored because the exponent's sign is optional: "1E5", "1E+5" and "1E-5"
        // all pass. A lower-case "e" is never eaten and fails the final test for empty text.
        skipOneOf(text, "+-");
        if (skipDigits(text) == 0)
            return false;
    }
    return text.empty();
}

// The caller has to make sure that both positions exist and hold digits; nothing is checked here.
int twoDigits(std::string_view text, std::size_t at)
{
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// The positions must lie inside the text, so the date forms compare the size first and rely on &&
// to stop there.
bool allDigits(std::string_view text, std::initializer_list<std::size_t> positions)
{
    for (const std::size_t at : positions) {
        if (!isDigit(text[at]))
            return false;
    }
    return true;
}

// The ranges are independent of each other: day 31 is accepted with month 2.
bool isDayAndMonth(int day, int month)
{
    return day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

// "dd?mm?yyyy" with one separator that is not a digit, the same both times
bool isDayFirstDate(std::string_view text)
{
    // For "05/03/2024" the day is read at 0 and the month at 3, giving 5 and 3. The order of the
    // conditions matters: size, then digits, then the numbers made from them.
    return text.size() == 10 && allDigits(text, { 0, 1, 3, 4, 6, 7, 8, 9 }) && !isDigit(text[2]) && text[5] == text[2]
        && isDayAndMonth(twoDigits(text, 0), twoDigits(text, 3));
}

// "yyyy-mm-dd"
bool isYearFirstDate(std::string_view text)
{
    // Here the month stands at 5 and the day at 8, so "2024-03-05" gives day 5 and month 3.
    return text.size() == 10 && allDigits(text, { 0, 1, 2, 3, 5, 6, 8, 9 }) && text[4] == '-' && text[7] == '-'
        && isDayAndMonth(twoDigits(text, 8), twoDigits(text, 5));
}

void expectValue(const std::string &value, const std::string &expected, const std::string &where)
{
    if (value != expected)
        throw BadRequest(where + " must be \"" + expected + "\", not \"" + value + "\"");
}

void checkAddition(const ordered_json &addition)
{
    const std::string where = "addition";
    expectMembers(addition,
        { "total", "reference", "discount", "paid", "iof", "additional_iof", "advalorem", "operations_expenses",
            "minimum_term", "iss", "published_at" },
        where);
    // Every member must be a string, numbers included. Apart from the reference and the date, all
    // of them take the amount form with two decimals, "minimum_term" too.
    for (const auto &item : addition.items()) {
        const std::string &value = stringAt(addition, item.key(), where);
        const std::string at = where + "." + item.key();
        if (item.key() == "reference")
            expectForm(value, isInteger, "integer form", at);
        else if (item.key() == "published_at")
            expectForm(value, isDayFirstDate, "day-first date form", at);
        else
            expectForm(value, isAmount, "amount form", at);
    }
}

void checkBuyer(const ordered_json &buyer, const std::string &where)
{
    expectMembers(buyer,
        { "official_name", "business_name", "email", "tax_document", "identity_registry", "birth_date", "zipcode",
            "address", "number", "complement", "district", "city", "state", "area_code", "phone_number",
            "area_code_cellphone", "cellphone_number" },
        where);
    // Covers the members that have no further rule, such as "email" or "city": they may hold any
    // text, even none, but must be strings.
    for (const auto &item : buyer.items())
        stringAt(buyer, item.key(), where);
    if (buyer.at("official_name") != buyer.at("business_name"))
        throw BadRequest(where + ".business_name must repeat official_name");
    // The registry may be left empty; the birth date may not, as its form needs ten characters.
    expectForm(
        stringAt(buyer, "identity_registry", where), isIntegerOrEmpty, "integer form", where + ".identity_registry");
    expectForm(stringAt(buyer, "birth_date", where), isYearFirstDate, "year-first date form", where + ".birth_date");
    expectValue(stringAt(buyer, "number", where), "0", where + ".number");
    for (const char *empty : { "complement", "area_code", "phone_number", "area_code_cellphone", "cellphone_number" })
        expectValue(stringAt(buyer, empty, where), "", where + "." + empty);
}

void checkTitle(const ordered_json &title, const std::string &where)
{
    expectMembers(title,
        { "buyer", "total", "balance", "localization", "our_number", "title_type", "published_date", "due_date",
            "status" },
        where);
    checkBuyer(title.at("buyer"), where + ".buyer");
    // Looser than the addition's amounts: an empty string, a whole number or an exponent is
    // accepted, so "1E+3" passes here but would fail in the addition.
    for (const char *number : { "total", "balance" })
        expectForm(stringAt(title, number, where), isGeneralNumberOrEmpty, "general number form", where + "." + number);
    expectValue(stringAt(title, "localization", where), "carteira", where + ".localization");
    // These two may hold any text; the calls are made only for the type check, and their results
    // are dropped.
    stringAt(title, "our_number", where);
    stringAt(title, "title_type", where);
    for (const char *date : { "published_date", "due_date" })
        expectForm(stringAt(title, date, where), isDayFirstDate, "day-first date form", where + "." + date);
    const std::string &status = stringAt(title, "status", where);
    if (status != "O" && status != "D")
        throw BadRequest(where + ".status must be \"O\" or \"D\", not \"" + status + "\"");
}

// Expects checkHead to have run, which guarantees that "titles" exists but says nothing about its
// type. The result refers into the document.
const ordered_json &titlesArray(const ordered_json &document)
{
    const ordered_json &titles = document.at("titles");
    if (!titles.is_array())
        throw BadRequest("titles must be an array");
    return titles;
}

// Both documents share the same head: the merchant and the addition's totals.
void checkHead(const ordered_json &document)
{
    expectMembers(document, { "merchant", "addition", "titles" }, "the document");
    stringAt(document, "merchant", "the document");
    checkAddition(document.at("addition"));
}

// The first field decides which form this is: "name" means a person, anything else is measured
// against the company names. The expected list is those names followed by the tail, and the fields
// must match it exactly, so a repeated field is refused as well. The tail must contain
// "tax_document", whose length is then compared with the choice.
void expectFormNames(const std::vector<FormField> &fields, const std::vector<std::string> &tail, const char *what)
{
    if (fields.empty())
        throw BadRequest(std::string("the ") + what + " form is empty");
    const bool person = fields.front().first == "name";
    std::vector<std::string> expected
        = person ? std::vector<std::string> { "name" } : std::vector<std::string> { "official_name", "business_name" };
    expected.insert(expected.end(), tail.begin(), tail.end());
    std::vector<std::string> found;
    found.reserve(fields.size());
    for (const auto &field : fields)
        found.push_back(field.first);
    if (found != expected)
        throw BadRequest(std::string("the ") + what + " form must hold the fields " + joined(expected)
            + " in this order; it holds " + joined(found));
    // The length must agree with the names used: 11 characters go with "name", 14 with the two
    // company names. An empty tax document counts as 0 and so passes only for a person.
    const std::size_t taxLength = characterCount(fieldValue(fields, "tax_document"));
    if (person && taxLength > 11)
        throw BadRequest("a tax_document of 12 or more characters names a company: official_name and "
                         "business_name, not name");
    if (!person && taxLength <= 11)
        throw BadRequest("a tax_document of at most 11 characters names a person: name, not official_name and "
                         "business_name");
    if (!person && fieldValue(fields, "official_name") != fieldValue(fields, "business_name"))
        throw BadRequest("business_name must repeat official_name");
}

void expectField(const std::vector<FormField> &fields, const std::string &name, const std::string &expected)
{
    expectValue(fieldValue(fields, name), expected, name);
}

} // namespace

ordered_json parseJsonBody(const std::string &body)
{
    // The parser itself would skip a byte-order mark without complaint, so it has to be refused
    // before parsing.
    if (body.rfind("\xEF\xBB\xBF", 0) == 0)
        throw BadRequest("the JSON body starts with a byte-order mark");
    // One set of member names for each object still open, the innermost last. In
    // {"a":{"b":1},"b":2} the inner "b" goes into a set that is gone when the outer "b" arrives,
    // so the two do not clash.
    std::vector<std::set<std::string>> openObjects;
    const ordered_json::parser_callback_t noDuplicates
        = [&](int, ordered_json::parse_event_t event, ordered_json &parsed) {
              if (event == ordered_json::parse_event_t::object_start) {
                  openObjects.emplace_back();
              } else if (event == ordered_json::parse_event_t::object_end) {
                  openObjects.pop_back();
              } else if (event == ordered_json::parse_event_t::key) {
                  const std::string name = parsed.get<std::string>();
                  if (!openObjects.back().insert(name).second)
                      throw BadRequest("the JSON body holds the member \"" + name + "\" twice in one object");
              }
              // True tells the parser to keep the value; false would silently drop it from the
              // document.
              return true;
          };
    ordered_json document;
    try {
        document = ordered_json::parse(body, noDuplicates);
    } catch (const ordered_json::exception &e) {
        throw BadRequest(std::string("the body is not valid JSON: ") + e.what());
    }
    if (!document.is_object())
        throw BadRequest("the JSON body must be an object");
    return document;
}

// An addition with an empty titles array is accepted and gives a count of 0. The merchant and the
// reference are copied out, so the summary does not depend on the document afterwards.
AdditionSummary checkAdditionDocument(const ordered_json &document)
{
    checkHead(document);
    const ordered_json &titles = titlesArray(document);
    for (std::size_t i = 0; i < titles.size(); ++i)
        checkTitle(titles[i], "titles[" + std::to_string(i) + "]");
    return { document.at("merchant").get<std::string>(), document.at("addition").at("reference").get<std::string>(),
        titles.size() };
}

std::size_t checkTitleUpdateDocument(const ordered_json &document)
{
    checkHead(document);
    const ordered_json &titles = titlesArray(document);
    // Unlike an addition, an update without titles is refused.
    if (titles.empty())
        throw BadRequest("titles must hold at least one title");
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const std::string where = "titles[" + std::to_string(i) + "]";
        expectMembers(titles[i], { "uuid", "status", "due_date" }, where);
        stringAt(titles[i], "uuid", where);
        // Any string will do as the status here, whereas an addition's titles are limited to "O"
        // and "D".
        stringAt(titles[i], "status", where);
        expectForm(stringAt(titles[i], "due_date", where), isDayFirstDate, "day-first date form", where + ".due_date");
    }
    return titles.size();
}

std::pair<std::string, std::string> checkStatusDocument(const ordered_json &document)
{
    expectMembers(document, { "uuid", "status" }, "the document");
    // Any string is accepted as the uuid, even an empty one; only the status has a fixed set of
    // values.
    const std::string &uuid = stringAt(document, "uuid", "the document");
    const std::string &status = stringAt(document, "status", "the document");
    if (status != "R" && status != "D")
        throw BadRequest("status must be \"R\" or \"D\", not \"" + status + "\"");
    return { uuid, status };
}

void checkMerchantForm(const std::vector<FormField> &fields)
{
    // Has to come first: fieldValue gives an empty string for an absent field, which the checks
    // for empty values below would take as correct.
    expectFormNames(fields,
        { "tax_document", "email", "password", "confirm_password", "identity_registry", "birth_date", "zipcode",
            "address", "number", "complement", "district", "city", "state", "area_code", "phone_number",
            "area_code_cellphone", "cellphone_number" },
        "merchant");
    if (fieldValue(fields, "password") != fieldValue(fields, "confirm_password"))
        throw BadRequest("confirm_password must repeat password");
    expectForm(fieldValue(fields, "identity_registry"), isIntegerOrEmpty, "integer form", "identity_registry");
    expectForm(fieldValue(fields, "birth_date"), isYearFirstDate, "year-first date form", "birth_date");
    // Unlike the address number and complement, which a merchant may fill in freely, the phone
    // fields must hold these fixed values.
    expectField(fields, "area_code", "85");
    expectField(fields, "phone_number", "89898585");
    expectField(fields, "area_code_cellphone", "");
    expectField(fields, "cellphone_number", "");
}

void checkBuyerForm(const std::vector<FormField> &fields)
{
    expectFormNames(fields,
        { "tax_document", "identity_registry", "birth_date", "zipcode", "address", "number", "complement", "district",
            "city", "state", "area_code", "phone_number", "area_code_cellphone", "cellphone_number" },
        "buyer");
    expectForm(fieldValue(fields, "identity_registry"), isIntegerOrEmpty, "integer form", "identity_registry");
    expectForm(fieldValue(fields, "birth_date"), isYearFirstDate, "year-first date form", "birth_date");
    // In a buyer's form the address number and complement are fixed as well, to "0" and empty.
    expectField(fields, "number", "0");
    expectField(fields, "complement", "");
    expectField(fields, "area_code", "85");
    expectField(fields, "phone_number", "89898585");
    expectField(fields, "area_code_cellphone", "");
    expectField(fields, "cellphone_number", "");
}

// Returns a copy of the first match. An absent field and an empty one look the same to the caller,
// so presence has to be settled beforehand by expectFormNames.
std::string fieldValue(const std::vector<FormField> &fields, const std::string &name)
{
    for (const auto &[fieldName, value] : fields) {
        if (fieldName == name)
            return value;
    }
    return {};
}

} // namespace veltrano::platformsim
