#include "console/ConsoleServer.h"

#include "app/commands/InDoubtCommand.h"
#include "app/folder/HomeFolder.h"
#include "app/log/PersistentLog.h"
#include "app/settings/AgentSetup.h"
#include "app/status/LastCycle.h"
#include "app/status/PendingWork.h"
#include "app/status/SetupCheck.h"
#include "backoffice/BackofficeConnection.h"
#include "console/ConsoleAccounts.h"
#include "console/ConsoleControl.h"
#include "console/ConsolePage.h"
#include "console/ConsoleRequest.h"
#include "console/ConsoleSessions.h"
#include "console/EngineFeed.h"
#include "console/LoginThrottle.h"
#include "console/OperatorAlerts.h"
#include "console/SentAdditions.h"
#include "export/AdditionDoubts.h"
#include "export/AdditionsInFlight.h"
#include "export/DuplicateAlarms.h"
#include "feedback/OperationsViewer.h"
#include "text/Failure.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <httplib.h>

#include <chrono>
#include <thread>

namespace veltrano {

namespace {

using ConsolePage::escaped;

const char sessionCookie[] = "veltrano_sessao";
const char loginCookie[] = "veltrano_entrada";
constexpr qsizetype maxJsonViewOnPage = 256 * 1024;
constexpr qint64 logTailBytes = 64 * 1024;

QString dateTimeText(const QDateTime &time)
{
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QStringLiteral("—");
}

QString message(const QString &text, bool error = false)
{
    return QStringLiteral("<div class=\"message%1\" role=\"status\">%2</div>")
        .arg(error ? QStringLiteral(" error") : QString(), escaped(text).replace(u'\n', QStringLiteral("<br>")));
}

QString preformatted(const QString &text)
{
    return QStringLiteral("<pre>") + escaped(text) + QStringLiteral("</pre>");
}

// The last bytes of the persistent log, from the start of a line.
QString logTail(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(o registro %1 não pôde ser lido: %2)").arg(path, file.errorString());
    const qint64 size = file.size();
    if (size > logTailBytes)
        file.seek(size - logTailBytes);
    QByteArray bytes = file.readAll();
    if (size > logTailBytes) {
        const qsizetype newline = bytes.indexOf('\n');
        bytes = newline < 0 ? QByteArray() : bytes.sliced(newline + 1);
    }
    return QString::fromUtf8(bytes);
}

} // namespace

struct ConsoleServer::Private {
    Setup setup;
    ConsoleControl &control;
    EngineFeed &feed;
    OperatorAlerts &alerts;
    PersistentLog &log;
    ConsoleAccounts accounts;
    ConsoleSessions sessions;
    LoginThrottle throttle;
    QElapsedTimer clock;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    std::once_flag stopped;

    Private(Setup s, ConsoleControl &c, EngineFeed &f, OperatorAlerts &a, PersistentLog &l)
        : setup(std::move(s))
        , control(c)
        , feed(f)
        , alerts(a)
        , log(l)
        , accounts(setup.programFolder)
    {
        clock.start();
    }

    qint64 now() const { return clock.elapsed(); }

    struct Call {
        const httplib::Request &request;
        httplib::Response &response;
        QString address;
        std::optional<ConsoleSession> session;
        QHash<QString, QString> fields;
    };

    void record(
        const Call &call, const QString &action, PersistentLog::Severity severity = PersistentLog::Severity::Info)
    {
        log.record(severity,
            QStringLiteral("Console: o operador %1 (%2) %3")
                .arg(call.session ? call.session->operatorName : QStringLiteral("?"), call.address, action));
    }

    void send(Call &call, int status, const QString &html) const
    {
        call.response.status = status;
        call.response.set_content(html.toStdString(), "text/html; charset=utf-8");
    }

    void redirect(Call &call, const QString &path) const
    {
        call.response.status = 303;
        call.response.set_header("Location", path.toStdString());
    }

    QString cookieAttributes() const
    {
        return QStringLiteral("; Path=/; HttpOnly; SameSite=Strict")
            + (setup.address.https() ? QStringLiteral("; Secure") : QString());
    }

    void setCookie(Call &call, const char *name, const QString &value, bool expire = false) const
    {
        call.response.set_header("Set-Cookie",
            QString(QLatin1String(name) + u'=' + value + cookieAttributes()
                + (expire ? QStringLiteral("; Max-Age=0") : QString()))
                .toStdString());
    }

    QString page(const Call &call, const QString &title, const QString &body) const
    {
        return ConsolePage::page(title, body, call.session ? call.session->operatorName : QString(),
            call.session ? call.session->formToken : QString());
    }

    // The page that says how to make an account: the console does nothing else without one.
    QString noAccountPage() const
    {
        return ConsolePage::page(QStringLiteral("Console sem operadores"),
            QStringLiteral("<section><p>Ainda não há nenhuma conta de operador neste console. O administrador a cria "
                           "no servidor do programa, como o usuário que o executa, e a senha é lida da entrada "
                           "padrão:</p>")
                + preformatted(QStringLiteral("sudo -u veltrano veltrano --home %1 --console-user NOME")
                                   .arg(QDir::toNativeSeparators(setup.programFolder)))
                + QStringLiteral("<p>Depois, recarregue esta página e entre com o nome e a senha.</p></section>"));
    }

