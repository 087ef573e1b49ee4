/*
 * Settles which of several installations on the same database exports additions. Each publishes a
 * marker in a session variable of its connection and reads the others' from the engine's
 * monitoring table; the marker goes when the connection does. takeExportTurn first reads the
 * standby file, which remembers an exporter that may no longer be connected, then the markers, and
 * only then announces itself as a candidate and waits for the field to clear. viewExportTurn reads
 * the same two sources for display and publishes nothing. The connection must stay the same from
 * candidacy to export, since the marker belongs to it.
 */
#include "export/ExportTurn.h"

#include "backoffice/DatabaseError.h"
#include "backoffice/Statement.h"
#include "text/AnsiTextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QMap>
#include <QSysInfo>
#include <QThread>

namespace veltrano {

namespace {

// The engine keeps a context variable's value in 255 characters; the folder gives way first.
constexpr int markerCharacters = 250;
// The longest state word of 9, four separators, a 20-character UTC time and 150 for the folder
// make 183, which leaves 67 of the 250 for host and process number.
constexpr int folderCharacters = 150;

// ExportMarker::parse knows the same three words. Installations read each other's markers, so a
// word changed in one of them would make it invisible to the others.
QString stateWord(ExportMarker::State state)
{
    switch (state) {
    case ExportMarker::State::Candidate:
        return QStringLiteral("candidata");
    case ExportMarker::State::Exporting:
        return QStringLiteral("exporta");
    case ExportMarker::State::StandingBy:
        return QStringLiteral("aguarda");
    }
    return QString();
}

QString timeText(const QDateTime &time)
{
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QStringLiteral("?");
}

QString isoTime(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODate);
}

// Every marker of an attachment of this database that this user may see, its own included.
QList<ExportMarker> readMarkers(BackofficeConnection &database)
{
    // Variables of a transaction have no attachment number and are left out. The order by
    // attachment matters: otherIn and the candidate loop take the first match as the lowest.
    // Firebird freezes its monitoring tables for the length of a transaction, so a repeated look
    // shows changes only when it runs in a new one.
    const Statement selection(
        {
            QStringLiteral("select c.mon$attachment_id as attachment, c.mon$variable_value as marker,"),
            QStringLiteral("       iif(c.mon$attachment_id = current_connection, 1, 0) as own"),
            QStringLiteral("  from mon$context_variables c"),
            QStringLiteral(" where c.mon$variable_name = 'VELTRANO_EXPORTA'"),
            QStringLiteral("   and c.mon$attachment_id is not null"),
            QStringLiteral(" order by c.mon$attachment_id"),
        },
        { QStringLiteral("attachment"), QStringLiteral("marker"), QStringLiteral("own") });
    QList<ExportMarker> markers;
    for (const Row row : selectRows(database, selection)) {
        std::optional<ExportMarker> marker = ExportMarker::parse(row.fieldAsText(QStringLiteral("marker")));
        if (!marker)
            continue; // not one of ours
        marker->attachment = row.fieldAsInteger(QStringLiteral("attachment"));
        marker->ownAttachment = row.fieldAsInteger(QStringLiteral("own")) == 1;
        markers << *marker;
    }
    return markers;
}

void publish(BackofficeConnection &database, ExportMarker::State state, const Installation &me)
{
    ExportMarker marker;
    marker.state = state;
    marker.installation = me;
    // Setting the variable replaces the connection's earlier marker, so a connection has one state
    // at a time. The table rdb$database has a single row, so the function runs once.
    Statement setting({ QStringLiteral("select rdb$set_context('USER_SESSION', 'VELTRANO_EXPORTA', :marker)"),
                          QStringLiteral("       as done from rdb$database") },
        { QStringLiteral("done") });
    setting.bind(QStringLiteral("marker"), marker.text());
    selectRows(database, setting);
}

// The pointer leads into the list given and is good only until that list is replaced;
// takeExportTurn therefore looks it up again after each reading.
const ExportMarker *ownMarker(const QList<ExportMarker> &markers)
{
    for (const ExportMarker &m : markers) {
        if (m.ownAttachment)
            return &m;
    }
    return nullptr;
}

// Gives the match with the lowest attachment, as readMarkers sorts by it. Another process of this
// same folder counts as another one too.
const ExportMarker *otherIn(const QList<ExportMarker> &markers, ExportMarker::State state)
{
    for (const ExportMarker &m : markers) {
        if (!m.ownAttachment && m.state == state)
            return &m;
    }
    return nullptr;
}

QString otherExportsEntry(const Installation &me, const Installation &other)
{
    if (me.sameInstallation(other))
        return QStringLiteral("Outro processo desta mesma pasta exporta aditivos deste banco (%1): este não exporta "
                              "enquanto ele estiver ativo.")
            .arg(other.description());
    return QStringLiteral("Outra instalação exporta aditivos deste banco (%1): esta não exporta enquanto ela estiver "
                          "ativa.")
        .arg(other.description());
}

// Another one exports: stand by, and remember it (not a copy in this very folder, whose records this one sees).
ExportTurn standBy(BackofficeConnection &database, const Installation &me, const StandbyFile &file,
    const ExportMarker &exporter, const QDateTime &now)
{
    ExportTurn turn;
    turn.decision = ExportTurn::Decision::OtherExports;
    turn.other = exporter.installation;
    turn.logEntries << otherExportsEntry(me, exporter.installation);
    if (!me.sameInstallation(exporter.installation)) {
        // A failure to write the file is only logged: the exporter was just seen connected, so the
        // decision to stand by holds for this cycle without it.
        try {
            file.write({ exporter.installation, now });
        } catch (const ExportTurnError &e) {
            turn.logEntries << QString::fromUtf8(e.what());
        }
    }
    publish(database, ExportMarker::State::StandingBy, me);
    return turn;
}

QString rememberedEntry(const StandbyFile::Remembered &remembered, const QDateTime &until, const QString &path)
{
    return QStringLiteral("A instalação que exporta aditivos deste banco (%1) não está conectada; foi vista por "
                          "último em %2. Esta não exporta até %3, para não enviar de novo um aditivo que aquela "
                          "deixou em envio; para que esta exporte antes, apague o arquivo %4.")
        .arg(remembered.exporter.description(), timeText(remembered.lastSeen), timeText(until),
            QDir::toNativeSeparators(path));
}

} // namespace

