#pragma once

#include "api/HttpOptions.h"
#include "api/LoginRefusals.h"
#include "api/OAuth2Authenticator.h"
#include "api/RestClient.h"
#include "api/RestRequest.h"
#include "api/RestResponse.h"

namespace veltrano {

// What lasts between the platform requests of the engine's jobs, for the engine's whole life: the client (its
// transport options and the cookies answers set), the last answer, the bearer token, the login refusals, and the
// types every request accepts. Requests themselves are values (PlatformRequest, sent by sendRequest).
struct PlatformSession {
    explicit PlatformSession(const HttpOptions &options = {})
        : client(options)
    {
    }
    PlatformSession(const PlatformSession &) = delete;
    PlatformSession &operator=(const PlatformSession &) = delete;

    RestClient client;
    RestResponse response; // the last answer
    OAuth2Authenticator authenticator;
    LoginRefusals loginRefusals;
    // The "Accept" header of every request. Once the operations viewer has asked for JSON only, every later
    // request of the program run does.
    QString accept = RestRequest::defaultAccept();
};

} // namespace veltrano
