#pragma once

#include <QString>

namespace veltrano {

// The platform address and login as the operator has them at this moment (read at each request or login).
struct PlatformLogin {
    QString baseUrl;
    QString email;
    QString password;
    // Why the password may not be sent, naming "PassAut" and where it is kept (a keyring only the window reads, a
    // protected value that cannot be revealed...); empty when it may. No login is made while it is set.
    QString passwordUnusable = {};
};

} // namespace veltrano
