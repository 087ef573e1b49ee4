#pragma once

#include <stdexcept>
#include <string>

namespace veltrano::platformsim {

// A request the platform refuses as malformed (400); what() is the reason sent back.
class BadRequest : public std::runtime_error {
public:
    explicit BadRequest(const std::string &reason)
        : std::runtime_error(reason)
    {
    }
};

} // namespace veltrano::platformsim
