/*
 * Splits a form body into name and value pairs and decodes each half to UTF-8. decodeFormBody cuts
 * at the separators first and only then calls decodeComponent, so an encoded "&" (%26) or "="
 * (%3D) stays part of its text. Fields keep their order, and repeated names are kept too.
 */
#include "FormBody.h"

#include "BadRequest.h"

namespace veltrano::platformsim {

namespace {

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_';
}

int upperHexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Lower-case digits end here as well, so "%E1" decodes and "%e1" is refused.
    return -1;
}

std::string decodeComponent(const std::string &text, const std::string &what)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isUnreserved(c)) {
            bytes += c;
            continue;
        }
        if (c != '%')
            throw BadRequest("form encoding: " + what + " holds the character '" + std::string(1, c) + "' unencoded");
        // The length tests stop a cut-off escape such as "%4" from being read past the end; the
        // missing digit counts as -1.
        const int high = i + 1 < text.size() ? upperHexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? upperHexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            throw BadRequest("form encoding: " + what
                + " holds a '%' not followed by two upper-case hexadecimal "
                  "digits");
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return latin1ToUtf8(bytes);
}

} // namespace

std::string latin1ToUtf8(const std::string &latin1)
{
    std::string utf8;
    for (const char c : latin1) {
        // Through a plain char, which may be signed, 0xE1 could be negative and pass for ASCII
        // below.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            // Latin-1 codes equal the Unicode ones, so two bytes suffice: 0xE1 gives 0xC0 | 3 =
            // 0xC3 and 0x80 | 0x21 = 0xA1.
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

std::vector<FormField> decodeFormBody(const std::string &body)
{
    std::vector<FormField> fields;
    if (body.empty())
        return fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = body.find('&', start);
        const std::string pair = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::size_t equals = pair.find('=');
        // A trailing "&" leaves an empty last pair and is refused here; "a=" passes with an empty
        // value.
        if (equals == std::string::npos || equals == 0)
            throw BadRequest(
                "form encoding: field " + std::to_string(fields.size() + 1) + " (\"" + pair + "\") is not name=value");
        const std::string name = decodeComponent(pair.substr(0, equals), "a field name");
        fields.emplace_back(name, decodeComponent(pair.substr(equals + 1), "the value of \"" + name + "\""));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return fields;
}

} // namespace veltrano::platformsim
