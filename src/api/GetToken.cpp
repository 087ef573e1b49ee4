/*
 * Posts the e-mail and password as form fields to auth/login and extracts the token from the JSON
 * answer. The answer stays in rest.response for the caller.
 */
#include "api/GetToken.h"

#include "api/JsonMemberReader.h"

namespace veltrano {

QString GetToken(RestComponents &rest, const PlatformLogin &login, const RegionalSettings &regional)
{
    // A separate client with the same options: setting the login's address here leaves
    // rest.client's own address alone.
    RestClient client(rest.client.options());
    client.setBaseUrl(login.baseUrl);
    RestRequest request;
    request.setClient(&client);
    request.setResponse(&rest.response);
    request.setMethod(HttpMethod::Post);
    request.setResource(QStringLiteral("auth/login"));
    request.clearParameters();
    request.addField(QStringLiteral("email"), login.email);
    request.addField(QStringLiteral("password"), login.password);
    request.execute();
    return getCamposJsonString(rest.response.content(), QStringLiteral("access_token"), regional);
}

} // namespace veltrano