QString Installation::description() const
{
    return QStringLiteral("máquina %1, pasta %2, processo %3, desde %4")
        .arg(host, QDir::toNativeSeparators(folder))
        .arg(pid)
        .arg(timeText(since));
}

QString ExportMarker::text() const
{
    // The folder comes last for two reasons: the cut at 250 characters falls on it first, and it
    // is the one field that may hold the separator.
    QString text = stateWord(state) + QLatin1Char('|') + installation.host + QLatin1Char('|')
        + QString::number(installation.pid) + QLatin1Char('|') + isoTime(installation.since) + QLatin1Char('|')
        + installation.folder;
    return text.left(markerCharacters);
}

std::optional<ExportMarker> ExportMarker::parse(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('|'));
    if (parts.size() < 5)
        return std::nullopt;
    ExportMarker marker;
    if (parts[0] == QLatin1String("candidata"))
        marker.state = State::Candidate;
    else if (parts[0] == QLatin1String("exporta"))
        marker.state = State::Exporting;
    else if (parts[0] == QLatin1String("aguarda"))
        marker.state = State::StandingBy;
    else
        return std::nullopt;
    bool ok = false;
    marker.installation.host = parts[1];
    marker.installation.pid = parts[2].toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    marker.installation.since = QDateTime::fromString(parts[3], Qt::ISODate);
    // A folder "C:/a|b" was split in two, so its marker has six parts; joining from the fifth on
    // restores it.
    marker.installation.folder = parts.mid(4).join(QLatin1Char('|'));
    return marker;
}

