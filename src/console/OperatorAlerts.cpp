/*
 * Decides when something a cycle found becomes a mail to the operator, words it and hands it to a
 * MailSender. The two hooks and cycleEnded all go through notify, which spaces the mails of one
 * kind by intervalSeconds; cycleEnded also remembers what it has already told, so that a lasting
 * condition is not news after each cycle. m_mutex guards only the time stamps of mails and of
 * logged failures. The state cycleEnded keeps between cycles lies outside it, so its calls must
 * not overlap.
 */
#include "console/OperatorAlerts.h"

#include "api/LoginRefusals.h"
#include "app/log/PersistentLog.h"
#include "export/AdditionsInFlight.h"

#include <QFileInfo>

namespace veltrano {

OperatorAlerts::OperatorAlerts(const MailSender::Settings &mail, PersistentLog &log, const QString &programFolder,
    const QString &consoleUrl, Clock clock)
    : m_log(log)
    , m_programFolder(programFolder)
    , m_consoleUrl(consoleUrl)
    , m_clock(clock ? std::move(clock) : [] { return QDateTime::currentDateTimeUtc(); })
{
    // Both early returns leave m_sender null, which is what notify, waitForMails and mails() test.
    // Missing settings pass in silence; faulty ones are logged once, here.
    if (!mail.configured())
        return;
    if (const std::optional<QString> problem = mail.problem()) {
        m_log.record(
            PersistentLog::Severity::Warning, QStringLiteral("Nenhum e-mail ao operador será enviado: ") + *problem);
        return;
    }
    m_sender = std::make_unique<MailSender>(mail, [this](const QString &subject, const QString &reason) {
        const QDateTime now = m_clock();
        {
            // The lock covers just the check and the stamp, not the log write. After a failure
            // logged at 10:00:00, one at 10:59:59 (3599 s) is passed over and one at 11:00:00
            // (3600 s) is logged.
            std::lock_guard lock(m_mutex);
            if (m_lastFailureLogged.isValid() && m_lastFailureLogged.secsTo(now) < intervalSeconds)
                return;
            m_lastFailureLogged = now;
        }
        m_log.record(PersistentLog::Severity::Warning,
            QStringLiteral("O e-mail \"%1\" não pôde ser enviado por %2: %3. Ele não é enviado de novo, e outra falha "
                           "de envio só é registrada daqui a uma hora.")
                .arg(subject, m_sender ? m_sender->settings().server : QString(), reason));
    });
}

// m_sender is destroyed first and gives up the mails still queued; call waitForMails before if
// they are to go out.
OperatorAlerts::~OperatorAlerts() = default;

QString OperatorAlerts::whatToDo(const QString &text) const
{
    // Each arg applies to its own literal, not to the joined text, so a "%1" inside the caller's
    // text stays as it is.
    return text
        + (m_consoleUrl.isEmpty()
                ? QString()
                : QStringLiteral("\n\nConsole do operador: %1 (no servidor do programa)").arg(m_consoleUrl))
        + QStringLiteral("\nPasta do programa: %1\n\nEste aviso volta no máximo uma vez por hora.")
              .arg(m_programFolder);
}

// True means queued, not delivered. cycleEnded relies on the result to know whether an item still
// has to be told.
bool OperatorAlerts::notify(Kind kind, const QString &subject, const QString &body)
{
    if (!m_sender)
        return false;
    const QDateTime now = m_clock();
    {
        std::lock_guard lock(m_mutex);
        const QDateTime last = m_lastMail.value(int(kind));
        if (last.isValid() && last.secsTo(now) < intervalSeconds)
            return false;
        // Stamped before the mail goes out, so one that later fails still uses up its kind's hour.
        m_lastMail.insert(int(kind), now);
    }
    m_log.record(PersistentLog::Severity::Info, QStringLiteral("E-mail ao operador: ") + subject);
    // Called after the lock is released, because the failure function takes the same mutex, which
    // is not recursive.
    m_sender->send(QStringLiteral("Veltrano: ") + subject, m_log.scrubber().scrub(whatToDo(body)));
    return true;
}

// A call within the hour of the last mail of its kind is dropped, not kept for later as the doubts
// in cycleEnded are.
void OperatorAlerts::duplicateFound(const QString &what)
{
    notify(Kind::DuplicateAlarm, QStringLiteral("alarme de aditivo em duplicidade"),
        what
            + QStringLiteral("\n\nO que fazer: peça à plataforma que remova o que está em dobro; depois, registre a "
                             "ciência (no console, \"Aditivos em dúvida\", ou veltrano --acknowledge-addition)."));
}

// Has a kind of its own, so a mail about additions in doubt in the same hour does not hold it
// back.
void OperatorAlerts::exportSuspended(const QString &what)
{
    notify(Kind::ExportSuspended, QStringLiteral("envio de aditivos suspenso"),
        what
            + QStringLiteral("\n\nO que fazer: responda os aditivos em dúvida (o console, \"Aditivos em dúvida\", ou "
                             "veltrano --release-addition / --addition-on-platform); o envio volta sozinho depois."));
}

void OperatorAlerts::cycleEnded(bool completed, const QString &failure)
{
    const QDateTime now = m_clock();
    // Additions newly in doubt.
    QStringList newInDoubt;
    QSet<QString> inDoubt;
    QSet<QString> stillMailed; // mailed before and still in doubt
    bool read = true;
    try {
        for (const InFlightAddition &record : AdditionsInFlight(m_programFolder).all()) {
            if (record.state != InFlightAddition::State::InDoubt)
                continue;
            inDoubt.insert(record.key.text());
            if (m_inDoubt.contains(record.key.text()))
                stillMailed.insert(record.key.text());
            else
                newInDoubt << QStringLiteral("%1 (cedente %2 %3, enviado em %4): %5")
                                  .arg(record.key.text())
                                  .arg(record.key.merchant)
                                  .arg(record.merchantName,
                                      record.sentAt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), record.reason);
        }
    } catch (const std::exception &) {
        // The records cannot be read now: the cycle's own log says why; the next cycle looks again.
        read = false;
    }
    // A read that throws halfway leaves partial sets. They are discarded and m_inDoubt stays as it
    // was, so additions already mailed are not taken for new next time.
    if (read) {
        // With A mailed earlier and B newly in doubt, an accepted mail leaves {A, B} in m_inDoubt
        // and a refused one leaves {A}. Keys no longer in doubt drop out either way, so a later
        // doubt over the same addition is mailed as new.
        const bool mailed = newInDoubt.isEmpty()
            || notify(Kind::AdditionInDoubt, QStringLiteral("aditivo em dúvida"),
                QStringLiteral("O documento destes aditivos foi enviado e a resposta da plataforma não chegou; eles "
                               "não são enviados de novo até que alguém responda:\n")
                    + newInDoubt.join(u'\n')
                    + QStringLiteral(
                        "\n\nO que fazer: confira na plataforma se ela tem cada um. Não tem: \"enviar de novo\". "
                        "Tem: \"já está na plataforma\", com o UUID que ela mostra (no console, \"Aditivos em "
                        "dúvida\", ou veltrano --release-addition / --addition-on-platform CHAVE)."));
        // An addition whose mail waits for the hour of its kind is still new at the next cycle's end.
        m_inDoubt = mailed ? inDoubt : stillMailed;
    }

