#include "console/ConsoleCall.h"

#include "console/ConsolePage.h"

#include <httplib.h>

namespace veltrano {

void ConsoleCall::send(int status, const QString &html)
{
    response.status = status;
    response.set_content(html.toStdString(), "text/html; charset=utf-8");
}

void ConsoleCall::redirect(const QString &path)
{
    response.status = 303;
    response.set_header("Location", path.toStdString());
}

QString ConsoleCall::page(const QString &title, const QString &body) const
{
    return ConsolePage::page(
        title, body, session ? session->operatorName : QString(), session ? session->formToken : QString());
}

void ConsoleCall::record(PersistentLog &log, const QString &action, PersistentLog::Severity severity) const
{
    log.record(severity,
        QStringLiteral("Console: o operador %1 (%2) %3")
            .arg(session ? session->operatorName : QStringLiteral("?"), address, action));
}

} // namespace veltrano