    QString loginPage(Call &call, const QString &problem = QString())
    {
        QString token
            = ConsoleRequest::cookie(QByteArray::fromStdString(call.request.get_header_value("Cookie")), loginCookie);
        if (token.size() != 64) {
            token = ConsoleSessions::randomToken();
            setCookie(call, loginCookie, token);
        }
        return ConsolePage::page(QStringLiteral("Entrar"),
            (problem.isEmpty() ? QString() : message(problem, true))
                + QStringLiteral(
                    "<section><form method=\"post\" action=\"/entrar\">"
                    "<input type=\"hidden\" name=\"token\" value=\"%1\">"
                    "<label for=\"nome\">Operador</label><input type=\"text\" id=\"nome\" name=\"nome\" "
                    "autocomplete=\"username\" required>"
                    "<label for=\"senha\">Senha</label><input type=\"password\" id=\"senha\" name=\"senha\" "
                    "autocomplete=\"current-password\" required>"
                    "<p><button type=\"submit\" id=\"entrar\">Entrar</button></p></form></section>")
                      .arg(escaped(token)));
    }

    // The session of the request's cookie, if it is alive.
    std::optional<ConsoleSession> sessionOf(const httplib::Request &request)
    {
        const QString id
            = ConsoleRequest::cookie(QByteArray::fromStdString(request.get_header_value("Cookie")), sessionCookie);
        if (id.isEmpty())
            return std::nullopt;
        return sessions.use(id, now());
    }

    // A POST must come from a page of this console: a form body, no other site's origin, the token of the session
    // (or, at the login, of the login form's cookie).
    std::optional<QString> refusalOfPost(Call &call, const QString &expectedToken) const
    {
        const std::string type = call.request.get_header_value("Content-Type");
        if (type.rfind("application/x-www-form-urlencoded", 0) != 0)
            return QStringLiteral("O pedido não é um formulário do console.");
        if (call.request.has_header("Origin")) {
            const std::string origin = call.request.get_header_value("Origin");
            const std::string expected
                = (setup.address.https() ? "https://" : "http://") + call.request.get_header_value("Host");
            if (origin != expected)
                return QStringLiteral("O formulário veio de outro endereço (%1), e não de uma página deste console.")
                    .arg(QString::fromStdString(origin));
        }
        if (!ConsoleSessions::sameToken(call.fields.value(QStringLiteral("token")), expectedToken))
            return QStringLiteral("O formulário não traz a marca desta sessão: ele não veio de uma página deste "
                                  "console aberta agora. Abra a página de novo e repita.");
        return std::nullopt;
    }

    // Handles a page or a form of an operator who is logged in.
    void guarded(const httplib::Request &request, httplib::Response &response, bool isPost,
        const std::function<void(Call &)> &handler)
    {
        Call call { request, response, QString::fromStdString(request.remote_addr), std::nullopt, {} };
        if (!accounts.any()) {
            send(call, isPost ? 403 : 200, noAccountPage());
            return;
        }
        call.session = sessionOf(request);
        // An account removed with --console-user --remove ends its sessions at their next request.
        if (call.session && !accounts.names().contains(call.session->operatorName)) {
            sessions.close(call.session->id);
            call.session.reset();
        }
        if (!call.session) {
            if (isPost)
                send(call, 403,
                    loginPage(
                        call, QStringLiteral("A sessão terminou (30 minutos sem uso, ou a saída): entre de novo.")));
            else
                redirect(call, QStringLiteral("/entrar"));
            return;
        }
        if (isPost) {
            call.fields = ConsoleRequest::formFields(QByteArray::fromStdString(request.body));
            if (const std::optional<QString> refusal = refusalOfPost(call, call.session->formToken)) {
                record(call,
                    QStringLiteral("teve um formulário recusado em %1: %2")
                        .arg(QString::fromStdString(request.path), *refusal),
                    PersistentLog::Severity::Warning);
                send(call, 403, page(call, QStringLiteral("Formulário recusado"), message(*refusal, true)));
                return;
            }
        }
        handler(call);
    }

    void login(const httplib::Request &request, httplib::Response &response)
    {
        Call call { request, response, QString::fromStdString(request.remote_addr), std::nullopt, {} };
        if (!accounts.any()) {
            send(call, 403, noAccountPage());
            return;
        }
        call.fields = ConsoleRequest::formFields(QByteArray::fromStdString(request.body));
        const QString token
            = ConsoleRequest::cookie(QByteArray::fromStdString(request.get_header_value("Cookie")), loginCookie);
        if (const std::optional<QString> refusal = refusalOfPost(call, token)) {
            send(call, 403, loginPage(call, *refusal));
            return;
        }
        const QString name = call.fields.value(QStringLiteral("nome")).trimmed();
        const QString password = call.fields.value(QStringLiteral("senha"));
        if (const qint64 wait = throttle.secondsToWait(call.address, name, now()); wait > 0) {
            send(call, 429,
                loginPage(call,
                    QStringLiteral("Muitas tentativas com senha errada: aguarde %1 s e tente de novo.").arg(wait)));
            return;
        }
        bool ok = false;
        try {
            ok = accounts.verify(name, password);
        } catch (const ConsoleAccounts::Error &e) {
            log.record(PersistentLog::Severity::Error, e.message());
            send(call, 500, loginPage(call, e.message()));
            return;
        }
        if (!ok) {
            throttle.failed(call.address, name, now());
            log.record(PersistentLog::Severity::Warning,
                QStringLiteral("Console: entrada recusada para \"%1\" (%2): nome ou senha errados")
                    .arg(name, call.address));
            send(call, 403, loginPage(call, QStringLiteral("Nome ou senha errados.")));
            return;
        }
        throttle.succeeded(call.address, name);
        call.session = sessions.open(name, call.address, now());
        setCookie(call, sessionCookie, call.session->id);
        record(call, QStringLiteral("entrou no console"));
        redirect(call, QStringLiteral("/"));
    }

