#pragma once

#include "api/PlatformAnswer.h"
#include "api/PlatformLogin.h"
#include "api/PlatformRequest.h"
#include "api/PlatformSession.h"
#include "text/RegionalSettings.h"

#include <QString>

namespace veltrano {

// Sends the request to the platform at baseUrl through the session's client, with its bearer token ("Bearer "
// alone while it holds none) and the types the session accepts, and gives the answer. Throws RequestError as
// RestClient::send does (no answer, status 500 or above).
PlatformAnswer sendRequest(PlatformSession &session, const QString &baseUrl, const PlatformRequest &request);

// Logs in and installs the new token in the session. A login whose credentials the platform refuses (401 or
// 403 without a token) throws LoginRefused, and so does one without a password that may be sent or one that waits
// out its pause, without a request (LoginRefusals); a failed request, or an answer without a token that does not
// refuse the credentials (an outage), throws RequestError.
void renewToken(PlatformSession &session, const PlatformLogin &login, const RegionalSettings &regional);

// Logs in only when the session holds no token (an empty one counts as none).
void ensureToken(PlatformSession &session, const PlatformLogin &login, const RegionalSettings &regional);

} // namespace veltrano
