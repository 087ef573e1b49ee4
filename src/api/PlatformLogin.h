#pragma once

#include <QString>

namespace veltrano {

// The platform address and login as the operator has them at this moment (read at each request or login).
struct PlatformLogin {
    QString baseUrl;
    QString email;
    QString password;
};

} // namespace veltrano
