/*
 * Answers a monitoring probe from the record that the last cycle left on disk. MonitorStatus::run
 * reads the record through readRecord, which yields either a cycle or the reason why there is
 * none; verdict then weighs the cycle's age and counts into a status and a plugin line, while a
 * missing record becomes UNKNOWN. The same verdict is printed as the plain line or wrapped in a
 * JSON object, and its status is returned in both cases. verdict takes the present time as a
 * parameter and does no reading itself, so its result follows from its arguments.
 */
#include "app/status/MonitorStatus.h"

#include "api/LoginRefusals.h"
#include "app/log/PersistentLog.h"
#include "app/settings/IniFile.h"
#include "app/status/LastCycle.h"
#include "export/AdditionsInFlight.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>

#include <sys/stat.h>

namespace veltrano {

namespace {

constexpr int unknownStatus = 3;

// The monitor's group, as the package makes it, and what an administrator runs to let a monitoring user in.
const QString setUpMonitorUser = QStringLiteral(
    "o usuário do monitor precisa do grupo veltrano-monitor (por exemplo: adduser nagios veltrano-monitor, e "
    "reinicie o monitor) e a pasta do programa precisa deixá-lo passar (chmod 0710 e o grupo veltrano-monitor)");

// The text part of a plugin's line: one line, and neither ';' (Nagios cuts the text there) nor '|' (which starts
// the performance data).
QString pluginText(QString text)
{
    // Each forbidden character is exchanged for one other character, so the length stays the same.
    // A failure message with a line break thus cannot split the plugin's line in two.
    text.replace(u';', u',').replace(u'|', u'/').replace(u'\r', u' ').replace(u'\n', u' ');
    return text;
}

QString statusWord(int status)
{
    switch (status) {
    case 0:
        return QStringLiteral("OK");
    case 1:
        return QStringLiteral("WARNING");
    case 2:
        return QStringLiteral("CRITICAL");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

// Only the text goes through pluginText. The performance part is added as it is, because it needs
// its semicolons, and the bar before it must be the only one in the line.
QString lineOf(int status, const QString &text, const QString &performance = {})
{
    QString line = QStringLiteral("VELTRANO ") + statusWord(status) + QStringLiteral(" - ") + pluginText(text);
    if (!performance.isEmpty())
        line += QStringLiteral(" | ") + performance;
    return line;
}

// The record, or the UNKNOWN line's text when it cannot be read.
struct Reading {
    // Either cycle is set and problem is empty, or cycle is empty and problem says why; run relies
    // on this to choose between verdict and UNKNOWN.
    std::optional<LastCycle> cycle;
    QString problem;
};

// Takes the file's content and parses it here, instead of calling LastCycle::read, because each
// way of having no record gets a text of its own: no permission, another read error, no folder, no
// file, or content of another form.
Reading readRecord(const QString &homeFolder)
{
    const QString path = QDir::toNativeSeparators(LastCycle::filePathIn(homeFolder));
    const IniFile::Content content = IniFile::readContent(LastCycle::filePathIn(homeFolder));
    // Permission errors are picked out before the general error below, so that the line can tell
    // the administrator which group and folder mode to set up.
    if (content.errorNumber == EACCES || content.errorNumber == EPERM)
        return { std::nullopt, QStringLiteral("sem permissão para ler %1: %2").arg(path, setUpMonitorUser) };
    if (!content.error.isEmpty())
        return { std::nullopt, QStringLiteral("%1 não pôde ser lido: %2").arg(path, content.error) };
    // No error and no bytes means that the file is not there. Whether its folder exists then
    // separates a wrong home folder or an agent that never ran from an agent whose first cycle is
    // still running.
    if (!content.bytes) {
        struct stat folder { };
        const QString folderPath = QDir::toNativeSeparators(LastCycle::monitorFolderIn(homeFolder));
        // errno is looked at only after stat has failed, and in the same condition, before another
        // call can change it. A failure other than ENOENT does not prove the folder missing, so it
        // falls through to the message about the file.
        if (::stat(QFile::encodeName(folderPath).constData(), &folder) != 0 && errno == ENOENT)
            return { std::nullopt,
                QStringLiteral("a pasta %1 não existe: nenhum ciclo terminou nesta pasta do programa (confira "
                               "--home, e se o agente está em execução)")
                    .arg(folderPath) };
        return { std::nullopt,
            QStringLiteral("nenhum ciclo registrado em %1 (o primeiro ciclo ainda não terminou)").arg(path) };
    }
    std::optional<LastCycle> cycle = LastCycle::fromContent(*content.bytes);
    if (!cycle)
        return { std::nullopt,
            QStringLiteral("%1 não tem o registro do fim de um ciclo (conteúdo de outra forma)").arg(path) };
    return { std::move(cycle), QString() };
}

// One performance value: 'label'=value[unit];warn;crit;min
QString performanceValue(const QString &label, qint64 value, const QString &unit = {}, const QString &warn = {},
    const QString &critical = {})
{
    // The closing 0 is the minimum, and a threshold that is not given leaves its field empty. An
    // age of 125 seconds with a limit of 60 minutes and no warning age gives
    // last_cycle_age=125s;;3600;0.
    return QStringLiteral("%1=%2%3;%4;%5;0").arg(label).arg(value).arg(unit, warn, critical);
}

// Here the failure's message keeps its line breaks and punctuation, unlike in the summary line,
// where pluginText has replaced them.
QJsonObject cycleAsJson(const LastCycle &cycle)
{
    QJsonObject o { { QStringLiteral("endedAt"), PersistentLog::timeStamp(cycle.endedAt) },
        { QStringLiteral("mode"), cycle.automatic ? QStringLiteral("automatic") : QStringLiteral("manual") },
        { QStringLiteral("outcome"), QString::fromLatin1(LastCycle::outcomeName(cycle.outcome)) },
        { QStringLiteral("message"), cycle.message }, { QStringLiteral("additionsExported"), cycle.additionsExported },
        { QStringLiteral("exportSuspended"),
            cycle.exportSuspended.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(cycle.exportSuspended) } };
    // null says that the selection did not run, which a reader must not take for 0 pending
    // additions.
    o.insert(QStringLiteral("pendingAdditions"),
        cycle.pendingAdditions ? QJsonValue(*cycle.pendingAdditions) : QJsonValue(QJsonValue::Null));
    return o;
}

} // namespace

MonitorStatus::Verdict MonitorStatus::verdict(
    const LastCycle &cycle, int maxAgeMinutes, const QDateTime &now, std::optional<int> warningAgeMinutes)
{
    // The findings are gathered in three lists and joined at the end, most serious first. An
    // entry's list decides its effect: one in critical or warnings raises the status, one in notes
    // is only shown.
    QStringList critical;
    QStringList warnings;
    QStringList notes;
    // A record dated after now, as when the clock was set back, counts as age 0 and not as a
    // negative age.
    const qint64 ageSeconds = std::max<qint64>(0, cycle.endedAt.secsTo(now));
    const QString ago = QStringLiteral("há %1 min").arg(ageSeconds / 60);
    // Exactly one of these branches applies, and a failure goes before the age, so an old failed
    // cycle is reported as failed. The limits are compared in seconds and must be exceeded: with
    // 60 minutes, 3600 seconds still pass and 3601 are critical, although the text shows 60 min
    // for both.
    if (cycle.outcome == LastCycle::Outcome::Failed)
        critical << QStringLiteral("último ciclo terminou com falha %1: %2").arg(ago, cycle.message);
    else if (ageSeconds > qint64(maxAgeMinutes) * 60)
        critical << QStringLiteral("último ciclo terminou %1 (limite %2 min)").arg(ago).arg(maxAgeMinutes);
    else if (warningAgeMinutes && ageSeconds > qint64(*warningAgeMinutes) * 60)
        warnings
            << QStringLiteral("último ciclo terminou %1 (limite de atenção %2 min)").arg(ago).arg(*warningAgeMinutes);
    else
        notes << QStringLiteral("último ciclo terminou %1").arg(ago);

    if (cycle.duplicates > 0)
        warnings << QStringLiteral("%1 aditivo(s) recebido(s) DUAS vezes pela plataforma: peça a ela que remova um dos "
                                   "identificadores (veltrano --status os lista)")
                        .arg(cycle.duplicates);
    // A suspended export and additions merely in doubt share one entry, so the same doubts are not
    // reported twice.
    if (!cycle.exportSuspended.isEmpty())
        warnings << QStringLiteral("exportação suspensa: %1 aditivos em dúvida aguardam resposta")
                        .arg(cycle.additionsInDoubt);
    else if (cycle.additionsInDoubt > 0)
        warnings << QStringLiteral("%1 aditivo(s) em dúvida aguardando o operador").arg(cycle.additionsInDoubt);
    if (cycle.staleSending > 0)
        warnings << QStringLiteral("%1 aditivo(s) \"enviando\" há mais de %2 min: o programa que os enviava terminou "
                                   "sem concluir")
                        .arg(cycle.staleSending)
                        .arg(staleRecordMinutes);
    if (cycle.staleOnPlatform > 0)
        warnings << QStringLiteral("%1 aditivo(s) \"na plataforma\" sem gravação no banco de dados há mais de %2 min")
                        .arg(cycle.staleOnPlatform)
                        .arg(staleRecordMinutes);
    if (cycle.sentWithoutIdentifier > 0)
        warnings << QStringLiteral("%1 aditivo(s) marcado(s) como enviado(s) sem UUID por este programa")
                        .arg(cycle.sentWithoutIdentifier);
    if (!cycle.loginRecordProblem.isEmpty())
        warnings << QStringLiteral("registro de logins recusados ilegível: ") + cycle.loginRecordProblem;

    // Refused logins are a note and do not raise the status by themselves; both the count and a
    // valid time are needed for the sentence to make sense.
    if (cycle.loginRefusals > 0 && cycle.nextLogin.isValid())
        notes << QStringLiteral("login recusado %1 vez(es), próximo login automático a partir de %2")
                     .arg(cycle.loginRefusals)
                     .arg(LoginRefusals::timeText(cycle.nextLogin));
    notes << QStringLiteral("%1 aditivo(s) exportado(s) no último ciclo").arg(cycle.additionsExported);
    if (cycle.pendingAdditions)
        notes << QStringLiteral("%1 aditivo(s) pendente(s)").arg(*cycle.pendingAdditions);

    Verdict v;
    // The most serious list that is not empty decides. Warnings found beside a critical entry
    // still appear in the line.
    v.status = !critical.isEmpty() ? 2 : !warnings.isEmpty() ? 1 : 0;
    // The thresholds are converted from minutes to seconds, the unit of the value, with 64-bit
    // arithmetic so that a large number of minutes cannot overflow.
    QStringList performance { performanceValue(QStringLiteral("last_cycle_age"), ageSeconds, QStringLiteral("s"),
        warningAgeMinutes ? QString::number(qint64(*warningAgeMinutes) * 60) : QString(),
        QString::number(qint64(maxAgeMinutes) * 60)) };
    // When the count is unknown the label is left out, since a 0 would be drawn as a real
    // measurement.
    if (cycle.pendingAdditions)
        performance << performanceValue(QStringLiteral("pending"), *cycle.pendingAdditions);
    // A warning threshold of 0 means that a value above 0 warns, which matches the entries above.
    // exported and login_refusals get no threshold, because they do not change the status.
    performance << performanceValue(QStringLiteral("in_doubt"), cycle.additionsInDoubt, {}, QStringLiteral("0"))
                << performanceValue(QStringLiteral("exported"), cycle.additionsExported)
                << performanceValue(
                       QStringLiteral("sent_without_uuid"), cycle.sentWithoutIdentifier, {}, QStringLiteral("0"))
                << performanceValue(QStringLiteral("stale_records"), cycle.staleSending + cycle.staleOnPlatform, {},
                       QStringLiteral("0"))
                << performanceValue(QStringLiteral("duplicates"), cycle.duplicates, {}, QStringLiteral("0"))
                << performanceValue(QStringLiteral("login_refusals"), cycle.loginRefusals);
    v.line = lineOf(v.status, (critical + warnings + notes).join(QStringLiteral(", ")), performance.join(u' '));
    return v;
}

QString MonitorStatus::unknownLine(const QString &problem)
{
    return lineOf(unknownStatus, problem);
}

int MonitorStatus::run(
    const QString &homeFolder, int maxAgeMinutes, bool json, QTextStream &out, std::optional<int> warningAgeMinutes)
{
    const Reading reading = readRecord(homeFolder);
    Verdict v;
    // The clock is read once, here, so the age in the text and the one in the performance data
    // agree.
    if (reading.cycle)
        v = verdict(*reading.cycle, maxAgeMinutes, QDateTime::currentDateTime(), warningAgeMinutes);
    else
        v = { unknownStatus, lineOf(unknownStatus, reading.problem) };
    if (!json) {
        out << v.line << "\n";
        return v.status;
    }
    QJsonObject o { { QStringLiteral("home"), QDir::toNativeSeparators(homeFolder) },
        { QStringLiteral("monitor"),
            QJsonObject { { QStringLiteral("status"), v.status }, { QStringLiteral("summary"), v.line } } } };
    // The counts are written only when there is a record. Without one their keys are absent, and
    // lastCycle is null with the reason under error, so a reader must test for that before it
    // looks for counts.
    if (const std::optional<LastCycle> &cycle = reading.cycle) {
        o.insert(QStringLiteral("lastCycle"), cycleAsJson(*cycle));
        o.insert(QStringLiteral("additionsInDoubt"), cycle->additionsInDoubt);
        o.insert(QStringLiteral("sentWithoutIdentifier"), cycle->sentWithoutIdentifier);
        o.insert(QStringLiteral("duplicates"), cycle->duplicates);
        o.insert(QStringLiteral("staleRecords"),
            QJsonObject { { QStringLiteral("sending"), cycle->staleSending },
                { QStringLiteral("onPlatform"), cycle->staleOnPlatform } });
        o.insert(QStringLiteral("loginRefusals"), cycle->loginRefusals);
        o.insert(QStringLiteral("nextLogin"),
            cycle->nextLogin.isValid() ? QJsonValue(cycle->nextLogin.toUTC().toString(Qt::ISODate))
                                       : QJsonValue(QJsonValue::Null));
    } else {
        o.insert(QStringLiteral("lastCycle"), QJsonValue::Null);
        o.insert(QStringLiteral("error"), reading.problem);
    }
    // The compact form has no line breaks, so the answer is a single line in JSON as well.
    out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) << "\n";
    return v.status;
}

} // namespace veltrano
