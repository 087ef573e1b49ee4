/*
 * Runs the console's web server on a thread of its own and sends each address to the object that
 * answers it. start() creates the server, registers the routes, binds the port and only then
 * listens; stop() ends the listening and joins the thread. Except for the style sheet and the
 * login, each route passes the gate, which decides whether its handler runs. The page objects are
 * shared by all requests, and requests run on several threads, so their methods can be called at
 * the same time.
 */
#include "console/ConsoleServer.h"

#include "app/log/PersistentLog.h"
#include "console/ConsoleCall.h"
#include "console/ConsoleDoubtAnswers.h"
#include "console/ConsoleDoubtsPage.h"
#include "console/ConsoleGate.h"
#include "console/ConsoleJobsPage.h"
#include "console/ConsoleLogPages.h"
#include "console/ConsolePage.h"
#include "console/ConsoleStatePage.h"
#include "text/Failure.h"

#include <QFile>

#include <httplib.h>

#include <chrono>
#include <thread>
#include <utility>

namespace veltrano {

namespace {

using ConsolePage::message;

} // namespace

// The server and its routes; the pages and forms are each handled by the part of the console they belong to,
// behind the gate.
struct ConsoleServer::Private {
    // Members are built in the order declared here, whatever the constructor's list says. setup
    // comes first because the gate and the pages are built from it, and doubtsPage precedes
    // doubtAnswers, which receives it.
    Setup setup;
    ConsoleControl &control;
    EngineFeed &feed;
    OperatorAlerts &alerts;
    PersistentLog &log;
    ConsoleGate gate;
    ConsoleStatePage statePage;
    ConsoleDoubtsPage doubtsPage;
    ConsoleDoubtAnswers doubtAnswers;
    ConsoleLogPages logPages;
    ConsoleJobsPage jobsPage;
    // Null until start() has chosen between HTTP and HTTPS.
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    std::once_flag stopped;

    // s is moved into setup at once, so everything after it reads the member and not the
    // parameter.
    Private(Setup s, ConsoleControl &c, EngineFeed &f, OperatorAlerts &a, PersistentLog &l)
        : setup(std::move(s))
        , control(c)
        , feed(f)
        , alerts(a)
        , log(l)
        , gate(setup.programFolder, setup.address.https(), log)
        , statePage(setup.programFolder, control, log)
        , doubtsPage(setup.programFolder, feed)
        , doubtAnswers(setup.programFolder, doubtsPage, log)
        , logPages(setup.programFolder, feed, log)
        , jobsPage(control, feed, setup.merchantDocumentPreset, log)
    {
    }