    // ---- pages ----

    QString engineStateHtml(const ConsoleControl::EngineState &state, const Call &call) const
    {
        QString html = QStringLiteral("<dl>");
        html += QStringLiteral("<dt>Processamento automático</dt><dd><span class=\"%1\" id=\"automatico\">%2</span> ")
                    .arg(state.automatic ? QStringLiteral("on") : QStringLiteral("off"),
                        state.automatic ? QStringLiteral("ligado") : QStringLiteral("desligado"))
            + ConsolePage::postForm(QStringLiteral("/automatico"), call.session->formToken,
                state.automatic ? QStringLiteral("Desligar") : QStringLiteral("Ligar"),
                { QStringLiteral("ligar"), state.automatic ? QStringLiteral("0") : QStringLiteral("1") }, QString(),
                QStringLiteral("secondary"))
            + QStringLiteral("</dd>");
        html += QStringLiteral("<dt>Em andamento</dt><dd id=\"emAndamento\">%1</dd>")
                    .arg(state.runningJob.isEmpty() ? QStringLiteral("nenhum processo") : escaped(state.runningJob));
        html += QStringLiteral("<dt>Próximo ciclo automático</dt><dd>%1</dd>")
                    .arg(state.automatic && state.nextCycle.isValid() ? dateTimeText(state.nextCycle)
                                                                      : QStringLiteral("nenhum"));
        if (!state.lastJob.isEmpty())
            html += QStringLiteral("<dt>Último processo</dt><dd id=\"ultimoProcesso\">%1, %2: %3</dd>")
                        .arg(escaped(state.lastJob), dateTimeText(state.lastEnded), escaped(state.lastOutcome));
        return html + QStringLiteral("</dl>");
    }

    void statePage(Call &call, const QString &extra = QString())
    {
        QString body = extra;
        body += QStringLiteral("<section><h2>Agora</h2>") + engineStateHtml(control.engineState(), call)
            + QStringLiteral("</section>");

        body += QStringLiteral("<section><h2>Último ciclo</h2>");
        try {
            if (const std::optional<LastCycle> last = LastCycle::read(setup.programFolder)) {
                body += QStringLiteral(
                    "<dl><dt>Quando</dt><dd>%1</dd><dt>Como terminou</dt><dd id=\"ultimoCiclo\">%2</dd>"
                    "<dt>Aditivos enviados</dt><dd>%3</dd><dt>Aditivos em dúvida</dt><dd>%4</dd>"
                    "<dt>Logins recusados seguidos</dt><dd>%5%6</dd></dl>")
                            .arg(dateTimeText(last->endedAt), escaped(last->description()))
                            .arg(last->additionsExported)
                            .arg(last->additionsInDoubt)
                            .arg(last->loginRefusals)
                            .arg(last->nextLogin.isValid() ? QStringLiteral(" (próximo login automático: %1)")
                                                                 .arg(dateTimeText(last->nextLogin))
                                                           : QString());
            } else {
                body += QStringLiteral("<p>Nenhum ciclo terminou ainda nesta pasta.</p>");
            }
        } catch (const std::exception &e) {
            body += message(messageOf(e), true);
        }
        body += QStringLiteral("</section>");

        body += QStringLiteral("<section><h2>Pendências no banco de dados</h2>");
        try {
            const AgentSetup agentSetup = AgentSetup::load(setup.programFolder);
            BackofficeConnection connection(agentSetup.database);
            const PendingWork pending = PendingWork::count(connection);
            body += QStringLiteral("<dl><dt>Aditivos a enviar</dt><dd id=\"pendentes\">%1</dd>"
                                   "<dt>Operações com aditivo a informar</dt><dd>%2</dd>"
                                   "<dt>Operações a confirmar</dt><dd>%3</dd></dl>")
                        .arg(pending.additions)
                        .arg(pending.operationsWithAdditions)
                        .arg(pending.operationsToAcknowledge);
        } catch (const std::exception &e) {
            body += message(
                QStringLiteral("O banco de dados não respondeu: ") + log.scrubber().scrub(messageOf(e)), true);
        }
        body += QStringLiteral("</section>");

        const QDate costNotice = control.lastDatabaseCostNotice();
        body += QStringLiteral("<section><h2>Custo dos ciclos no banco de dados</h2><p>%1</p></section>")
                    .arg(costNotice.isValid()
                            ? QStringLiteral(
                                "Último aviso em %1: os ciclos ocupam o banco de dados por mais de 1 s; veja "
                                "o aviso e os índices sugeridos em <a href=\"/registros\">Registros</a>.")
                                  .arg(costNotice.toString(QStringLiteral("dd/MM/yyyy")))
                            : QStringLiteral("Nenhum aviso: os ciclos não ocuparam o banco de dados além do limite."));

        body += QStringLiteral("<section><h2>Verificação da instalação</h2><p>Experimenta o que um ciclo precisa "
                               "(configurações, banco de dados, login na plataforma, pastas) sem mudar nada, como "
                               "veltrano --check.</p>")
            + ConsolePage::postForm(
                QStringLiteral("/verificar"), call.session->formToken, QStringLiteral("Verificar agora"))
            + QStringLiteral("</section>");
        send(call, 200, page(call, QStringLiteral("Estado"), body));
    }

