#pragma once

#include "api/HttpOptions.h"
#include "api/LoginRefusals.h"
#include "api/OAuth2Authenticator.h"
#include "api/RestClient.h"
#include "api/RestRequest.h"
#include "api/RestResponse.h"

namespace veltrano {

// The four request objects that every platform call of the engine shares, for the engine's whole life.
// The request is bound to the client and to the response; the authenticator is attached by the first caller.
struct RestComponents {
    explicit RestComponents(const HttpOptions &options = {})
        : client(options)
    {
        request.setClient(&client);
        request.setResponse(&response);
    }
    RestComponents(const RestComponents &) = delete;
    RestComponents &operator=(const RestComponents &) = delete;

    RestClient client;
    RestRequest request;
    RestResponse response;
    OAuth2Authenticator authenticator;
    LoginRefusals loginRefusals;
};

} // namespace veltrano
