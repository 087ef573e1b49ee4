#pragma once

#include "api/PlatformAnswer.h"
#include "api/PlatformLogin.h"
#include "api/PlatformSession.h"
#include "text/RegionalSettings.h"

#include <QString>

namespace veltrano {

// The answer to a login, and the "access_token" it holds (empty when it has none: a refused login).
struct LoginAnswer {
    PlatformAnswer answer;
    QString accessToken;
};

// Logs in to the platform: POST "auth/login" with the form fields "email" and "password", as given (not
// trimmed), through a client of its own (the shared client's transport options and pace, no cookies), with the usual
// accepted types and no "Authorization". A failed request (no answer, status 500 or above) throws
// RequestError. The session's token is not touched: the caller stores it.
LoginAnswer fetchAccessToken(
    const PlatformSession &session, const PlatformLogin &login, const RegionalSettings &regional);

} // namespace veltrano
