/*
 * Keeps a record of the last finished cycle in a small ini file under the home folder and turns it
 * back into a LastCycle. write() lays out the lines itself and replaces the whole file, while
 * read() fetches the bytes and leaves their interpretation to fromContent(). Both directions share
 * the key names and the mode and outcome texts below, so a change to one of these makes existing
 * records unreadable or incomplete. Figures missing from a record are tolerated, but a malformed
 * one discards the whole record.
 */
#include "app/status/LastCycle.h"

#include "app/log/PersistentLog.h"
#include "app/settings/IniFile.h"
#include "text/AnsiTextFile.h"
#include "text/SystemFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace veltrano {

namespace {

const QString endKey = QStringLiteral("Fim");
const QString modeKey = QStringLiteral("Modo");
const QString outcomeKey = QStringLiteral("Resultado");
const QString messageKey = QStringLiteral("Mensagem");
const QString exportedKey = QStringLiteral("AditivosExportados");
const QString pendingKey = QStringLiteral("AditivosPendentes");
const QString exportSuspendedKey = QStringLiteral("ExportacaoSuspensa");
const QString duplicatesKey = QStringLiteral("Duplicados");
const QString inDoubtKey = QStringLiteral("AditivosEmDuvida");
const QString staleSendingKey = QStringLiteral("EnviandoSemConclusao");
const QString staleOnPlatformKey = QStringLiteral("NaPlataformaSemGravacao");
const QString sentWithoutIdentifierKey = QStringLiteral("EnviadosSemUUID");
const QString loginRefusalsKey = QStringLiteral("LoginsRecusados");
const QString nextLoginKey = QStringLiteral("ProximoLogin");
const QString loginRecordProblemKey = QStringLiteral("RegistroDeLoginIlegivel");

// Owner and group can enter the folder and read the file, only the owner can change them, and
// others get nothing.
constexpr unsigned folderMode = 0750;
constexpr unsigned fileMode = 0640;

QString modeValue(bool automatic)
{
    return automatic ? QStringLiteral("automatico") : QStringLiteral("manual");
}

// These texts are the stored form; fromContent() recognises an outcome by comparing with them. A
// new enumerator needs a text here and a place in that function's candidate list, or its records
// are read as no record.
QString outcomeValue(LastCycle::Outcome outcome)
{
    switch (outcome) {
    case LastCycle::Outcome::Completed:
        return QStringLiteral("concluido");
    case LastCycle::Outcome::Failed:
        return QStringLiteral("falhou");
    case LastCycle::Outcome::Stopped:
        return QStringLiteral("interrompido");
    }
    return QString();
}

// The folder, made with its mode when missing; one that is there keeps its own (the package's setgid group).
void makeMonitorFolder(const QString &folder)
{
    const int error = makeFolder(folder, folderMode);
    if (error == 0)
        return;
    throw FileWriteError(QStringLiteral("A pasta %1 não pôde ser criada: %2.")
                             .arg(QDir::toNativeSeparators(folder), systemErrorText(error)),
        systemErrorText(error));
}

// A whole number from 0; nothing for a value that is not one.
std::optional<int> countOf(const QString &text)
{
    // toInt() also fails on an empty text and on a number too large for int, so "12" gives 12
    // while "-1", "" and "3000000000" give nothing.
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

} // namespace

QString LastCycle::monitorFolderIn(const QString &homeFolder)
{
    return QDir(homeFolder).filePath(QStringLiteral("monitor"));
}

QString LastCycle::filePathIn(const QString &homeFolder)
{
    return QDir(monitorFolderIn(homeFolder)).filePath(QStringLiteral("last-cycle.ini"));
}

// The folder comes first because the file is written into it, and the former record goes last,
// once the new one is in place.
void LastCycle::write(const QString &homeFolder) const
{
    makeMonitorFolder(monitorFolderIn(homeFolder));
    const auto number = [](const QString &key, qint64 value) -> QString { return key + u'=' + QString::number(value); };
    // One line per key: the message's line breaks are written escaped, as in the log.
    QStringList lines { u'[' + sectionName() + u']', endKey + u'=' + PersistentLog::timeStamp(endedAt),
        modeKey + u'=' + modeValue(automatic), outcomeKey + u'=' + outcomeValue(outcome),
        messageKey + u'=' + PersistentLog::escapedLine(message).left(IniFile::maxValueLength),
        number(exportedKey, additionsExported) };
    // Left out when the number is unknown, so that a reader can tell "not known" from a count of
    // 0.
    if (pendingAdditions)
        lines << number(pendingKey, *pendingAdditions);
    // Cut after escaping, because escaping can lengthen the text and IniFile reads back no more
    // than maxValueLength characters of a value.
    if (!exportSuspended.isEmpty())
        lines << exportSuspendedKey + u'=' + PersistentLog::escapedLine(exportSuspended).left(IniFile::maxValueLength);
    lines << number(inDoubtKey, additionsInDoubt) << number(duplicatesKey, duplicates)
          << number(staleSendingKey, staleSending) << number(staleOnPlatformKey, staleOnPlatform)
          << number(sentWithoutIdentifierKey, sentWithoutIdentifier) << number(loginRefusalsKey, loginRefusals);
    // Stored in UTC to whole seconds, so the text does not depend on the local time zone;
    // fromContent() parses it with the same Qt::ISODate form.
    if (nextLogin.isValid())
        lines << nextLoginKey + u'=' + nextLogin.toUTC().toString(Qt::ISODate);
    if (!loginRecordProblem.isEmpty())
        lines << loginRecordProblemKey + u'='
                + PersistentLog::escapedLine(loginRecordProblem).left(IniFile::maxValueLength);
    writeAnsiTextFile(filePathIn(homeFolder), lines, fileMode);
    // Older programs kept the record in log/: one left there would only mislead whoever finds it.
    const QString formerPath
        = QDir(homeFolder).filePath(PersistentLog::folderName() + QStringLiteral("/last-cycle.ini"));
    // A failure here is thrown although the new record has already been written.
    if (QFileInfo::exists(formerPath) && !QFile::remove(formerPath))
        throw FileWriteError(
            QStringLiteral("O registro antigo %1 não pôde ser removido.").arg(QDir::toNativeSeparators(formerPath)));
}

// Has three outcomes: a record, nothing, or ReadError for a file that is there but cannot be read.
// Nothing stands both for a missing file and for content that fromContent() refuses.
std::optional<LastCycle> LastCycle::read(const QString &homeFolder)
{
    const IniFile::Content content = IniFile::readContent(filePathIn(homeFolder));
    // Checked before the bytes, since an unreadable file would otherwise pass for a missing one.
    if (!content.error.isEmpty())
        throw IniFile::ReadError(QStringLiteral("O arquivo %1 existe, mas não pôde ser lido: %2.")
                                     .arg(QDir::toNativeSeparators(filePathIn(homeFolder)), content.error));
    if (!content.bytes)
        return std::nullopt;
    return fromContent(*content.bytes);
}

std::optional<LastCycle> LastCycle::fromContent(const QByteArray &content)
{
    const QString section = sectionName();
    const auto value = [&](const QString &key) { return IniFile::valueIn(content, section, key); };
    LastCycle cycle;
    // The end time is required: a missing key becomes an empty text, which gives an invalid date,
    // so empty or foreign content is refused at this point.
    cycle.endedAt = QDateTime::fromString(value(endKey).value_or(QString()), Qt::ISODateWithMs);
    if (!cycle.endedAt.isValid())
        return std::nullopt;

    const QString mode = value(modeKey).value_or(QString());
    // Compared with both texts, since testing for the automatic one alone would turn an unknown
    // mode into a manual cycle.
    if (mode != modeValue(true) && mode != modeValue(false))
        return std::nullopt;
    cycle.automatic = mode == modeValue(true);

    const QString outcome = value(outcomeKey).value_or(QString());
    // Needed because cycle.outcome holds some value even when no candidate matches.
    bool known = false;
    for (const Outcome candidate : { Outcome::Completed, Outcome::Failed, Outcome::Stopped }) {
        if (outcome == outcomeValue(candidate)) {
            cycle.outcome = candidate;
            known = true;
        }
    }
    if (!known)
        return std::nullopt;
    // The text stays in the escaped, possibly shortened form that write() stored; it is not
    // unescaped.
    cycle.message = value(messageKey).value_or(QString());

    // The figures: absent from a record of an older program (they read as none), never of another form.
    for (const auto &[key, target] :
        { std::pair { exportedKey, &cycle.additionsExported }, std::pair { inDoubtKey, &cycle.additionsInDoubt },
            std::pair { duplicatesKey, &cycle.duplicates }, std::pair { staleSendingKey, &cycle.staleSending },
            std::pair { staleOnPlatformKey, &cycle.staleOnPlatform },
            std::pair { sentWithoutIdentifierKey, &cycle.sentWithoutIdentifier },
            std::pair { loginRefusalsKey, &cycle.loginRefusals } }) {
        // An absent key leaves the field's initial value; a present one such as "-1" or "abc"
        // makes the whole record count as none.
        const std::optional<QString> text = value(key);
        if (!text)
            continue;
        const std::optional<int> count = countOf(*text);
        if (!count)
            return std::nullopt;
        *target = *count;
    }
    // Handled apart from the other figures because its field is optional: an absent key leaves it
    // unset, not 0.
    if (const std::optional<QString> text = value(pendingKey)) {
        cycle.pendingAdditions = countOf(*text);
        if (!cycle.pendingAdditions)
            return std::nullopt;
    }
    cycle.exportSuspended = value(exportSuspendedKey).value_or(QString());
    // An absent key leaves nextLogin invalid, which is the state in which write() omits it; a text
    // that does not parse refuses the record.
    if (const std::optional<QString> text = value(nextLoginKey)) {
        cycle.nextLogin = QDateTime::fromString(*text, Qt::ISODate);
        if (!cycle.nextLogin.isValid())
            return std::nullopt;
    }
    cycle.loginRecordProblem = value(loginRecordProblemKey).value_or(QString());
    return cycle;
}

// Fixed English names, separate from the Portuguese texts stored in the file. They are string
// literals, so the caller must not free them.
const char *LastCycle::outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Completed:
        return "completed";
    case Outcome::Failed:
        return "failed";
    case Outcome::Stopped:
        return "stopped";
    }
    return "";
}

// Builds a sentence for people, adding the message only for a failed cycle: "Ciclo manual terminou
// com falha: " and then the reason.
QString LastCycle::description() const
{
    const QString cycle = automatic ? QStringLiteral("Ciclo automático") : QStringLiteral("Ciclo manual");
    switch (outcome) {
    case Outcome::Completed:
        return cycle + QStringLiteral(" concluído");
    case Outcome::Failed:
        return cycle + QStringLiteral(" terminou com falha: ") + message;
    case Outcome::Stopped:
        return cycle + QStringLiteral(" interrompido: o programa foi encerrado durante o ciclo");
    }
    return cycle;
}

} // namespace veltrano
