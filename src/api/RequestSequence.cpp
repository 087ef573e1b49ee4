#include "api/RequestSequence.h"

#include "api/AccessToken.h"

namespace veltrano {

PlatformAnswer sendRequest(PlatformSession &session, const QString &baseUrl, const PlatformRequest &request)
{
    session.client.setAuthenticator(&session.authenticator);
    session.client.setContentType(QStringLiteral("application/json"));
    session.client.setBaseUrl(baseUrl);

    RestRequest out;
    out.setClient(&session.client);
    out.setResponse(&session.response);
    out.setMethod(request.method);
    out.setResource(request.resource);
    out.setAccept(session.accept);
    out.setSentAtMostOnce(request.sentAtMostOnce);
    for (const auto &[name, value] : request.formFields)
        out.addField(name, value);
    if (request.jsonDocument)
        out.addBody(QStringLiteral("body"), *request.jsonDocument, QStringLiteral("application/json"));
    out.execute();
    return { session.response.statusCode(), session.response.content() };
}

void renewToken(PlatformSession &session, const PlatformLogin &login, const RegionalSettings &regional)
{
    session.loginRefusals.checkMayTry(login);
    const QString token = fetchAccessToken(session, login, regional);
    if (token.isEmpty()) {
        // A token the platform gave before is not to be used behind a refusal.
        session.authenticator.setAccessToken(QString());
        session.loginRefusals.refused(login, session.response);
    }
    session.loginRefusals.accepted();
    session.authenticator.setAccessToken(token);
}

void ensureToken(PlatformSession &session, const PlatformLogin &login, const RegionalSettings &regional)
{
    if (!session.authenticator.hasToken())
        renewToken(session, login, regional);
}

} // namespace veltrano
