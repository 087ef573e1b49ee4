#pragma once

#include <string>
#include <utility>
#include <vector>

namespace veltrano::platformsim {

// One field of a form body: name and value decoded from ISO-8859-1 percent bytes, held as UTF-8.
using FormField = std::pair<std::string, std::string>;

// Decodes an application/x-www-form-urlencoded body the way the platform reads it: "name=value" pairs joined
// by "&"; only A-Z a-z 0-9 - . _ travel as they are, every other byte as "%" and two upper-case hexadecimal
// digits standing for one ISO-8859-1 character, control characters included (a back-office text may hold
// them, and the encoding carries every byte). Throws BadRequest with the reason.
std::vector<FormField> decodeFormBody(const std::string &body);

// The UTF-8 form of ISO-8859-1 bytes.
std::string latin1ToUtf8(const std::string &latin1);

} // namespace veltrano::platformsim
