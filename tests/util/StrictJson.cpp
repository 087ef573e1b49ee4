/*
 * Reads the same text twice: first through an event handler that throws on a repeated member name,
 * then through the ordinary parser, which builds the result with its members in document order.
 */
#include "util/StrictJson.h"

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace testutil {

namespace {

// Refuses an object that names a member twice.
class DuplicateMemberCheck : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool start_object(std::size_t) override
    {
        m_names.emplace_back();
        return true;
    }
    bool key(string_t &name) override
    {
        // insert reports false when the name is already in the innermost open object.
        // {"a":1,"a":2} throws at the second "a", while {"a":{"a":1}} passes because the inner
        // object has its own set.
        if (!m_names.back().insert(name).second)
            throw std::runtime_error("the member \"" + name + "\" appears twice in one object");
        return true;
    }
    bool end_object() override
    {
        m_names.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &error) override
    {
        // Throwing here means a syntax error cannot go unnoticed, though parseStrictly ignores the
        // result of sax_parse.
        throw std::runtime_error(error.what());
    }

private:
    // One set of names for each object still open, innermost last.
    std::vector<std::set<std::string>> m_names;
};

} // namespace

nlohmann::ordered_json parseStrictly(const QByteArray &body)
{
    const std::string text = body.toStdString();
    DuplicateMemberCheck check;
    nlohmann::json::sax_parse(text, &check);
    return nlohmann::ordered_json::parse(text);
}

} // namespace testutil