    void check(Call &call)
    {
        record(call, QStringLiteral("pediu a verificação da instalação (--check)"));
        QString output;
        QTextStream out(&output);
        HomeFolder home;
        home.path = setup.programFolder;
        const int status = SetupCheck::run(home, out);
        out.flush();
        statePage(call,
            QStringLiteral("<section><h2>Verificação: %1</h2>")
                    .arg(status == 0 ? QStringLiteral("tudo certo") : QStringLiteral("há etapas com falha"))
                + preformatted(output) + QStringLiteral("</section>"));
    }

    void setAutomatic(Call &call)
    {
        const bool on = call.fields.value(QStringLiteral("ligar")) == QLatin1String("1");
        control.setAutomatic(on);
        record(call,
            on ? QStringLiteral("ligou o processamento automático")
               : QStringLiteral("desligou o processamento automático"));
        redirect(call, QStringLiteral("/"));
    }

    void doubtsPage(Call &call, const QString &extra = QString())
    {
        QString body = extra;
        body += QStringLiteral("<p>O documento destes aditivos foi enviado e a resposta da plataforma não chegou: ela "
                               "pode já tê-los. Eles não são enviados de novo até que você confira na plataforma e "
                               "responda.</p>");
        QString problem;
        QList<AdditionInDoubt> doubts = additionsInDoubt(setup.programFolder, &problem);
        doubts.removeIf([](const AdditionInDoubt &d) { return d.beingSent; });
        if (!problem.isEmpty())
            body += message(problem, true);
        if (doubts.isEmpty())
            body += QStringLiteral("<section id=\"semDuvidas\"><p>Nenhum aditivo em dúvida.</p></section>");
        for (const AdditionInDoubt &d : doubts)
            body += doubtSection(call, d);
        body += duplicatesHtml(call);
        send(call, 200, page(call, QStringLiteral("Aditivos em dúvida"), body));
    }

    QString doubtSection(const Call &call, const AdditionInDoubt &d) const
    {
        const QString key = d.key.text();
        QString html
            = QStringLiteral("<section class=\"duvida\" id=\"aditivo-%1\"><h2>Aditivo %2 (borderô %3)</h2><dl>")
                  .arg(QString(key).replace(u'/', u'-'))
                  .arg(d.key.addition)
                  .arg(d.key.bordero);
        html += QStringLiteral("<dt>Chave</dt><dd>%1</dd><dt>Cedente</dt><dd>%2 %3</dd>")
                    .arg(escaped(key))
                    .arg(d.key.merchant)
                    .arg(d.record ? escaped(d.record->merchantName) : QString());
        if (d.record) {
            const InFlightAddition &r = *d.record;
            html += QStringLiteral("<dt>Enviado em</dt><dd>%1</dd><dt>Estado</dt><dd class=\"estado\">%2</dd>")
                        .arg(dateTimeText(r.sentAt), escaped(inFlightStateText(r.state)));
            if (!r.reason.isEmpty())
                html += QStringLiteral("<dt>Motivo</dt><dd>%1</dd>").arg(escaped(r.reason));
            if (!r.identifier.isEmpty())
                html += QStringLiteral("<dt>UUID</dt><dd>%1</dd>").arg(escaped(r.identifier));
        } else {
            html += QStringLiteral("<dt>Estado</dt><dd class=\"estado\">em dúvida</dd><dt>Motivo</dt><dd>marcado no "
                                   "banco de dados como enviado sem resposta, por uma instalação que não é esta</dd>");
        }
        html += QStringLiteral("</dl>");
        const QString digest = d.record ? d.record->documentDigest : QString();
        const QString document = digest.isEmpty() ? QString() : feed.documentWithDigest(digest);
        if (!document.isEmpty())
            html += QStringLiteral("<details><summary>Documento enviado (%1 caracteres)</summary>").arg(document.size())
                + preformatted(document) + QStringLiteral("</details>");
        else
            html += QStringLiteral("<p>O documento enviado não está guardado nesta execução do programa%1.</p>")
                        .arg(digest.isEmpty()
                                ? QString()
                                : QStringLiteral(" (o registro guarda o seu resumo SHA-256: %1)").arg(digest));
        html += ConsolePage::postForm(QStringLiteral("/duvidas/liberar"), call.session->formToken,
            QStringLiteral("Não está na plataforma: enviar de novo"), { QStringLiteral("chave"), key }, QString(),
            QStringLiteral("danger"));
        html += ConsolePage::postForm(QStringLiteral("/duvidas/na-plataforma"), call.session->formToken,
            QStringLiteral("Já está na plataforma"), { QStringLiteral("chave"), key },
            QStringLiteral("<label>UUID na plataforma (deixe vazio se não o souber) <input type=\"text\" "
                           "name=\"uuid\" size=\"38\" maxlength=\"64\"></label>"));
        return html + QStringLiteral("</section>");
    }

