#pragma once

#include "api/PlatformLogin.h"
#include "api/PlatformSession.h"
#include "text/RegionalSettings.h"

#include <QString>

namespace veltrano {

// Logs in to the platform: POST "auth/login" with the form fields "email" and "password", as given (not
// trimmed), through a client of its own (the login's base address and the shared client's transport options,
// no authenticator, no cookies). The answer lands in session.response like any other. Returns the answer's
// "access_token", empty when it has none (a refused login). A failed request (no answer, status 500 or above)
// throws RequestError. The authenticator is not touched: the caller stores the token.
QString fetchAccessToken(PlatformSession &session, const PlatformLogin &login, const RegionalSettings &regional);

} // namespace veltrano