Installation thisInstallation(const QString &programFolder)
{
    Installation me;
    me.host = QSysInfo::machineHostName();
    // A separator in the host name would shift the fields after it when the marker is parsed.
    me.host.remove(QLatin1Char('|'));
    const QFileInfo info(programFolder);
    // The canonical path resolves links, so that two ways to the same folder give one text. It is
    // empty for a folder that does not exist, and the absolute path is used then. A path of 200
    // characters becomes three dots and its last 147.
    me.folder = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    // A long folder is named by its end, the part that tells folders apart, the same way by every process.
    if (me.folder.size() > folderCharacters)
        me.folder = QStringLiteral("...") + me.folder.right(folderCharacters - 3);
    me.pid = QCoreApplication::applicationPid();
    return me;
}

StandbyFile::StandbyFile(const QString &programFolder)
    : m_path(QDir(programFolder).filePath(fileName()))
{
}

QString StandbyFile::fileName()
{
    return QStringLiteral("OutraInstalacaoExporta.txt");
}

// An empty result means only that there is no file. A file that is there but cannot be understood
// throws, so that the caller cannot mistake it for the absence of an exporter.
std::optional<StandbyFile::Remembered> StandbyFile::read() const
{
    QFile file(m_path);
    if (!file.exists())
        return std::nullopt;
    const auto unreadable = [&](const QString &why) {
        return ExportTurnError(QStringLiteral("O arquivo %1 não pode ser lido (%2): esta instalação não exporta "
                                              "aditivos até que ele seja apagado.")
                                   .arg(QDir::toNativeSeparators(m_path), why)
                                   .toStdString());
    };
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable(file.errorString());
    QMap<QString, QString> values;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        // Only the first equals sign splits, so a folder with one in its name survives, and lines
        // without a name before it are dropped. The trimming above also takes off the carriage
        // return of a file saved with Windows line ends.
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        if (equals > 0)
            values.insert(text.left(equals), text.mid(equals + 1));
    }
    Remembered remembered;
    remembered.exporter.host = values.value(QStringLiteral("Maquina"));
    remembered.exporter.folder = values.value(QStringLiteral("Pasta"));
    remembered.exporter.pid = values.value(QStringLiteral("Processo")).toLongLong();
    remembered.exporter.since = QDateTime::fromString(values.value(QStringLiteral("Desde")), Qt::ISODate);
    remembered.lastSeen = QDateTime::fromString(values.value(QStringLiteral("VistaEm")), Qt::ISODate);
    // Host, folder and last sighting are required. A missing process number becomes 0, and a
    // missing start time is merely shown as a question mark.
    if (remembered.exporter.host.isEmpty() || remembered.exporter.folder.isEmpty() || !remembered.lastSeen.isValid())
        throw unreadable(QStringLiteral("faltam Maquina, Pasta ou VistaEm"));
    return remembered;
}

void StandbyFile::write(const Remembered &remembered) const
{
    const QString text = QStringLiteral("Maquina=%1\nPasta=%2\nProcesso=%3\nDesde=%4\nVistaEm=%5\n")
                             .arg(remembered.exporter.host, remembered.exporter.folder)
                             .arg(remembered.exporter.pid)
                             .arg(isoTime(remembered.exporter.since), isoTime(remembered.lastSeen));
    try {
        replaceFile(m_path, text.toUtf8(), Durability::Flushed);
    } catch (const FileWriteError &e) {
        throw ExportTurnError(QStringLiteral("A instalação que exporta aditivos deste banco não pôde ser lembrada: %1")
                                  .arg(QString::fromUtf8(e.what()))
                                  .toStdString());
    }
}

void StandbyFile::remove() const
{
    if (QFile::exists(m_path) && !QFile::remove(m_path))
        throw ExportTurnError(
            QStringLiteral("O arquivo %1 não pôde ser apagado").arg(QDir::toNativeSeparators(m_path)).toStdString());
}