    // The proofs that the platform took an addition twice, until the operator acknowledges each.
    QString duplicatesHtml(const Call &call) const
    {
        QString html = QStringLiteral("<h2>Alarmes de duplicidade</h2>");
        QList<DuplicateAlarm> alarms;
        try {
            alarms = duplicateAlarms(setup.programFolder);
        } catch (const std::exception &e) {
            return html + message(messageOf(e), true);
        }
        if (alarms.isEmpty())
            return html
                + QStringLiteral("<p id=\"semDuplicados\">Nenhum aditivo recebido duas vezes pela plataforma.</p>");
        for (const DuplicateAlarm &a : alarms) {
            html += QStringLiteral("<section class=\"duplicado\">")
                + message(QStringLiteral("%1: o aditivo %2 foi recebido duas vezes pela plataforma; o banco de dados "
                                         "tem o UUID %3 e o registro de envio, o UUID %4. Peça à plataforma que remova "
                                         "um deles.")
                              .arg(dateTimeText(a.foundAt), a.key.text(), a.databaseIdentifier, a.recordIdentifier),
                    true)
                + ConsolePage::postForm(QStringLiteral("/duvidas/ciencia"), call.session->formToken,
                    QStringLiteral("Ciência: a plataforma já removeu um deles"),
                    { QStringLiteral("chave"), a.key.text() })
                + QStringLiteral("</section>");
        }
        return html;
    }

    void acknowledge(Call &call)
    {
        const QString key = call.fields.value(QStringLiteral("chave"));
        QString outText;
        QString errText;
        QTextStream out(&outText);
        QTextStream err(&errText);
        const int status = InDoubtCommand::acknowledge(setup.programFolder, key, out, err);
        out.flush();
        err.flush();
        if (status == 0)
            record(call, QStringLiteral("registrou a ciência do aditivo %1: %2").arg(key, outText.trimmed()));
        else
            record(call, QStringLiteral("não pôde registrar a ciência do aditivo %1: %2").arg(key, errText.trimmed()),
                PersistentLog::Severity::Warning);
        doubtsPage(call, message(status == 0 ? outText.trimmed() : errText.trimmed(), status != 0));
    }

    void release(Call &call)
    {
        const QString key = call.fields.value(QStringLiteral("chave"));
        if (call.fields.value(QStringLiteral("confirmado")) != QLatin1String("1")) {
            const QString body
                = QStringLiteral("<section><p>Enviar de novo o aditivo %1 quer dizer: você conferiu na "
                                 "plataforma que ela <strong>não</strong> tem este aditivo. O próximo ciclo "
                                 "envia o documento outra vez, como a qualquer aditivo pendente. Se a "
                                 "plataforma já o tiver, ele fica lá em dobro.</p>")
                      .arg(escaped(key))
                + ConsolePage::postForm(QStringLiteral("/duvidas/liberar"), call.session->formToken,
                    QStringLiteral("Sim, enviar de novo"),
                    { QStringLiteral("chave"), key, QStringLiteral("confirmado"), QStringLiteral("1") }, QString(),
                    QStringLiteral("danger"))
                + QStringLiteral("<a href=\"/duvidas\">Não, voltar</a></section>");
            send(call, 200, page(call, QStringLiteral("Confirmar o novo envio"), body));
            return;
        }
        QString outText;
        QString errText;
        QTextStream out(&outText);
        QTextStream err(&errText);
        const int status = InDoubtCommand::release(setup.programFolder, key, out, err);
        out.flush();
        err.flush();
        if (status == 0)
            record(call, QStringLiteral("liberou o aditivo %1 para novo envio: %2").arg(key, outText.trimmed()));
        else
            record(call, QStringLiteral("não pôde liberar o aditivo %1: %2").arg(key, errText.trimmed()),
                PersistentLog::Severity::Warning);
        doubtsPage(call, message(status == 0 ? outText.trimmed() : errText.trimmed(), status != 0));
    }

    void onPlatform(Call &call)
    {
        const QString key = call.fields.value(QStringLiteral("chave"));
        const QString identifier = call.fields.value(QStringLiteral("uuid")).trimmed();
        QString outText;
        QString errText;
        QTextStream out(&outText);
        QTextStream err(&errText);
        const int status = InDoubtCommand::markOnPlatform(setup.programFolder, key, identifier, out, err);
        out.flush();
        err.flush();
        if (status == 0)
            record(call,
                QStringLiteral("respondeu que o aditivo %1 já está na plataforma: %2").arg(key, outText.trimmed()));
        else
            record(call,
                QStringLiteral("não pôde marcar o aditivo %1 como na plataforma: %2").arg(key, errText.trimmed()),
                PersistentLog::Severity::Warning);
        doubtsPage(call, message(status == 0 ? outText.trimmed() : errText.trimmed(), status != 0));
    }

