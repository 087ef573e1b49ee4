#include "api/RequestSequence.h"

#include "api/GetToken.h"

namespace veltrano {

void prepareRequest(RestComponents &rest, const QString &baseUrl, const QString &resource, HttpMethod method)
{
    rest.request.clearBody();
    rest.request.setClient(&rest.client);
    rest.request.setResponse(&rest.response);
    rest.client.setAuthenticator(&rest.authenticator);
    rest.client.setContentType(QStringLiteral("application/json"));
    rest.client.setBaseUrl(baseUrl);
    rest.request.setResource(resource);
    rest.request.setMethod(method);
}

void setFormFields(RestComponents &rest, const QList<QPair<QString, QString>> &fields)
{
    rest.request.clearParameters();
    for (const auto &[name, value] : fields)
        rest.request.addField(name, value);
}

void setJsonBody(RestComponents &rest, const QString &document)
{
    rest.request.clearParameters();
    rest.request.addBody(QStringLiteral("body"), document, QStringLiteral("application/json"));
}

QString executeRequest(RestComponents &rest)
{
    rest.request.execute();
    return rest.response.content();
}

void renewToken(RestComponents &rest, const PlatformLogin &login, const RegionalSettings &regional)
{
    rest.loginRefusals.checkMayTry(login);
    const QString token = GetToken(rest, login, regional);
    if (token.isEmpty()) {
        // A token the platform gave before is not to be used behind a refusal.
        rest.authenticator.setAccessToken(QString());
        rest.loginRefusals.refused(login, rest.response);
    }
    rest.loginRefusals.accepted();
    rest.authenticator.setAccessToken(token);
}

void ensureToken(RestComponents &rest, const PlatformLogin &login, const RegionalSettings &regional)
{
    if (!rest.authenticator.hasToken())
        renewToken(rest, login, regional);
}

} // namespace veltrano