ExportTurn takeExportTurn(
    BackofficeConnection &database, const QString &programFolder, const ExportTurnOptions &options)
{
    ExportTurn turn;
    Installation me = thisInstallation(programFolder);
    const StandbyFile file(programFolder);
    // Taken once: expiry, last sighting and start time all use this moment, even when the wait
    // below takes longer.
    const QDateTime now = options.now();

    std::optional<StandbyFile::Remembered> remembered;
    try {
        remembered = file.read();
    } catch (const ExportTurnError &e) {
        // Held back until the operator removes it: a file that said "stand by" must never count as silence.
        turn.decision = ExportTurn::Decision::RememberedExporter;
        turn.logEntries << QString::fromUtf8(e.what());
        return turn;
    }
    // The wait runs from the last sighting and is over at its exact limit: with 600 seconds and a
    // sighting at 10:00:00 it holds at 10:09:59 and no longer at 10:10:00. The lambda looks at the
    // variable itself, so after the reset below it gives false.
    const auto rememberedHolds
        = [&] { return remembered && now < remembered->lastSeen.addSecs(options.takeOverAfter.count()); };

    try {
        QList<ExportMarker> markers = readMarkers(database);
        const ExportMarker *own = ownMarker(markers);
        // This connection took the turn in an earlier call, so no new candidacy is needed. A
        // standby file still there would name an exporter that no longer holds this one back.
        if (own && own->state == ExportMarker::State::Exporting) {
            if (remembered)
                file.remove();
            return turn;
        }
        // A cycle that sees another installation export writes the sighting anew, so the wait
        // before taking over starts again from the latest one.
        if (const ExportMarker *exporter = otherIn(markers, ExportMarker::State::Exporting))
            return standBy(database, me, file, *exporter, now);

        if (remembered) {
            // The remembered one back and deciding (restarted after a kill): it goes on where it stopped.
            for (const ExportMarker &m : markers) {
                if (!m.ownAttachment && m.state == ExportMarker::State::Candidate
                    && m.installation.sameInstallation(remembered->exporter))
                    return standBy(database, me, file, m, now);
            }
            if (rememberedHolds()) {
                turn.decision = ExportTurn::Decision::RememberedExporter;
                turn.other = remembered->exporter;
                turn.logEntries << rememberedEntry(
                    *remembered, remembered->lastSeen.addSecs(options.takeOverAfter.count()), file.path());
                // Published as standing by and not as a candidate, so that others do not wait for
                // an installation that will not export.
                publish(database, ExportMarker::State::StandingBy, me);
                return turn;
            }
            turn.logEntries << QStringLiteral("A instalação que exportava aditivos deste banco (%1) não é vista desde "
                                              "%2: esta passa a exportar.")
                                   .arg(remembered->exporter.description(), timeText(remembered->lastSeen));
            file.remove();
            remembered.reset();
        }

        me.since = now;
        // Announce first, look afterwards: of two installations starting together, at least the
        // later to announce then sees the other. Looking first, both could find nobody and both
        // export.
        publish(database, ExportMarker::State::Candidate, me);
        QElapsedTimer waited;
        waited.start();
        bool steppedBack = false;
        std::optional<Installation> steppedBackFor; // the lower candidate, which may export from now on
        // Candidates on attachments 12 and 15 show the course: 15 finds a lower number, steps back
        // and publishes standing by; 12 finds none lower and waits; at its next look no candidate
        // is left and it publishes exporting; 15 then sees an exporter and stands by. Attachment
        // numbers differ, so of two candidates that see each other just one yields.
        for (;;) {
            markers = readMarkers(database);
            own = ownMarker(markers);
            // Without a marker of its own on the current connection, this installation cannot be
            // seen by the others, so it does not export.
            if (!own) {
                turn.decision = ExportTurn::Decision::OtherCandidate;
                turn.logEntries << QStringLiteral("A conexão com o banco mudou enquanto esta instalação decidia se "
                                                  "exporta aditivos: não exporta neste ciclo.");
                return turn;
            }
            if (const ExportMarker *exporter = otherIn(markers, ExportMarker::State::Exporting)) {
                ExportTurn standing = standBy(database, me, file, *exporter, now);
                standing.logEntries = turn.logEntries + standing.logEntries;
                return standing;
            }
            const ExportMarker *candidate = otherIn(markers, ExportMarker::State::Candidate);
            // Having stepped back bars the way for the rest of the cycle, even when the other
            // candidate has gone, because that one may have exported in between.
            if (!candidate && !steppedBack) {
                publish(database, ExportMarker::State::Exporting, me);
                return turn;
            }
            if (candidate && !steppedBack) {
                for (const ExportMarker &m : markers) {
                    if (!m.ownAttachment && m.state == ExportMarker::State::Candidate && m.attachment < own->attachment
                        && !steppedBack) {
                        steppedBack = true;
                        steppedBackFor = m.installation;
                    }
                }
                if (steppedBack)
                    publish(database, ExportMarker::State::StandingBy, me);
            }
            // Tested after the look and before the sleep, so the last look comes when the time is
            // up: with a settle time of 2000 ms and a look every 500, the fifth look gives up at
            // about 2000.
            if (!candidate || waited.elapsed() >= options.settleTime.count()) {
                // The other one left, or is still deciding: look again next cycle. One this installation stepped
                // back for may have exported before it went (killed at once): it is remembered as an exporter.
                if (steppedBackFor && !me.sameInstallation(*steppedBackFor)) {
                    try {
                        file.write({ *steppedBackFor, now });
                    } catch (const ExportTurnError &e) {
                        turn.logEntries << QString::fromUtf8(e.what());
                    }
                }
                turn.decision = ExportTurn::Decision::OtherCandidate;
                if (candidate)
                    turn.other = candidate->installation;
                turn.logEntries << QStringLiteral("Outra instalação decidia ao mesmo tempo se exporta aditivos deste "
                                                  "banco (%1): esta não exporta neste ciclo.")
                                       .arg(candidate ? candidate->installation.description()
                                                      : QStringLiteral("já desconectada"));
                return turn;
            }
            QThread::msleep(static_cast<unsigned long>(options.lookEvery.count()));
        }
    } catch (const DatabaseError &e) {
        turn.logEntries << QStringLiteral("Não foi possível saber pelo banco se outra instalação exporta aditivos: %1")
                               .arg(e.message());
    } catch (const ExportTurnError &e) {
        turn.logEntries << QString::fromUtf8(e.what());
    }
    // Reached only after a failure above. The standby file still counts without the database; when
    // its wait is over, or there is none, the installation exports, so a monitoring table that
    // cannot be read does not stop the exports.
    if (rememberedHolds()) {
        turn.decision = ExportTurn::Decision::RememberedExporter;
        turn.other = remembered->exporter;
        turn.logEntries << rememberedEntry(
            *remembered, remembered->lastSeen.addSecs(options.takeOverAfter.count()), file.path());
    } else {
        turn.decision = ExportTurn::Decision::Export;
        turn.logEntries << QStringLiteral("Esta instalação exporta como se fosse a única deste banco.");
    }
    return turn;
}

