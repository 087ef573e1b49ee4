#include "console/ConsoleDoubtAnswers.h"

#include "app/commands/InDoubtCommand.h"
#include "app/log/PersistentLog.h"
#include "console/ConsoleCall.h"
#include "console/ConsoleDoubtsPage.h"
#include "console/ConsolePage.h"

#include <QTextStream>

namespace veltrano {

namespace {

using ConsolePage::escaped;
using ConsolePage::message;

} // namespace

ConsoleDoubtAnswers::ConsoleDoubtAnswers(
    const QString &programFolder, ConsoleDoubtsPage &doubtsPage, PersistentLog &log)
    : m_programFolder(programFolder)
    , m_doubtsPage(doubtsPage)
    , m_log(log)
{
}

void ConsoleDoubtAnswers::answer(
    ConsoleCall &call, const QString &key, const Command &command, const QString &done, const QString &failed)
{
    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    const int status = command(out, err);
    out.flush();
    err.flush();
    if (status == 0)
        call.record(m_log, done.arg(key, outText.trimmed()));
    else
        call.record(m_log, failed.arg(key, errText.trimmed()), PersistentLog::Severity::Warning);
    m_doubtsPage.show(call, message(status == 0 ? outText.trimmed() : errText.trimmed(), status != 0));
}

void ConsoleDoubtAnswers::acknowledge(ConsoleCall &call)
{
    const QString key = call.fields.value(QStringLiteral("chave"));
    answer(
        call, key,
        [&](QTextStream &out, QTextStream &err) { return InDoubtCommand::acknowledge(m_programFolder, key, out, err); },
        QStringLiteral("registrou a ciência do aditivo %1: %2"),
        QStringLiteral("não pôde registrar a ciência do aditivo %1: %2"));
}

void ConsoleDoubtAnswers::release(ConsoleCall &call)
{
    const QString key = call.fields.value(QStringLiteral("chave"));
    if (call.fields.value(QStringLiteral("confirmado")) != QLatin1String("1")) {
        const QString body = QStringLiteral("<section><p>Enviar de novo o aditivo %1 quer dizer: você conferiu na "
                                            "plataforma que ela <strong>não</strong> tem este aditivo. O próximo ciclo "
                                            "envia o documento outra vez, como a qualquer aditivo pendente. Se a "
                                            "plataforma já o tiver, ele fica lá em dobro.</p>")
                                 .arg(escaped(key))
            + ConsolePage::postForm(QStringLiteral("/duvidas/liberar"), call.session->formToken,
                QStringLiteral("Sim, enviar de novo"),
                { QStringLiteral("chave"), key, QStringLiteral("confirmado"), QStringLiteral("1") }, QString(),
                QStringLiteral("danger"))
            + QStringLiteral("<a href=\"/duvidas\">Não, voltar</a></section>");
        call.send(200, call.page(QStringLiteral("Confirmar o novo envio"), body));
        return;
    }
    answer(
        call, key,
        [&](QTextStream &out, QTextStream &err) { return InDoubtCommand::release(m_programFolder, key, out, err); },
        QStringLiteral("liberou o aditivo %1 para novo envio: %2"),
        QStringLiteral("não pôde liberar o aditivo %1: %2"));
}

void ConsoleDoubtAnswers::markOnPlatform(ConsoleCall &call)
{
    const QString key = call.fields.value(QStringLiteral("chave"));
    const QString identifier = call.fields.value(QStringLiteral("uuid")).trimmed();
    answer(
        call, key,
        [&](QTextStream &out, QTextStream &err) {
            return InDoubtCommand::markOnPlatform(m_programFolder, key, identifier, out, err);
        },
        QStringLiteral("respondeu que o aditivo %1 já está na plataforma: %2"),
        QStringLiteral("não pôde marcar o aditivo %1 como na plataforma: %2"));
}

} // namespace veltrano
