#include "console/ConsoleDoubtsPage.h"

#include "app/commands/InDoubtCommand.h"
#include "console/ConsoleCall.h"
#include "console/ConsolePage.h"
#include "console/EngineFeed.h"
#include "export/AdditionDoubts.h"
#include "export/AdditionsInFlight.h"
#include "export/DuplicateAlarms.h"
#include "text/Failure.h"

namespace veltrano {

namespace {

using ConsolePage::dateTimeText;
using ConsolePage::escaped;
using ConsolePage::message;
using ConsolePage::preformatted;

} // namespace

ConsoleDoubtsPage::ConsoleDoubtsPage(const QString &programFolder, EngineFeed &feed)
    : m_programFolder(programFolder)
    , m_feed(feed)
{
}

void ConsoleDoubtsPage::show(ConsoleCall &call, const QString &extraHtml)
{
    QString body = extraHtml;
    body += QStringLiteral("<p>O documento destes aditivos foi enviado e a resposta da plataforma não chegou: ela "
                           "pode já tê-los. Eles não são enviados de novo até que você confira na plataforma e "
                           "responda.</p>");
    QString problem;
    QList<AdditionInDoubt> doubts = additionsInDoubt(m_programFolder, &problem);
    doubts.removeIf([](const AdditionInDoubt &d) { return d.beingSent; });
    if (!problem.isEmpty())
        body += message(problem, true);
    if (doubts.isEmpty())
        body += QStringLiteral("<section id=\"semDuvidas\"><p>Nenhum aditivo em dúvida.</p></section>");
    for (const AdditionInDoubt &d : doubts)
        body += doubtSection(call, d);
    body += duplicatesHtml(call);
    call.send(200, call.page(QStringLiteral("Aditivos em dúvida"), body));
}

QString ConsoleDoubtsPage::doubtSection(const ConsoleCall &call, const AdditionInDoubt &d) const
{
    const QString key = d.key.text();
    QString html = QStringLiteral("<section class=\"duvida\" id=\"aditivo-%1\"><h2>Aditivo %2 (borderô %3)</h2><dl>")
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
    const QString document = digest.isEmpty() ? QString() : m_feed.documentWithDigest(digest);
    if (!document.isEmpty())
        html += QStringLiteral("<details><summary>Documento enviado (%1 caracteres)</summary>").arg(document.size())
            + preformatted(document) + QStringLiteral("</details>");
    else
        html
            += QStringLiteral("<p>O documento enviado não está guardado nesta execução do programa%1.</p>")
                   .arg(digest.isEmpty() ? QString()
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
QString ConsoleDoubtsPage::duplicatesHtml(const ConsoleCall &call) const
{
    QString html = QStringLiteral("<h2>Alarmes de duplicidade</h2>");
    QList<DuplicateAlarm> alarms;
    try {
        alarms = duplicateAlarms(m_programFolder);
    } catch (const std::exception &e) {
        return html + message(messageOf(e), true);
    }
    if (alarms.isEmpty())
        return html + QStringLiteral("<p id=\"semDuplicados\">Nenhum aditivo recebido duas vezes pela plataforma.</p>");
    for (const DuplicateAlarm &a : alarms) {
        html += QStringLiteral("<section class=\"duplicado\">")
            + message(QStringLiteral("%1: o aditivo %2 foi recebido duas vezes pela plataforma; o banco de dados "
                                     "tem o UUID %3 e o registro de envio, o UUID %4. Peça à plataforma que remova "
                                     "um deles.")
                          .arg(dateTimeText(a.foundAt), a.key.text(), a.databaseIdentifier, a.recordIdentifier),
                true)
            + ConsolePage::postForm(QStringLiteral("/duvidas/ciencia"), call.session->formToken,
                QStringLiteral("Ciência: a plataforma já removeu um deles"), { QStringLiteral("chave"), a.key.text() })
            + QStringLiteral("</section>");
    }
    return html;
}

} // namespace veltrano
