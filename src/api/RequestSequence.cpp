/*
 * Sends the platform's requests through the objects the session shares, and keeps its bearer
 * token. ensureToken calls renewToken when no token is held; renewToken logs in, then either
 * installs the token or judges the answer left in session.response. That answer must be read
 * before another request uses the session.
 */
#include "api/RequestSequence.h"

#include "api/AccessToken.h"
#include "api/RequestError.h"

namespace veltrano {

PlatformAnswer sendRequest(PlatformSession &session, const QString &baseUrl, const PlatformRequest &request)
{
    // Set again at each call, so a changed base address takes effect with the next request.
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
    out.setMaxAnswerBytes(request.maxAnswerBytes);
    for (const auto &[name, value] : request.formFields)
        out.addField(name, value);
    if (request.jsonDocument)
        out.addBody(QStringLiteral("body"), *request.jsonDocument, QStringLiteral("application/json"));
    out.execute();
    return { session.response.statusCode(), session.response.content() };
}

void renewToken(PlatformSession &session, const PlatformLogin &login, const RegionalSettings &regional)
{
    // Comes first, so that a login barred here costs no request and leaves the installed token as
    // it was.
    session.loginRefusals.checkMayTry(login);
    const QString token = fetchAccessToken(session, login, regional);
    if (token.isEmpty()) {
        // A token the platform gave before is not to be used behind a refusal.
        session.authenticator.setAccessToken(QString());
        const RestResponse &answer = session.response;
        // refused() is expected to leave by an exception; the message further down says that the
        // password was not refused.
        if (LoginRefusals::refusesCredentials(answer.statusCode()))
            session.loginRefusals.refused(login, answer);
        // A maintenance page, a 404, a 429, a 200 without token: the platform is not taking logins now, which
        // says nothing of the credentials. The next cycle tries again.
        const QString status = QString::number(answer.statusCode())
            + (answer.statusText().isEmpty() ? QString() : QLatin1Char(' ') + answer.statusText());
        // A substring test, since the type may carry parameters, as in "text/html; charset=utf-8".
        const bool page = answer.contentType().contains(QLatin1String("html"), Qt::CaseInsensitive);
        throw RequestError(QStringLiteral("auth/login respondeu %1 sem \"access_token\"%2: a plataforma não está "
                                          "atendendo o login agora (não é uma recusa da senha). O login é tentado de "
                                          "novo no próximo ciclo.")
                               .arg(status, page ? QStringLiteral(" (uma página HTML)") : QString()),
            RequestError::Delivery::Answered);
    }
    // Reached only with a token in hand, so an answer of 200 without one never counts as an
    // accepted login.
    session.loginRefusals.accepted();
    session.authenticator.setAccessToken(token);
}

void ensureToken(PlatformSession &session, const PlatformLogin &login, const RegionalSettings &regional)
{
    // Tests only that a token is held, not that the platform still takes it; replacing a stale one
    // needs a direct call to renewToken.
    if (!session.authenticator.hasToken())
        renewToken(session, login, regional);
}

} // namespace veltrano