QString ExportTurnView::text() const
{
    return QStringLiteral("Exportação de aditivos deste banco: ") + summary();
}

QString ExportTurnView::summary() const
{
    QString line;
    if (!error.isEmpty())
        return QStringLiteral("não foi possível ver pelo banco (%1)").arg(error);
    // A connected exporter goes before a remembered one. The deadline shown for the remembered one
    // is reckoned with the default takeOverAfter.
    if (exporter && exporterIsThis)
        line += QStringLiteral("esta instalação exporta (processo %1, desde %2)")
                    .arg(exporter->pid)
                    .arg(timeText(exporter->since));
    else if (exporter)
        line += QStringLiteral("outra instalação exporta (%1); esta aguarda").arg(exporter->description());
    else if (remembered)
        line += QStringLiteral(
            "nenhuma instalação exporta agora; esta aguarda a que exportava (%1), vista por último em "
            "%2, até %3 ou até que o arquivo %4 seja apagado")
                    .arg(remembered->exporter.description(), timeText(remembered->lastSeen),
                        timeText(remembered->lastSeen.addSecs(ExportTurnOptions().takeOverAfter.count())),
                        QDir::toNativeSeparators(standbyPath));
    else
        line += QStringLiteral("nenhuma instalação exporta agora");
    // Firebird shows an ordinary user only that user's own connections, so the finding above may
    // be incomplete.
    if (!seesEveryUser)
        line += QStringLiteral("; o usuário %1 vê só as conexões dele: as instalações deste banco devem usar todas o "
                               "mesmo usuário (DbUser) ou SYSDBA")
                    .arg(user);
    return line;
}

