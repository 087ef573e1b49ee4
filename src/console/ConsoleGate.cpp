#include "console/ConsoleGate.h"

#include "app/log/PersistentLog.h"
#include "console/ConsoleCall.h"
#include "console/ConsolePage.h"
#include "console/ConsoleRequest.h"

#include <QDir>

#include <httplib.h>

namespace veltrano {

namespace {

using ConsolePage::escaped;
using ConsolePage::message;
using ConsolePage::preformatted;

const char sessionCookie[] = "veltrano_sessao";
const char loginCookie[] = "veltrano_entrada";

} // namespace

ConsoleGate::ConsoleGate(const QString &programFolder, bool https, PersistentLog &log)
    : m_programFolder(programFolder)
    , m_https(https)
    , m_log(log)
    , m_accounts(programFolder)
{
    m_clock.start();
}

QString ConsoleGate::cookieAttributes() const
{
    return QStringLiteral("; Path=/; HttpOnly; SameSite=Strict") + (m_https ? QStringLiteral("; Secure") : QString());
}

void ConsoleGate::setCookie(ConsoleCall &call, const char *name, const QString &value, bool expire) const
{
    call.response.set_header("Set-Cookie",
        QString(QLatin1String(name) + u'=' + value + cookieAttributes()
            + (expire ? QStringLiteral("; Max-Age=0") : QString()))
            .toStdString());
}

// The page that says how to make an account: the console does nothing else without one.
QString ConsoleGate::noAccountPage() const
{
    return ConsolePage::page(QStringLiteral("Console sem operadores"),
        QStringLiteral("<section><p>Ainda não há nenhuma conta de operador neste console. O administrador a cria "
                       "no servidor do programa, como o usuário que o executa, e a senha é lida da entrada "
                       "padrão:</p>")
            + preformatted(QStringLiteral("sudo -u veltrano veltrano --home %1 --console-user NOME")
                               .arg(QDir::toNativeSeparators(m_programFolder)))
            + QStringLiteral("<p>Depois, recarregue esta página e entre com o nome e a senha.</p></section>"));
}

QString ConsoleGate::loginPage(ConsoleCall &call, const QString &problem)
{
    QString token
        = ConsoleRequest::cookie(QByteArray::fromStdString(call.request.get_header_value("Cookie")), loginCookie);
    if (token.size() != 64) {
        token = ConsoleSessions::randomToken();
        setCookie(call, loginCookie, token);
    }
    return ConsolePage::page(QStringLiteral("Entrar"),
        (problem.isEmpty() ? QString() : message(problem, true))
            + QStringLiteral("<section><form method=\"post\" action=\"/entrar\">"
                             "<input type=\"hidden\" name=\"token\" value=\"%1\">"
                             "<label for=\"nome\">Operador</label><input type=\"text\" id=\"nome\" name=\"nome\" "
                             "autocomplete=\"username\" required>"
                             "<label for=\"senha\">Senha</label><input type=\"password\" id=\"senha\" name=\"senha\" "
                             "autocomplete=\"current-password\" required>"
                             "<p><button type=\"submit\" id=\"entrar\">Entrar</button></p></form></section>")
                  .arg(escaped(token)));
}

// The session of the request's cookie, if it is alive.
std::optional<ConsoleSession> ConsoleGate::sessionOf(const httplib::Request &request)
{
    const QString id
        = ConsoleRequest::cookie(QByteArray::fromStdString(request.get_header_value("Cookie")), sessionCookie);
    if (id.isEmpty())
        return std::nullopt;
    return m_sessions.use(id, now());
}

// A POST must come from a page of this console: a form body, no other site's origin, the token of the session
// (or, at the login, of the login form's cookie).
std::optional<QString> ConsoleGate::refusalOfPost(ConsoleCall &call, const QString &expectedToken) const
{
    const std::string type = call.request.get_header_value("Content-Type");
    if (type.rfind("application/x-www-form-urlencoded", 0) != 0)
        return QStringLiteral("O pedido não é um formulário do console.");
    if (call.request.has_header("Origin")) {
        const std::string origin = call.request.get_header_value("Origin");
        const std::string expected = (m_https ? "https://" : "http://") + call.request.get_header_value("Host");
        if (origin != expected)
            return QStringLiteral("O formulário veio de outro endereço (%1), e não de uma página deste console.")
                .arg(QString::fromStdString(origin));
    }
    if (!ConsoleSessions::sameToken(call.fields.value(QStringLiteral("token")), expectedToken))
        return QStringLiteral("O formulário não traz a marca desta sessão: ele não veio de uma página deste "
                              "console aberta agora. Abra a página de novo e repita.");
    return std::nullopt;
}

void ConsoleGate::guarded(
    const httplib::Request &request, httplib::Response &response, bool isPost, const Handler &handler)
{
    ConsoleCall call { request, response, QString::fromStdString(request.remote_addr), std::nullopt, {} };
    if (!m_accounts.any()) {
        call.send(isPost ? 403 : 200, noAccountPage());
        return;
    }
    call.session = sessionOf(request);
    // An account removed with --console-user --remove ends its sessions at their next request.
    if (call.session && !m_accounts.names().contains(call.session->operatorName)) {
        m_sessions.close(call.session->id);
        call.session.reset();
    }
    if (!call.session) {
        if (isPost)
            call.send(403,
                loginPage(call, QStringLiteral("A sessão terminou (30 minutos sem uso, ou a saída): entre de novo.")));
        else
            call.redirect(QStringLiteral("/entrar"));
        return;
    }
    if (isPost) {
        call.fields = ConsoleRequest::formFields(QByteArray::fromStdString(request.body));
        if (const std::optional<QString> refusal = refusalOfPost(call, call.session->formToken)) {
            call.record(m_log,
                QStringLiteral("teve um formulário recusado em %1: %2")
                    .arg(QString::fromStdString(request.path), *refusal),
                PersistentLog::Severity::Warning);
            call.send(403, call.page(QStringLiteral("Formulário recusado"), message(*refusal, true)));
            return;
        }
    }
    handler(call);
}

void ConsoleGate::showLogin(const httplib::Request &request, httplib::Response &response)
{
    ConsoleCall call { request, response, QString::fromStdString(request.remote_addr), std::nullopt, {} };
    if (!m_accounts.any())
        call.send(200, noAccountPage());
    else if (sessionOf(request))
        call.redirect(QStringLiteral("/"));
    else
        call.send(200, loginPage(call));
}

void ConsoleGate::login(const httplib::Request &request, httplib::Response &response)
{
    ConsoleCall call { request, response, QString::fromStdString(request.remote_addr), std::nullopt, {} };
    if (!m_accounts.any()) {
        call.send(403, noAccountPage());
        return;
    }
    call.fields = ConsoleRequest::formFields(QByteArray::fromStdString(request.body));
    const QString token
        = ConsoleRequest::cookie(QByteArray::fromStdString(request.get_header_value("Cookie")), loginCookie);
    if (const std::optional<QString> refusal = refusalOfPost(call, token)) {
        call.send(403, loginPage(call, *refusal));
        return;
    }
    const QString name = call.fields.value(QStringLiteral("nome")).trimmed();
    const QString password = call.fields.value(QStringLiteral("senha"));
    if (const qint64 wait = m_throttle.secondsToWait(call.address, name, now()); wait > 0) {
        call.send(429,
            loginPage(
                call, QStringLiteral("Muitas tentativas com senha errada: aguarde %1 s e tente de novo.").arg(wait)));
        return;
    }
    bool ok = false;
    try {
        ok = m_accounts.verify(name, password);
    } catch (const ConsoleAccounts::Error &e) {
        m_log.record(PersistentLog::Severity::Error, e.message());
        call.send(500, loginPage(call, e.message()));
        return;
    }
    if (!ok) {
        m_throttle.failed(call.address, name, now());
        m_log.record(PersistentLog::Severity::Warning,
            QStringLiteral("Console: entrada recusada para \"%1\" (%2): nome ou senha errados")
                .arg(name, call.address));
        call.send(403, loginPage(call, QStringLiteral("Nome ou senha errados.")));
        return;
    }
    m_throttle.succeeded(call.address, name);
    call.session = m_sessions.open(name, call.address, now());
    setCookie(call, sessionCookie, call.session->id);
    call.record(m_log, QStringLiteral("entrou no console"));
    call.redirect(QStringLiteral("/"));
}

void ConsoleGate::logout(ConsoleCall &call)
{
    call.record(m_log, QStringLiteral("saiu do console"));
    m_sessions.close(call.session->id);
    setCookie(call, sessionCookie, QString(), true);
    call.redirect(QStringLiteral("/entrar"));
}

} // namespace veltrano
