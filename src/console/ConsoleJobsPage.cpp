/*
 * Draws the page of manual jobs and starts them. show() writes four forms that post to the same
 * address and differ in a hidden field "trabalho"; startJob() reads that field back, asks the
 * control to start the job, and ends by calling show() with a message on top, so each outcome
 * answers with the whole page. The words put in "trabalho" by show() must stay equal to those
 * startJob() compares. No job runs in this class: it passes requests to the control and reads the
 * feed for what to show.
 */
#include "console/ConsoleJobsPage.h"

#include "app/log/PersistentLog.h"
#include "console/ConsoleCall.h"
#include "console/ConsoleControl.h"
#include "console/ConsoleLogPages.h"
#include "console/ConsolePage.h"
#include "console/ConsoleStatePage.h"
#include "console/EngineFeed.h"
#include "feedback/OperationsViewer.h"

namespace veltrano {

namespace {

using ConsolePage::escaped;
using ConsolePage::message;

// 256 × 1024 = 262,144: the limit handed to shownJsonView() for this page.
constexpr qsizetype maxJsonViewOnPage = 256LL * 1024;

} // namespace

ConsoleJobsPage::ConsoleJobsPage(
    ConsoleControl &control, EngineFeed &feed, const QString &merchantDocumentPreset, PersistentLog &log)
    : m_control(control)
    , m_feed(feed)
    , m_merchantDocumentPreset(merchantDocumentPreset)
    , m_log(log)
{
}

// Builds the body from top to bottom and sends it with status 200, also when extraHtml tells of a
// refusal. extraHtml goes in as it is, so the caller must have escaped it, as message() does.
// call.session is read without a test, so the call must carry a session.
void ConsoleJobsPage::show(ConsoleCall &call, const QString &extraHtml)
{
    const ConsoleControl::EngineState state = m_control.engineState();
    // ISO form (yyyy-MM-dd) is what a date input takes as its value and sends back, and what
    // startJob() parses. The day is that of the machine the program runs on, not of the browser.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    QString body = extraHtml;
    body += QStringLiteral("<section><h2>Agora</h2>")
        + ConsoleStatePage::engineStateHtml(state, call.session->formToken)
        + QStringLiteral("<p>Um processo de cada vez: enquanto um roda, os outros são recusados.</p></section>");
    // A browser sends a checkbox only when it is ticked, but sends the date field in either case;
    // so "abertos", not the date, tells startJob() whether to filter.
    body += QStringLiteral("<section><h2>Atualizar Aditivos</h2><p>Um ciclo manual: envia os aditivos pendentes "
                           "(sem a atualização das operações).</p>")
        + ConsolePage::postForm(QStringLiteral("/trabalhos"), call.session->formToken,
            QStringLiteral("Atualizar Aditivos"), { QStringLiteral("trabalho"), QStringLiteral("ciclo") },
            QStringLiteral("<label for=\"data\">Data Aditivos</label><input type=\"date\" id=\"data\" name=\"data\" "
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
    // The preset stands inside a quoted attribute, so a quote in it would end the value if it were
    // not escaped.
    body += QStringLiteral("<section><h2>Operações</h2><p>A lista de operações da plataforma, como ela a envia. "
                           "Só com o processamento automático desligado.</p>")
        + ConsolePage::postForm(QStringLiteral("/trabalhos"), call.session->formToken, QStringLiteral("Operações"),
            { QStringLiteral("trabalho"), QStringLiteral("operacoes") },
            QStringLiteral("<label for=\"cpf\">Cpf  do Cedente</label><input type=\"text\" id=\"cpf\" name=\"cpf\" "
                           "value=\"%1\"> ")
                .arg(escaped(m_merchantDocumentPreset)))
        + QStringLiteral("</section>");
    // One cycle only: from the feed's last cycle start to its end. An empty text means the feed
    // has no entries.
    const QString service = ConsoleLogPages::serviceLogText(m_feed, 1);
    body += QStringLiteral("<h2>Serviços</h2>")
        + (service.isEmpty() ? QStringLiteral("<p>Nenhum processo ainda.</p>")
                             : QStringLiteral("<pre id=\"servicos\">") + escaped(service) + QStringLiteral("</pre>"));
    // Read once, so that the test for empty and the text shown speak of the same view.
    const QString json = m_feed.jsonView();
    // The limit is applied before escaping, so it counts the JSON's own text and cannot split an
    // HTML reference; the HTML sent may be longer than the limit.
    body += QStringLiteral("<h2>Código Json</h2>")
        + (json.isEmpty() ? QStringLiteral("<p>Vazio.</p>")
                          : QStringLiteral("<pre id=\"json\">")
                    + escaped(shownJsonView(json, maxJsonViewOnPage, QStringLiteral("nesta página")))
                    + QStringLiteral("</pre>"));
    call.send(200, call.page(QStringLiteral("Processos Manual"), body));
}

// Each branch either sets name and started, or shows a message and returns without having asked
// for a start. The lines after the branches can therefore rely on both being set.
void ConsoleJobsPage::startJob(ConsoleCall &call)
{
    const QString job = call.fields.value(QStringLiteral("trabalho"));
    QString refusal;
    bool started = false;
    QString name;
    if (job == QLatin1String("ciclo")) {
        std::optional<QDate> before;
        // The date counts only when the box is ticked. Ticked with an empty or unreadable date,
        // the job is refused rather than run without the filter; not ticked, before stays empty
        // and the date sent is ignored.
        if (call.fields.value(QStringLiteral("abertos")) == QLatin1String("1")) {
            const QDate date = QDate::fromString(call.fields.value(QStringLiteral("data")), Qt::ISODate);
            if (!date.isValid()) {
                show(call, message(QStringLiteral("Indique a data de \"Títulos abertos antes da data\"."), true));
                return;
            }
            before = date;
        }
        name = before ? QStringLiteral("Atualizar Aditivos, títulos abertos antes de %1")
                            .arg(before->toString(QStringLiteral("dd/MM/yyyy")))
                      : QStringLiteral("Atualizar Aditivos");
        started = m_control.startJob(ConsoleJob::ManualCycle, before, &refusal);
    } else if (job == QLatin1String("cedentes")) {
        name = QStringLiteral("Atualizar Cedente");
        started = m_control.startJob(ConsoleJob::Merchants, std::nullopt, &refusal);
    } else if (job == QLatin1String("sacados")) {
        name = QStringLiteral("Atualizar Sacados");
        started = m_control.startJob(ConsoleJob::Buyers, std::nullopt, &refusal);
    } else if (job == QLatin1String("operacoes")) {
        name = QStringLiteral("Operações");
        // Asked before the start, with the engine's automatic state of this moment and the "cpf"
        // field; a text returned is the reason shown, and no start is attempted.
        if (const std::optional<QString> guard
            = operationsViewerRefusal(m_control.engineState().automatic, call.fields.value(QStringLiteral("cpf")))) {
            show(call, message(*guard, true));
            return;
        }
        started = m_control.startJob(ConsoleJob::Operations, std::nullopt, &refusal);
    } else {
        // Also reached when the field is missing, since value() then gives an empty string.
        show(call, message(QStringLiteral("Processo desconhecido."), true));
        return;
    }
    // Only a refusal by the control is recorded. The ones above (date, operations guard, unknown
    // job) are shown to the operator and leave no line in the log.
    if (!started) {
        call.record(
            m_log, QStringLiteral("pediu %1, recusado: %2").arg(name, refusal), PersistentLog::Severity::Warning);
        show(call, message(refusal, true));
        return;
    }
    // Recorded once the start was accepted; show() then reads the engine's state anew, so the page
    // is drawn from the state after the start.
    call.record(m_log, QStringLiteral("iniciou %1").arg(name));
    show(call, message(QStringLiteral("%1 iniciado.").arg(name)));
}

} // namespace veltrano
