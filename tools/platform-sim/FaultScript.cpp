/*
 * Turns the JSON text of a fault script into checked rules and later picks the rule that applies
 * to a request. parseFaultScript walks the top-level members and hands each array item to
 * parseRule, which reads the members through small typed readers and then refuses combinations
 * that contradict each other. Every fault in the script surfaces as std::invalid_argument, so a
 * script is either taken whole or not at all. Afterwards find asks the rules in script order and
 * changes nothing, so request threads can share one script without a lock.
 */
#include "FaultScript.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace veltrano::platformsim {

// The conditions are joined by "and", and a zero leaves its limit out. With from = 3 alone,
// ordinals 3, 4 and later match; with nth = 2 alone, just the second does.
bool FaultRule::matches(const std::string &requestResource, int ordinal) const
{
    if (resource != "*" && resource != requestResource)
        return false;
    if (nth != 0 && ordinal != nth)
        return false;
    if (from != 0 && ordinal < from)
        return false;
    return true;
}

// The first match wins, so a narrow rule has to stand before a "*" rule that would also catch the
// request. The pointer refers into rules and holds only as long as that vector is left unchanged.
const FaultRule *FaultScript::find(const std::string &resource, int ordinal) const
{
    for (const FaultRule &rule : rules) {
        if (rule.matches(resource, ordinal))
            return &rule;
    }
    return nullptr;
}

namespace {

// The type is tested first because get on a string would throw the library's own exception type.
// The upper bound keeps the final conversion to int from overflowing; 2.0 is refused since JSON
// holds it as a floating-point number.
int wholeNumber(const nlohmann::json &value, const std::string &where, int lowest)
{
    if (!value.is_number_integer() || value.get<long long>() < lowest || value.get<long long>() > 1000000000)
        throw std::invalid_argument(where + " must be a whole number of at least " + std::to_string(lowest));
    return value.get<int>();
}

bool flag(const nlohmann::json &value, const std::string &where)
{
    if (!value.is_boolean())
        throw std::invalid_argument(where + " must be true or false");
    return value.get<bool>();
}

std::string text(const nlohmann::json &value, const std::string &where)
{
    if (!value.is_string())
        throw std::invalid_argument(where + " must be a string");
    return value.get<std::string>();
}

FaultRule parseRule(const nlohmann::json &item, std::size_t index)
{
    // The index counts from 0, so a bad "nth" in the third rule is reported as "rules[2].nth".
    const std::string at = "rules[" + std::to_string(index) + "]";
    if (!item.is_object())
        throw std::invalid_argument(at + " must be an object");
    FaultRule rule;
    for (const auto &[key, value] : item.items()) {
        const std::string where = std::string(at).append(".").append(key);
        if (key == "resource")
            rule.resource = text(value, where);
        else if (key == "nth")
            rule.nth = wholeNumber(value, where, 1);
        else if (key == "from")
            rule.from = wholeNumber(value, where, 1);
        else if (key == "delay_ms")
            rule.delayMs = wholeNumber(value, where, 0);
        else if (key == "drop")
            rule.drop = flag(value, where);
        else if (key == "hang")
            rule.hang = flag(value, where);
        else if (key == "status")
            rule.status = wholeNumber(value, where, 100);
        else if (key == "html")
            rule.html = flag(value, where);
        else if (key == "body")
            rule.body = text(value, where);
        else if (key == "content_type")
            rule.contentType = text(value, where);
        else if (key == "retry_after")
            rule.retryAfterSeconds = wholeNumber(value, where, 0);
        else if (key == "header_bytes")
            rule.headerBytes = std::size_t(wholeNumber(value, where, 1));
        else if (key == "location")
            rule.location = text(value, where);
        else if (key == "malformed_uuid")
            rule.malformedUuid = flag(value, where);
        else if (key == "exit")
            rule.exit = flag(value, where);
        else if (key == "after_processing")
            rule.afterProcessing = flag(value, where);
        else
            throw std::invalid_argument("unknown member " + where);
    }
    // wholeNumber checks only the lower end of the status range, hence the upper end here. An
    // absent status is still 0 and passes.
    if (rule.status > 599)
        throw std::invalid_argument(at + ".status must be below 600");
    // Each term counts as 0 or 1. An answer's parts share one term because they can belong
    // together: status 503 with html counts 1 and passes, while drop with status 503 counts 2 and
    // is refused.
    if (int(rule.drop) + int(rule.hang) + int(rule.exit)
            + int(rule.html || rule.body || rule.status || !rule.location.empty())
        > 1)
        throw std::invalid_argument(at + " may do one of drop, hang, exit or an answer of its own");
    if (rule.afterProcessing && (!rule.replacesAnswer() || !rule.location.empty()))
        throw std::invalid_argument(at + ".after_processing needs drop, hang, exit, status, html or body");
    if (int(rule.html) + int(rule.body.has_value()) + int(!rule.location.empty()) > 1)
        throw std::invalid_argument(at + " may have one of html, body or location");
    // The default of -1 tells an absent retry_after from an explicit 0, which is a valid value and
    // needs an answer to travel with.
    if ((rule.retryAfterSeconds >= 0 || rule.headerBytes > 0) && !(rule.html || rule.body || rule.status))
        throw std::invalid_argument(at + ".retry_after and .header_bytes need status, html or body");
    if (!rule.contentType.empty() && !rule.body)
        throw std::invalid_argument(at + ".content_type needs a body");
    return rule;
}

} // namespace

// An empty object is a valid script: no rules, and tokens that do not expire. Unknown members are
// refused so that a misspelt name does not quietly leave a fault out of the run.
FaultScript parseFaultScript(const std::string &jsonText)
{
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(jsonText);
    } catch (const nlohmann::json::parse_error &e) {
        throw std::invalid_argument(std::string("the fault script is not valid JSON: ") + e.what());
    }
    if (!document.is_object())
        throw std::invalid_argument("the fault script must be a JSON object");
    FaultScript script;
    for (const auto &[key, value] : document.items()) {
        if (key == "rules") {
            if (!value.is_array())
                throw std::invalid_argument("rules must be an array");
            for (std::size_t i = 0; i < value.size(); ++i)
                script.rules.push_back(parseRule(value[i], i));
        } else if (key == "token_expires_after_uses") {
            script.tokenExpiresAfterUses = wholeNumber(value, key, 1);
        } else {
            throw std::invalid_argument("unknown member " + key + " in the fault script");
        }
    }
    return script;
}

} // namespace veltrano::platformsim
