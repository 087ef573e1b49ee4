/*
 * Saves the end of a processing cycle as a small ini file and turns it back into a LastCycle or a
 * sentence for the user. write() and read() share the key names and the functions that give the
 * mode and outcome texts, so a changed text applies to both directions. read() accepts a file only
 * when end time, mode and outcome are all recognised.
 */
#include "app/LastCycle.h"

#include "api/AnsiTextFile.h"
#include "app/IniFile.h"
#include "app/PersistentLog.h"

#include <QDir>

namespace veltrano {

namespace {

const QString endKey = QStringLiteral("Fim");
const QString modeKey = QStringLiteral("Modo");
const QString outcomeKey = QStringLiteral("Resultado");
const QString messageKey = QStringLiteral("Mensagem");

QString modeValue(bool automatic)
{
    return automatic ? QStringLiteral("automatico") : QStringLiteral("manual");
}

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

} // namespace

QString LastCycle::filePathIn(const QString &homeFolder)
{
    return QDir(homeFolder).filePath(PersistentLog::folderName() + QStringLiteral("/last-cycle.ini"));
}

// The folder is made first, since the log may not have created it yet; mkpath() also succeeds when
// it exists. The message is cut after escaping, because the limit of 2047 characters that IniFile
// reads back applies to the text as written.
void LastCycle::write(const QString &homeFolder) const
{
    const QString path = filePathIn(homeFolder);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw FileWriteError(QStringLiteral("A pasta %1 não pôde ser criada.").arg(folder).toStdString());
    // One line per key: the message's line breaks are written escaped, as in the log.
    writeAnsiTextFile(path,
        { u'[' + sectionName() + u']', endKey + u'=' + PersistentLog::timeStamp(endedAt),
            modeKey + u'=' + modeValue(automatic), outcomeKey + u'=' + outcomeValue(outcome),
            messageKey + u'=' + PersistentLog::escapedLine(message).left(IniFile::maxValueLength) });
}

std::optional<LastCycle> LastCycle::read(const QString &homeFolder)
{
    const IniFile file(filePathIn(homeFolder));
    const QString section = sectionName();
    LastCycle cycle;
    // A missing file, section or key gives an empty text, which parses to an invalid date, so "no
    // cycle yet" and a damaged time leave through the same return.
    cycle.endedAt = QDateTime::fromString(file.readString(section, endKey, QString()), Qt::ISODateWithMs);
    if (!cycle.endedAt.isValid())
        return std::nullopt;

    const QString mode = file.readString(section, modeKey, QString());
    // Checked against both texts, since the comparison below would otherwise take any unknown word
    // for manual mode.
    if (mode != modeValue(true) && mode != modeValue(false))
        return std::nullopt;
    cycle.automatic = mode == modeValue(true);

    const QString outcome = file.readString(section, outcomeKey, QString());
    bool known = false;
    // Tries each outcome's written text; a new enumerator must be added to this list too, or
    // read() rejects files that hold it.
    for (const Outcome candidate : { Outcome::Completed, Outcome::Failed, Outcome::Stopped }) {
        if (outcome == outcomeValue(candidate)) {
            cycle.outcome = candidate;
            known = true;
        }
    }
    if (!known)
        return std::nullopt;
    // The message is optional, and its line breaks stay in the escaped form that write() gave
    // them.
    cycle.message = file.readString(section, messageKey, QString());
    return cycle;
}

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
