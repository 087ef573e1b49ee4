/*
 * Posts the login form through a short-lived client and picks the token out of the JSON answer.
 */
#include "api/AccessToken.h"

#include "api/JsonMemberReader.h"

namespace veltrano {

LoginAnswer fetchAccessToken(
    const PlatformSession &session, const PlatformLogin &login, const RegionalSettings &regional)
{
    RestClient client(session.client.options(), session.client.pace());
    const PlatformRequest request { .method = HttpMethod::Post,
        .resource = QStringLiteral("auth/login"),
        .formFields = { { QStringLiteral("email"), login.email }, { QStringLiteral("password"), login.password } } };
    PlatformAnswer answer = client.send(login.baseUrl, request, RequestHeaders {});
    // The status is not looked at here; the whole answer goes back with the token, so the caller
    // can tell why a login was refused.
    QString token = jsonMemberText(answer.content, QStringLiteral("access_token"), regional);
    return { std::move(answer), std::move(token) };
}

} // namespace veltrano