    void sentPage(Call &call)
    {
        const QString search = QString::fromStdString(call.request.get_param_value("q")).trimmed();
        bool daysOk = false;
        int days = QString::fromStdString(call.request.get_param_value("dias")).toInt(&daysOk);
        if (!daysOk || days < 1 || days > 366)
            days = 7;
        QString body = QStringLiteral("<section><form method=\"get\" action=\"/enviados\">"
                                      "<label for=\"q\">Borderô, aditivo ou cedente</label>"
                                      "<input type=\"search\" id=\"q\" name=\"q\" value=\"%1\"> "
                                      "<label for=\"dias\">Dos últimos dias</label>"
                                      "<input type=\"text\" id=\"dias\" name=\"dias\" value=\"%2\" size=\"4\"> "
                                      "<button type=\"submit\">Procurar</button></form></section>")
                           .arg(escaped(search))
                           .arg(days);
        const SentAdditions sent = SentAdditions::find(
            setup.programFolder, log.options().filePath, QDateTime::currentDateTime().addDays(-days), search);
        body += QStringLiteral("<h2>Arquivos de aditivos aceitos (%1)</h2>").arg(sent.archiveFiles.size());
        body += QStringLiteral(
            "<div class=\"scroll\"><table id=\"enviados\"><tr><th>Quando</th><th>Arquivo</th><th>Conteúdo</th></tr>");
        for (const SentAdditions::ArchiveFile &file : sent.archiveFiles)
            body += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                        .arg(dateTimeText(file.writtenAt), escaped(file.name), escaped(file.firstLine));
        body += QStringLiteral("</table></div>");
        if (sent.truncated)
            body += QStringLiteral("<p>Mostrados os %1 mais recentes; restrinja a procura para ver os outros.</p>")
                        .arg(SentAdditions::maxShown);
        body += QStringLiteral("<h2>No registro de eventos</h2>");
        body += sent.logLines.isEmpty() ? QStringLiteral("<p>Nada no trecho recente do registro.</p>")
                                        : preformatted(sent.logLines.join(u'\n'));
        send(call, 200, page(call, QStringLiteral("Aditivos enviados"), body));
    }

    QString serviceLogText(qsizetype cycles) const
    {
        const QList<EngineFeed::Entry> entries = feed.entries();
        qsizetype start = entries.size();
        qsizetype seen = 0;
        while (start > 0 && seen < cycles) {
            --start;
            if (entries[start].cycleStart)
                ++seen;
        }
        QStringList lines;
        for (qsizetype i = start; i < entries.size(); ++i) {
            if (entries[i].cycleStart)
                lines << QStringLiteral("=== %1 ===").arg(dateTimeText(entries[i].at));
            else
                lines << entries[i].text;
        }
        return lines.join(u'\n');
    }

    void logsPage(Call &call)
    {
        QString body = QStringLiteral("<p>Esta página se atualiza a cada 10 segundos.</p>");
        body += QStringLiteral("<h2>Serviços (os últimos ciclos)</h2>");
        const QString service = serviceLogText(5);
        body += service.isEmpty()
            ? QStringLiteral("<p>Nenhum processo desde que o programa começou.</p>")
            : QStringLiteral("<pre id=\"servicos\">") + escaped(service) + QStringLiteral("</pre>");
        body += QStringLiteral("<h2>Registro de eventos (%1, o final)</h2>")
                    .arg(escaped(QDir::toNativeSeparators(log.options().filePath)));
        body += QStringLiteral("<pre id=\"registro\">") + escaped(logTail(log.options().filePath))
            + QStringLiteral("</pre>");
        QString html = page(call, QStringLiteral("Registros"), body);
        html.replace(QStringLiteral("<meta charset=\"utf-8\">"),
            QStringLiteral("<meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"10\">"));
        send(call, 200, html);
    }