QJsonObject ExportTurnView::json() const
{
    const auto installation = [](const Installation &i) {
        return QJsonObject { { QStringLiteral("host"), i.host }, { QStringLiteral("folder"), i.folder },
            { QStringLiteral("pid"), i.pid }, { QStringLiteral("since"), isoTime(i.since) } };
    };
    QJsonObject o;
    if (!error.isEmpty())
        o.insert(QStringLiteral("error"), error);
    // The exporter and remembered keys are null rather than absent when there is none; error is
    // the only key that may be missing.
    o.insert(QStringLiteral("exporter"), exporter ? QJsonValue(installation(*exporter)) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("exporterIsThis"), exporterIsThis);
    // True when another installation exports, or when none does and one is remembered; false when
    // this one exports, even with a standby file left over.
    o.insert(QStringLiteral("standingBy"), (exporter && !exporterIsThis) || (!exporter && remembered.has_value()));
    if (remembered) {
        QJsonObject r = installation(remembered->exporter);
        r.insert(QStringLiteral("lastSeen"), isoTime(remembered->lastSeen));
        o.insert(QStringLiteral("remembered"), r);
    } else {
        o.insert(QStringLiteral("remembered"), QJsonValue::Null);
    }
    o.insert(QStringLiteral("standbyFile"), standbyPath);
    o.insert(QStringLiteral("user"), user);
    o.insert(QStringLiteral("seesEveryUser"), seesEveryUser);
    return o;
}

ExportTurnView viewExportTurn(BackofficeConnection &database, const QString &programFolder)
{
    ExportTurnView view;
    const StandbyFile file(programFolder);
    view.standbyPath = file.path();
    try {
        // An unreadable file settles the matter before the database is asked, as takeExportTurn
        // holds back for it in any case.
        view.remembered = file.read();
    } catch (const ExportTurnError &e) {
        view.error = QString::fromUtf8(e.what());
        return view;
    }
    try {
        const Statement who({ QStringLiteral("select current_user as user_name, current_role as role_name"),
                                QStringLiteral("  from rdb$database") },
            { QStringLiteral("user_name"), QStringLiteral("role_name") });
        const SelectedRows rows = selectRows(database, who);
        view.user = rows.first().fieldAsText(QStringLiteral("user_name")).trimmed();
        view.seesEveryUser = view.user.compare(QLatin1String("SYSDBA"), Qt::CaseInsensitive) == 0
            || rows.first().fieldAsText(QStringLiteral("role_name")).trimmed() == QLatin1String("RDB$ADMIN");
        const Installation me = thisInstallation(programFolder);
        for (const ExportMarker &m : readMarkers(database)) {
            // The viewing connection itself is passed over. A process of the same folder that
            // exports does so on another connection, so it is recognized by its installation and
            // not by ownAttachment.
            if (m.state == ExportMarker::State::Exporting && !m.ownAttachment) {
                view.exporter = m.installation;
                view.exporterIsThis = m.installation.sameInstallation(me);
                break;
            }
        }
    } catch (const DatabaseError &e) {
        // What the file told stays in the view: summary then gives only the error, json the
        // remembered installation too.
        view.error = e.message();
    }
    return view;
}

} // namespace veltrano
