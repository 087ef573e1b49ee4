#include "api/SessionRequests.h"

#include "api/AccessToken.h"
#include "api/RequestError.h"

namespace veltrano {

PlatformAnswer sendRequest(PlatformSession &session, const QString &baseUrl, const PlatformRequest &request)
{
    return session.client.send(
        baseUrl, request, { session.accepted.header(), session.bearerToken.authorizationValue() });
}

void renewToken(PlatformSession &session, const PlatformLogin &login, const RegionalSettings &regional)
{
    session.loginRefusals.checkMayTry(login);
    const LoginAnswer reply = fetchAccessToken(session, login, regional);
    if (reply.accessToken.isEmpty()) {
        // A token the platform gave before is not to be used behind a refusal.
        session.bearerToken.setAccessToken(QString());
        const PlatformAnswer &answer = reply.answer;
        if (LoginRefusals::refusesCredentials(answer.statusCode))
            session.loginRefusals.refused(login, answer);
        // A maintenance page, a 404, a 429, a 200 without token: the platform is not taking logins now, which
        // says nothing of the credentials. The next cycle tries again.
        const bool page = answer.contentType().contains(QLatin1String("html"), Qt::CaseInsensitive);
        throw RequestError(QStringLiteral("auth/login respondeu %1 sem \"access_token\"%2: a plataforma não está "
                                          "atendendo o login agora (não é uma recusa da senha). O login é tentado de "
                                          "novo no próximo ciclo.")
                               .arg(answer.statusWithReason(), page ? QStringLiteral(" (uma página HTML)") : QString()),
            RequestError::Delivery::Answered);
    }
    if (session.tokenReceived)
        session.tokenReceived(reply.accessToken);
    session.loginRefusals.accepted();
    session.bearerToken.setAccessToken(reply.accessToken);
}

void ensureToken(PlatformSession &session, const PlatformLogin &login, const RegionalSettings &regional)
{
    if (!session.bearerToken.hasToken())
        renewToken(session, login, regional);
}

} // namespace veltrano