    void jobsPage(Call &call, const QString &extra = QString())
    {
        const ConsoleControl::EngineState state = control.engineState();
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        QString body = extra;
        body += QStringLiteral("<section><h2>Agora</h2>") + engineStateHtml(state, call)
            + QStringLiteral("<p>Um processo de cada vez: enquanto um roda, os outros são recusados.</p></section>");
        body += QStringLiteral("<section><h2>Atualizar Aditivos</h2><p>Um ciclo manual: envia os aditivos pendentes "
                               "(sem a atualização das operações).</p>")
            + ConsolePage::postForm(QStringLiteral("/trabalhos"), call.session->formToken,
                QStringLiteral("Atualizar Aditivos"), { QStringLiteral("trabalho"), QStringLiteral("ciclo") },
                QStringLiteral(
                    "<label for=\"data\">Data Aditivos</label><input type=\"date\" id=\"data\" name=\"data\" "
                    "value=\"%1\"><label><input type=\"checkbox\" name=\"abertos\" value=\"1\"> Títulos "
                    "abertos antes da data</label> ")
                    .arg(today))
            + QStringLiteral("</section>");
        body += QStringLiteral("<section><h2>Cedentes e sacados</h2>")
            + ConsolePage::postForm(QStringLiteral("/trabalhos"), call.session->formToken,
                QStringLiteral("Atualizar Cedente"), { QStringLiteral("trabalho"), QStringLiteral("cedentes") })
            + ConsolePage::postForm(QStringLiteral("/trabalhos"), call.session->formToken,
                QStringLiteral("Atualizar Sacados"), { QStringLiteral("trabalho"), QStringLiteral("sacados") })
            + QStringLiteral("</section>");
        body += QStringLiteral("<section><h2>Operações</h2><p>A lista de operações da plataforma, como ela a envia. "
                               "Só com o processamento automático desligado.</p>")
            + ConsolePage::postForm(QStringLiteral("/trabalhos"), call.session->formToken, QStringLiteral("Operações"),
                { QStringLiteral("trabalho"), QStringLiteral("operacoes") },
                QStringLiteral("<label for=\"cpf\">Cpf  do Cedente</label><input type=\"text\" id=\"cpf\" name=\"cpf\" "
                               "value=\"%1\"> ")
                    .arg(escaped(setup.merchantDocumentPreset)))
            + QStringLiteral("</section>");
        const QString service = serviceLogText(1);
        body += QStringLiteral("<h2>Serviços</h2>")
            + (service.isEmpty()
                    ? QStringLiteral("<p>Nenhum processo ainda.</p>")
                    : QStringLiteral("<pre id=\"servicos\">") + escaped(service) + QStringLiteral("</pre>"));
        const QString json = feed.jsonView();
        body += QStringLiteral("<h2>Código Json</h2>")
            + (json.isEmpty() ? QStringLiteral("<p>Vazio.</p>")
                              : QStringLiteral("<pre id=\"json\">")
                        + escaped(shownJsonView(json, maxJsonViewOnPage, QStringLiteral("nesta página")))
                        + QStringLiteral("</pre>"));
        send(call, 200, page(call, QStringLiteral("Processos Manual"), body));
    }

    void startJob(Call &call)
    {
        const QString job = call.fields.value(QStringLiteral("trabalho"));
        QString refusal;
        bool started = false;
        QString name;
        if (job == QLatin1String("ciclo")) {
            std::optional<QDate> before;
            if (call.fields.value(QStringLiteral("abertos")) == QLatin1String("1")) {
                const QDate date = QDate::fromString(call.fields.value(QStringLiteral("data")), Qt::ISODate);
                if (!date.isValid()) {
                    jobsPage(
                        call, message(QStringLiteral("Indique a data de \"Títulos abertos antes da data\"."), true));
                    return;
                }
                before = date;
            }
            name = before ? QStringLiteral("Atualizar Aditivos, títulos abertos antes de %1")
                                .arg(before->toString(QStringLiteral("dd/MM/yyyy")))
                          : QStringLiteral("Atualizar Aditivos");
            started = control.startJob(ConsoleJob::ManualCycle, before, &refusal);
        } else if (job == QLatin1String("cedentes")) {
            name = QStringLiteral("Atualizar Cedente");
            started = control.startJob(ConsoleJob::Merchants, std::nullopt, &refusal);
        } else if (job == QLatin1String("sacados")) {
            name = QStringLiteral("Atualizar Sacados");
            started = control.startJob(ConsoleJob::Buyers, std::nullopt, &refusal);
        } else if (job == QLatin1String("operacoes")) {
            name = QStringLiteral("Operações");
            if (const std::optional<QString> guard
                = operationsViewerRefusal(control.engineState().automatic, call.fields.value(QStringLiteral("cpf")))) {
                jobsPage(call, message(*guard, true));
                return;
            }
            started = control.startJob(ConsoleJob::Operations, std::nullopt, &refusal);
        } else {
            jobsPage(call, message(QStringLiteral("Processo desconhecido."), true));
            return;
        }
        if (!started) {
            record(call, QStringLiteral("pediu %1, recusado: %2").arg(name, refusal), PersistentLog::Severity::Warning);
            jobsPage(call, message(refusal, true));
            return;
        }
        record(call, QStringLiteral("iniciou %1").arg(name));
        jobsPage(call, message(QStringLiteral("%1 iniciado.").arg(name)));
    }

    void logout(Call &call)
    {
        record(call, QStringLiteral("saiu do console"));
        sessions.close(call.session->id);
        setCookie(call, sessionCookie, QString(), true);
        redirect(call, QStringLiteral("/entrar"));
    }

