#pragma once

#include "api/AcceptedTypes.h"
#include "api/BearerToken.h"
#include "api/DoubtPause.h"
#include "api/HttpOptions.h"
#include "api/LoginRefusals.h"
#include "api/RestClient.h"

#include <functional>

namespace veltrano {

// What lasts between the platform requests of the engine's jobs, for the engine's whole life: the client (its
// transport options and the cookies answers set), the bearer token, the login refusals, the pause after a document left
// in doubt, and the types every request accepts. Requests and answers themselves are values (PlatformRequest in,
// PlatformAnswer out, by sendRequest); no answer is kept here.
struct PlatformSession {
    explicit PlatformSession(const HttpOptions &options = {})
        : client(options)
    {
    }
    PlatformSession(const PlatformSession &) = delete;
    PlatformSession &operator=(const PlatformSession &) = delete;

    RestClient client;
    BearerToken bearerToken;
    LoginRefusals loginRefusals;
    DoubtPause doubtPause;
    AcceptedTypes accepted;
    // Told of every token a login gave, before any request carries it: whoever writes text where people read it
    // keeps the token out of it, however the platform echoes it later.
    std::function<void(const QString &token)> tokenReceived;
};

} // namespace veltrano
