/*
 * Logs in with a single form request and picks the token out of the JSON answer.
 */
#include "api/AccessToken.h"

#include "api/JsonMemberReader.h"

namespace veltrano {

QString fetchAccessToken(PlatformSession &session, const PlatformLogin &login, const RegionalSettings &regional)
{
    // A separate client, so that setting the login's base address leaves session.client as it is.
    RestClient client(session.client.options());
    client.setBaseUrl(login.baseUrl);
    RestRequest request;
    request.setClient(&client);
    // The answer overwrites what session.response held; it is read only after execute().
    request.setResponse(&session.response);
    request.setMethod(HttpMethod::Post);
    request.setResource(QStringLiteral("auth/login"));
    request.clearParameters();
    request.addField(QStringLiteral("email"), login.email);
    request.addField(QStringLiteral("password"), login.password);
    request.execute();
    return jsonMemberText(session.response.content(), QStringLiteral("access_token"), regional);
}

} // namespace veltrano