    // The record's presence is the whole test. The flag is set only when notify accepts the mail,
    // so a refused one is tried again at the next cycle's end; once the record is gone, another
    // refusal counts as new.
    const bool loginRefused = QFileInfo::exists(LoginRefusals::recordPath(m_programFolder));
    if (!loginRefused)
        m_loginWasRefused = false;
    else if (!m_loginWasRefused)
        m_loginWasRefused = notify(Kind::LoginRefused, QStringLiteral("login na plataforma recusado"),
            QStringLiteral("A plataforma recusou o login do programa")
                + (failure.isEmpty() ? QString() : QStringLiteral(": ") + failure)
                + QStringLiteral("\n\nO que fazer: confira \"EmailAut\" e \"PassAut\" (a senha pode ter mudado na "
                                 "plataforma) e grave a senha certa; os ciclos automáticos tentam de novo com pausas "
                                 "crescentes."));

    if (!completed) {
        // Marks the start of an unbroken run of failures; later failures in the run leave it
        // alone.
        if (!m_failingSince.isValid())
            m_failingSince = now;
        const bool firstFailure = !m_failureMailed;
        const bool failingForAnHour = m_failingSince.secsTo(now) >= intervalSeconds;
        // A first failure at 10:00:00 asks for a mail at once, and one at 10:00:20 meets neither
        // condition. From 11:00:00 on each failed cycle asks, and the limit in notify spaces those
        // mails.
        if (firstFailure || failingForAnHour) {
            notify(Kind::CycleFailed,
                firstFailure ? QStringLiteral("o último ciclo falhou") : QStringLiteral("os ciclos falham há uma hora"),
                QStringLiteral(
                    "O ciclo que terminou em %1 falhou: %2\n\nO que fazer: veja o registro de eventos; "
                    "veltrano --check experimenta cada coisa que um ciclo precisa. Os ciclos continuam a cada "
                    "20 segundos.")
                    .arg(now.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), failure));
            m_failureMailed = true;
        }
    } else {
        if (m_failureMailed)
            notify(Kind::Recovered, QStringLiteral("os ciclos voltaram a funcionar"),
                QStringLiteral("O ciclo que terminou em %1 foi concluído, depois de falhas desde %2. Nada a fazer.")
                    .arg(now.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
                        m_failingSince.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))));
        // Cleared only after the recovery text has used the start time.
        m_failingSince = QDateTime();
        m_failureMailed = false;
    }
}

void OperatorAlerts::waitForMails()
{
    if (m_sender)
        m_sender->waitUntilIdle();
}

} // namespace veltrano