    void routes()
    {
        httplib::Server &s = *server;
        s.set_payload_max_length(maxBodyBytes);
        s.set_read_timeout(10, 0);
        s.set_write_timeout(10, 0);
        s.set_keep_alive_max_count(100);
        s.new_task_queue = [] { return new httplib::ThreadPool(4); };
        s.set_pre_routing_handler([](const httplib::Request &request, httplib::Response &response) {
            response.set_header("Content-Security-Policy",
                "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; "
                "base-uri 'none'");
            response.set_header("X-Content-Type-Options", "nosniff");
            response.set_header(
                "Referrer-Policy", "same-origin"); // "no-referrer" would make the Origin of a form "null"
            response.set_header("Cache-Control", "no-store");
            if (request.headers.size() > maxHeaders) {
                response.status = 431;
                response.set_content("Cabeçalhos demais.", "text/plain; charset=utf-8");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        const auto get = [this, &s](const char *path, void (Private::*handler)(Call &)) {
            s.Get(path, [this, handler](const httplib::Request &request, httplib::Response &response) {
                guarded(request, response, false, [this, handler](Call &call) { (this->*handler)(call); });
            });
        };
        const auto post = [this, &s](const char *path, void (Private::*handler)(Call &)) {
            s.Post(path, [this, handler](const httplib::Request &request, httplib::Response &response) {
                guarded(request, response, true, [this, handler](Call &call) { (this->*handler)(call); });
            });
        };
        s.Get("/estilo.css", [](const httplib::Request &, httplib::Response &response) {
            response.set_content(ConsolePage::styleSheet(), "text/css; charset=utf-8");
        });
        s.Get("/entrar", [this](const httplib::Request &request, httplib::Response &response) {
            Call call { request, response, QString::fromStdString(request.remote_addr), std::nullopt, {} };
            if (!accounts.any())
                send(call, 200, noAccountPage());
            else if (sessionOf(request))
                redirect(call, QStringLiteral("/"));
            else
                send(call, 200, loginPage(call));
        });
        s.Post("/entrar",
            [this](const httplib::Request &request, httplib::Response &response) { login(request, response); });
        get("/", &Private::statePage0);
        get("/duvidas", &Private::doubtsPage0);
        get("/enviados", &Private::sentPage);
        get("/registros", &Private::logsPage);
        get("/trabalhos", &Private::jobsPage0);
        post("/sair", &Private::logout);
        post("/automatico", &Private::setAutomatic);
        post("/verificar", &Private::check);
        post("/duvidas/liberar", &Private::release);
        post("/duvidas/na-plataforma", &Private::onPlatform);
        post("/duvidas/ciencia", &Private::acknowledge);
        post("/trabalhos", &Private::startJob);
        s.set_error_handler([this](const httplib::Request &request, httplib::Response &response) {
            if (!response.body.empty())
                return;
            const QString text = response.status == 404 ? QStringLiteral("Esta página não existe no console.")
                : response.status == 413
                ? QStringLiteral("O pedido é grande demais para o console.")
                : QStringLiteral("O console não atendeu este pedido (%1).").arg(response.status);
            Call call { request, response, QString(), std::nullopt, {} };
            call.response.set_content(ConsolePage::page(QStringLiteral("Erro"), message(text, true)).toStdString(),
                "text/html; charset=utf-8");
        });
        s.set_exception_handler(
            [this](const httplib::Request &request, httplib::Response &response, std::exception_ptr ep) {
                QString text = QStringLiteral("falha inesperada");
                try {
                    std::rethrow_exception(ep);
                } catch (const std::exception &e) {
                    text = messageOf(e);
                } catch (...) {
                }
                log.record(PersistentLog::Severity::Error,
                    QStringLiteral("Console: o pedido %1 falhou: %2").arg(QString::fromStdString(request.path), text));
                response.status = 500;
                response.set_content(
                    ConsolePage::page(QStringLiteral("Erro"), message(QStringLiteral("O pedido falhou: ") + text, true))
                        .toStdString(),
                    "text/html; charset=utf-8");
            });
    }

    void statePage0(Call &call) { statePage(call); }
    void doubtsPage0(Call &call) { doubtsPage(call); }
    void jobsPage0(Call &call) { jobsPage(call); }
};

ConsoleServer::ConsoleServer(
    Setup setup, ConsoleControl &control, EngineFeed &feed, OperatorAlerts &alerts, PersistentLog &log)
    : d(std::make_unique<Private>(std::move(setup), control, feed, alerts, log))
{
}

ConsoleServer::~ConsoleServer()
{
    stop();
}

void ConsoleServer::start()
{
    const ConsoleAddress &address = d->setup.address;
    if (address.https()) {
        auto secure = std::make_unique<httplib::SSLServer>(
            QFile::encodeName(address.certFile).constData(), QFile::encodeName(address.keyFile).constData());
        if (!secure->is_valid())
            throw Error(
                QStringLiteral("O console não foi aberto: o certificado %1 ou a chave %2 não puderam ser usados "
                               "(confira se são PEM e se a chave é a do certificado)")
                    .arg(address.certFile, address.keyFile));
        d->server = std::move(secure);
    } else {
        d->server = std::make_unique<httplib::Server>();
    }
    d->routes();
    if (!d->server->bind_to_port(address.host.toStdString(), address.port))
        throw Error(QStringLiteral("O console não foi aberto em %1: o endereço não pôde ser usado (outro programa já "
                                   "usa a porta, ou o endereço não é desta máquina); mude \"Console\" em "
                                   "Veltrano.install.ini, ou deixe-o vazio para não ter console")
                        .arg(address.url()));
    d->thread = std::thread([this] { d->server->listen_after_bind(); });
    // stop() must find it listening, or it would not end it.
    for (int i = 0; i < 2000 && !d->server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The file only: the journal keeps to the start, the cycles' ends and what went wrong.
    d->log.recordInFile(PersistentLog::Severity::Info, QStringLiteral("Console do operador em %1").arg(address.url()));
}

void ConsoleServer::stop()
{
    std::call_once(d->stopped, [this] {
        if (d->server)
            d->server->stop();
        if (d->thread.joinable())
            d->thread.join();
    });
}

} // namespace veltrano