    // Needs the server to exist already, and runs before it listens, so that the first request
    // finds every route.
    void routes()
    {
        httplib::Server &s = *server;
        // A larger body is answered with 413, which the error handler below puts into words.
        s.set_payload_max_length(maxBodyBytes);
        s.set_read_timeout(10, 0);
        s.set_write_timeout(10, 0);
        s.set_keep_alive_max_count(100);
        // An open connection occupies one of these four threads, so the timeouts of 10 seconds
        // keep a silent browser from holding one for long. The server takes ownership of the pool.
        s.new_task_queue = [] { return new httplib::ThreadPool(4); };
        // Runs before a route is looked for, so the headers set here also go out with the style
        // sheet and with the answer for an unknown address.
        s.set_pre_routing_handler([](const httplib::Request &request, httplib::Response &response) {
            // Nothing loads unless named: styles and images from the console itself, forms only to
            // it, no framing. A script added to a page would not run under this policy.
            response.set_header("Content-Security-Policy",
                "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; "
                "base-uri 'none'");
            response.set_header("X-Content-Type-Options", "nosniff");
            response.set_header(
                "Referrer-Policy", "same-origin"); // "no-referrer" would make the Origin of a form "null"
            // Pages carry operators' data and form tokens, so the browser is told to keep no copy.
            response.set_header("Cache-Control", "no-store");
            // Exactly maxHeaders still passes. Handled ends the request here; the error handler
            // leaves this answer alone because it has a body.
            if (request.headers.size() > maxHeaders) {
                response.status = 431;
                response.set_content("Cabeçalhos demais.", "text/plain; charset=utf-8");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // The handler is captured by value, because the route lives on after routes() returns. It
        // is given to the gate, not called here.
        const auto get = [this, &s](const char *path, const ConsoleGate::Handler &handler) {
            s.Get(path, [this, handler](const httplib::Request &request, httplib::Response &response) {
                gate.guarded(request, response, false, handler);
            });
        };
        // The true tells the gate that this is a form, to be checked as a POST before the handler
        // runs.
        const auto post = [this, &s](const char *path, const ConsoleGate::Handler &handler) {
            s.Post(path, [this, handler](const httplib::Request &request, httplib::Response &response) {
                gate.guarded(request, response, true, handler);
            });
        };
        // Open to anyone, since the login page needs it before there is a session.
        s.Get("/estilo.css", [](const httplib::Request &, httplib::Response &response) {
            response.set_content(ConsolePage::styleSheet(), "text/css; charset=utf-8");
        });
        // The login goes to the gate directly: behind guarded() nobody without a session could
        // reach it.
        s.Get("/entrar", [this](const httplib::Request &request, httplib::Response &response) {
            gate.showLogin(request, response);
        });
        s.Post("/entrar",
            [this](const httplib::Request &request, httplib::Response &response) { gate.login(request, response); });
        get("/", [this](ConsoleCall &call) { statePage.show(call); });
        get("/duvidas", [this](ConsoleCall &call) { doubtsPage.show(call); });
        get("/enviados", [this](ConsoleCall &call) { logPages.showSent(call); });
        get("/registros", [this](ConsoleCall &call) { logPages.showLogs(call); });
        get("/trabalhos", [this](ConsoleCall &call) { jobsPage.show(call); });
        // The routes that act on something are POSTs, so following a link cannot trigger them and
        // the gate can ask for the token.
        post("/sair", [this](ConsoleCall &call) { gate.logout(call); });
        post("/automatico", [this](ConsoleCall &call) { statePage.setAutomatic(call); });
        post("/verificar", [this](ConsoleCall &call) { statePage.check(call); });
        post("/duvidas/liberar", [this](ConsoleCall &call) { doubtAnswers.release(call); });
        post("/duvidas/na-plataforma", [this](ConsoleCall &call) { doubtAnswers.markOnPlatform(call); });
        post("/duvidas/ciencia", [this](ConsoleCall &call) { doubtAnswers.acknowledge(call); });
        post("/trabalhos", [this](ConsoleCall &call) { jobsPage.startJob(call); });
        // Called for answers with an error status. One that already has a body, such as a page
        // written by a handler, is left as it is; only bare statuses get a text here.
        s.set_error_handler([](const httplib::Request &request, httplib::Response &response) {
            if (!response.body.empty())
                return;
            const QString text = response.status == 404 ? QStringLiteral("Esta página não existe no console.")
                : response.status == 413
                ? QStringLiteral("O pedido é grande demais para o console.")
                : QStringLiteral("O console não atendeu este pedido (%1).").arg(response.status);
            // No session is known here, so the page is drawn without an operator's name and thus
            // without the menu.
            ConsoleCall call { request, response, QString(), std::nullopt, {} };
            call.response.set_content(ConsolePage::page(QStringLiteral("Erro"), message(text, true)).toStdString(),
                "text/html; charset=utf-8");
        });
        // An exception that leaves a handler ends here: the request gets a 500 with the reason,
        // the log gets a line, and the server goes on.
        s.set_exception_handler(
            [this](const httplib::Request &request, httplib::Response &response, std::exception_ptr ep) {
                // Stays as it is when what was thrown is not a std::exception and so has no
                // message.
                QString text = QStringLiteral("falha inesperada");
                try {
                    // An exception_ptr cannot be read directly; throwing it again lets the catch
                    // clauses tell its type.
                    std::rethrow_exception(std::move(ep));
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
};

// Opens nothing: the port is taken in start(), which can fail with a message.
ConsoleServer::ConsoleServer(
    Setup setup, ConsoleControl &control, EngineFeed &feed, OperatorAlerts &alerts, PersistentLog &log)
    : d(std::make_unique<Private>(std::move(setup), control, feed, alerts, log))
{
}

// The thread must be joined before Private is destroyed: a std::thread destroyed while joinable
// ends the program, and the thread uses the server until then.
ConsoleServer::~ConsoleServer()
{
    stop();
}

// Throws Error when the certificate or the address cannot be used. Both happen before the thread
// is created, so a failed start leaves no thread to join.
void ConsoleServer::start()
{
    const ConsoleAddress &address = d->setup.address;
    if (address.https()) {
        auto secure = std::make_unique<httplib::SSLServer>(
            QFile::encodeName(address.certFile).constData(), QFile::encodeName(address.keyFile).constData());
        // The constructor does not throw on a bad certificate or key, so it must be asked. The
        // unusable server is discarded and d->server stays null.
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
    // Bound on the caller's thread, so a port in use is reported by start() and not lost inside
    // the listening thread.
    if (!d->server->bind_to_port(address.host.toStdString(), address.port))
        throw Error(QStringLiteral("O console não foi aberto em %1: o endereço não pôde ser usado (outro programa já "
                                   "usa a porta, ou o endereço não é desta máquina); mude \"Console\" em "
                                   "Veltrano.install.ini, ou deixe-o vazio para não ter console")
                        .arg(address.url()));
    // listen_after_bind() returns only when the server stops, hence the thread. The wait after it
    // ends as soon as the server runs, or after 2000 rounds of 1 ms, about two seconds, and then
    // goes on in either case.
    d->thread = std::thread([this] { d->server->listen_after_bind(); });
    // stop() must find it listening, or it would not end it.
    for (int i = 0; i < 2000 && !d->server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The file only: the journal keeps to the start, the cycles' ends and what went wrong.
    d->log.recordInFile(PersistentLog::Severity::Info, QStringLiteral("Console do operador em %1").arg(address.url()));
}

void ConsoleServer::stop()
{
    // Lets stop() be called by hand and again by the destructor: the second call does nothing, and
    // one made at the same time waits for the first to finish.
    std::call_once(d->stopped, [this] {
        // Null when start() was not called or failed before creating the server.
        if (d->server)
            d->server->stop();
        // After the server's stop, since the thread ends only then; joining first would wait
        // forever. A request handler must not call stop(), because the join waits for the handlers
        // still running.
        if (d->thread.joinable())
            d->thread.join();
    });
}

} // namespace veltrano
