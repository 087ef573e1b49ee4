/*
 * Builds the console's state page as one HTML string and answers the two actions on it. show()
 * joins the sections from the engine's control, the last cycle's record in the program folder and
 * a count made in the database at that moment. check() runs the installation check and hands its
 * report to show() as extra HTML, while setAutomatic() changes the switch and redirects. A
 * std::exception while reading the last cycle or the database becomes a message in that section,
 * and the sections after it are still drawn.
 */
#include "console/ConsoleStatePage.h"

#include "app/folder/HomeFolder.h"
#include "app/log/PersistentLog.h"
#include "app/settings/AgentSetup.h"
#include "app/status/LastCycle.h"
#include "app/status/PendingWork.h"
#include "app/status/SetupCheck.h"
#include "backoffice/BackofficeConnection.h"
#include "console/ConsoleCall.h"
#include "console/ConsolePage.h"
#include "text/Failure.h"

#include <QTextStream>

namespace veltrano {

namespace {

using ConsolePage::dateTimeText;
using ConsolePage::escaped;

} // namespace

// The control and the log are held by reference and must outlive this object; the folder's path is
// copied.
ConsoleStatePage::ConsoleStatePage(const QString &programFolder, ConsoleControl &control, PersistentLog &log)
    : m_programFolder(programFolder)
    , m_control(control)
    , m_log(log)
{
}

QString ConsoleStatePage::engineStateHtml(const ConsoleControl::EngineState &state, const QString &formToken)
{
    QString html = QStringLiteral("<dl>");
    // The button posts the state wanted, not a toggle: while automatic processing is on it reads
    // "Desligar" and sends ligar=0. A page drawn before another operator's change therefore cannot
    // reverse that change by accident.
    html += QStringLiteral("<dt>Processamento automático</dt><dd><span class=\"%1\" id=\"automatico\">%2</span> ")
                .arg(state.automatic ? QStringLiteral("on") : QStringLiteral("off"),
                    state.automatic ? QStringLiteral("ligado") : QStringLiteral("desligado"))
        + ConsolePage::postForm(QStringLiteral("/automatico"), formToken,
            state.automatic ? QStringLiteral("Desligar") : QStringLiteral("Ligar"),
            { QStringLiteral("ligar"), state.automatic ? QStringLiteral("0") : QStringLiteral("1") }, QString(),
            QStringLiteral("secondary"))
        + QStringLiteral("</dd>");
    html += QStringLiteral("<dt>Em andamento</dt><dd id=\"emAndamento\">%1</dd>")
                .arg(state.runningJob.isEmpty() ? QStringLiteral("nenhum processo") : escaped(state.runningJob));
    // Both conditions count: with the switch off, a nextCycle that is still set is not shown.
    html += QStringLiteral("<dt>Próximo ciclo automático</dt><dd>%1</dd>")
                .arg(state.automatic && state.nextCycle.isValid() ? dateTimeText(state.nextCycle)
                                                                  : QStringLiteral("nenhum"));
    // The item is left out while no job is named. Its three texts go in through a single arg()
    // call, so a "%2" inside a job's name is not taken for a place marker.
    if (!state.lastJob.isEmpty())
        html += QStringLiteral("<dt>Último processo</dt><dd id=\"ultimoProcesso\">%1, %2: %3</dd>")
                    .arg(escaped(state.lastJob), dateTimeText(state.lastEnded), escaped(state.lastOutcome));
    return html + QStringLiteral("</dl>");
}

// call.session must be set, as its formToken goes into both forms of the page. extraHtml is
// inserted as it stands, so the caller must have escaped whatever text it holds.
void ConsoleStatePage::show(ConsoleCall &call, const QString &extraHtml)
{
    QString body = extraHtml;
    body += QStringLiteral("<section><h2>Agora</h2>")
        + engineStateHtml(m_control.engineState(), call.session->formToken) + QStringLiteral("</section>");

    body += QStringLiteral("<section><h2>Último ciclo</h2>");
    try {
        // Three outcomes: a record gives the list, an empty optional the sentence that no cycle
        // has ended, and an exception the message in the catch.
        if (const std::optional<LastCycle> last = LastCycle::read(m_programFolder)) {
            body += QStringLiteral("<dl><dt>Quando</dt><dd>%1</dd><dt>Como terminou</dt><dd id=\"ultimoCiclo\">%2</dd>"
                                   "<dt>Aditivos enviados</dt><dd>%3</dd><dt>Aditivos em dúvida</dt><dd>%4</dd>"
                                   "<dt>Logins recusados seguidos</dt><dd>%5%6</dd></dl>")
                        .arg(dateTimeText(last->endedAt), escaped(last->description()))
                        .arg(last->additionsExported)
                        .arg(last->additionsInDoubt)
                        .arg(last->loginRefusals)
                        .arg(last->nextLogin.isValid()
                                ? QStringLiteral(" (próximo login automático: %1)").arg(dateTimeText(last->nextLogin))
                                : QString());
        } else {
            body += QStringLiteral("<p>Nenhum ciclo terminou ainda nesta pasta.</p>");
        }
    } catch (const std::exception &e) {
        body += ConsolePage::message(messageOf(e), true);
    }
    body += QStringLiteral("</section>");

    body += QStringLiteral("<section><h2>Pendências no banco de dados</h2>");
    try {
        // The setup is loaded and a connection made for each drawing of the page, so changed
        // settings count from the next request on. The page is not sent before the count ends or
        // fails.
        const AgentSetup agentSetup = AgentSetup::load(m_programFolder);
        BackofficeConnection connection(agentSetup.database);
        const PendingWork pending = PendingWork::count(connection);
        body += QStringLiteral("<dl><dt>Aditivos a enviar</dt><dd id=\"pendentes\">%1</dd>"
                               "<dt>Operações com aditivo a informar</dt><dd>%2</dd>"
                               "<dt>Operações a confirmar</dt><dd>%3</dd></dl>")
                    .arg(pending.additions)
                    .arg(pending.operationsWithAdditions)
                    .arg(pending.operationsToAcknowledge);
    } catch (const std::exception &e) {
        // Reached by a failure of the setup, the connection or the count alike; the text passes
        // the log's scrubber before it is shown.
        body += ConsolePage::message(
            QStringLiteral("O banco de dados não respondeu: ") + m_log.scrubber().scrub(messageOf(e)), true);
    }
    body += QStringLiteral("</section>");

    // An invalid date stands for no notice so far and selects the second sentence.
    const QDate costNotice = m_control.lastDatabaseCostNotice();
    body += QStringLiteral("<section><h2>Custo dos ciclos no banco de dados</h2><p>%1</p></section>")
                .arg(costNotice.isValid()
                        ? QStringLiteral("Último aviso em %1: os ciclos ocupam o banco de dados por mais de 1 s; veja "
                                         "o aviso e os índices sugeridos em <a href=\"/registros\">Registros</a>.")
                              .arg(costNotice.toString(QStringLiteral("dd/MM/yyyy")))
                        : QStringLiteral("Nenhum aviso: os ciclos não ocuparam o banco de dados além do limite."));

    body += QStringLiteral("<section><h2>Verificação da instalação</h2><p>Experimenta o que um ciclo precisa "
                           "(configurações, banco de dados, login na plataforma, pastas) sem mudar nada, como "
                           "veltrano --check.</p>")
        + ConsolePage::postForm(
            QStringLiteral("/verificar"), call.session->formToken, QStringLiteral("Verificar agora"))
        + QStringLiteral("</section>");
    // Sent once, after every section is built; a section that holds an error message still goes
    // out with status 200.
    call.send(200, call.page(QStringLiteral("Estado"), body));
}

void ConsoleStatePage::check(ConsoleCall &call)
{
    // Recorded before the check runs, so the request is in the log whatever the check's outcome.
    call.record(m_log, QStringLiteral("pediu a verificação da instalação (--check)"));
    QString output;
    QTextStream out(&output);
    HomeFolder home;
    home.path = m_programFolder;
    // Runs within the request: the operator's browser waits until the check has finished.
    const int status = SetupCheck::run(home, out);
    out.flush();
    // Only status 0 counts as success. The page is answered directly, not by a redirect, because
    // the report exists only in this local string.
    show(call,
        QStringLiteral("<section><h2>Verificação: %1</h2>")
                .arg(status == 0 ? QStringLiteral("tudo certo") : QStringLiteral("há etapas com falha"))
            + ConsolePage::preformatted(output) + QStringLiteral("</section>"));
}

void ConsoleStatePage::setAutomatic(ConsoleCall &call)
{
    // Exactly "1" turns processing on; a missing field or any other value turns it off.
    const bool on = call.fields.value(QStringLiteral("ligar")) == QLatin1String("1");
    m_control.setAutomatic(on);
    call.record(m_log,
        on ? QStringLiteral("ligou o processamento automático")
           : QStringLiteral("desligou o processamento automático"));
    // Answered by a redirect instead of show(), so the new state is drawn by the request that
    // follows.
    call.redirect(QStringLiteral("/"));
}

} // namespace veltrano
