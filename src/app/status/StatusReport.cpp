/*
 * Answers the status command in three forms: readable text, one JSON object, or the short
 * monitoring check that is handed to MonitorStatus. For the first two, gather() fills a
 * StatusFacts once, and either the print functions or factsAsJson() turn it into output, so both
 * forms rest on the same facts. The folder's own records are read first and the database last,
 * which lets a broken settings file or a silent database still leave a useful report.
 * awaitsOperator() is the shared rule for which additions need a human answer, and both forms take
 * their count from it.
 */
#include "app/status/StatusReport.h"

#include "api/LoginRefusals.h"
#include "app/folder/FolderLock.h"
#include "app/folder/HomeFolder.h"
#include "app/log/PersistentLog.h"
#include "app/log/SecretScrubber.h"
#include "app/settings/AgentSetup.h"
#include "app/settings/IniFile.h"
#include "app/status/LastCycle.h"
#include "app/status/MonitorStatus.h"
#include "app/status/PendingWork.h"
#include "backoffice/BackofficeConnection.h"
#include "export/AdditionDoubts.h"
#include "export/AdditionsInFlight.h"
#include "export/DuplicateAlarms.h"
#include "export/SentWithoutIdentifier.h"
#include "text/Failure.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace veltrano {

namespace {

// The additions this program wrote back as sent without an identifier, until the operator acknowledges each.
void printSentWithoutIdentifier(const QList<SentWithoutIdentifier> &records, QTextStream &out)
{
    // The header is printed with a count of 0 too, so the operator can tell an empty list from a
    // check that did not run; the acknowledge hint below appears only when there is a row to
    // acknowledge.
    out << "Aditivos marcados como enviados sem UUID por este programa: " << records.size() << "\n";
    for (const SentWithoutIdentifier &r : records)
        out << "  " << r.key.text() << " (borderô/aditivo/cedente/área) em "
            << r.markedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << "; resposta: " << r.answerExcerpt << "\n";
    if (!records.isEmpty())
        out << "  Depois de conferir o aditivo na plataforma: veltrano --acknowledge-addition CHAVE\n";
}

// The additions whose document went out without an outcome in the database: those in doubt wait for the operator.
// The refused login and when the running agent tries the next one.
void printLoginRefusal(const std::optional<LoginRefusals::Record> &refusal, const QString &error, QTextStream &out)
{
    // An unreadable record is reported before the test for no refusal: gather() leaves the refusal
    // empty in that case, and the operator would otherwise see nothing at all.
    if (!error.isEmpty()) {
        out << "Login recusado: registro ilegível: " << error << "\n";
        return;
    }
    if (!refusal)
        return;
    // The wording follows the count: 1 gives "1 vez", 3 gives "3 vezes seguidas".
    out << "Login recusado pela plataforma: " << refusal->refusals
        << (refusal->refusals == 1 ? " vez" : " vezes seguidas") << " (a última em "
        << LoginRefusals::timeText(refusal->lastRefusal) << ", " << refusal->answer << "); ";
    // Both sides are compared as instants, so the current time in UTC needs no conversion. With
    // the next login at 10:15, 10:14 prints the time to wait for, while 10:15 itself already
    // counts as a pause that has ended.
    if (QDateTime::currentDateTimeUtc() < refusal->nextLogin)
        out << "próximo login automático a partir de " << LoginRefusals::timeText(refusal->nextLogin);
    else
        out << "a pausa acabou em " << LoginRefusals::timeText(refusal->nextLogin)
            << ": o próximo ciclo automático tenta o login";
    out << ". Confira EmailAut e PassAut.\n";
}

// Whether the operator is to answer it now: nobody is sending it, and neither the platform's answer nor the
// next cycle settles it by itself.
bool awaitsOperator(const AdditionInDoubt &d, bool copyRunning)
{
    // This test comes first because a live sender will still settle the addition: even a record
    // that says InDoubt does not call for the operator while a program holds the row.
    if (d.beingSent)
        return false;
    // With no record in this folder, the database mark is the only evidence. A marked row that
    // nobody is sending goes to the operator, since nothing here can tell how its sending ended.
    if (!d.record)
        return d.markedInDatabase;
    switch (d.record->state) {
    case InFlightAddition::State::InDoubt:
        return true;
    case InFlightAddition::State::Sending:
        return d.markedInDatabase || !copyRunning; // its writer no longer holds the row, or the folder
    case InFlightAddition::State::OnPlatform:
    case InFlightAddition::State::NotTaken:
        return false;
    }
    // Reached only by a value outside the enumerators. The switch has no default branch, so a
    // compiler that warns about unhandled enumerators can point here when a state is added.
    return false;
}

// Lists every entry of doubts, but the header and the closing hint use inDoubt, the smaller count
// that awaitsOperator() gives. With one row being sent, one OnPlatform and one InDoubt, three rows
// appear under a header that says 1. The caller must pass the count made with the same
// copyRunning, or the header and the row texts would disagree.
void printAdditionsInDoubt(const QList<AdditionInDoubt> &doubts, int inDoubt, bool copyRunning, QTextStream &out)
{
    const QDateTime now = QDateTime::currentDateTime();
    out << "Aditivos em dúvida (a plataforma pode já tê-los): " << inDoubt << "\n";
    for (const AdditionInDoubt &d : doubts) {
        out << "  " << d.key.text() << " (borderô/aditivo/cedente/área) ";
        // The record, if there is one, is left out here: its state may change at any moment while
        // the sender is at work.
        if (d.beingSent) {
            out << "sendo enviado agora por um programa que o reserva no banco de dados\n";
            continue;
        }
        // This check must stay ahead of the dereference below, as an entry known only from the
        // database has no record to read.
        if (!d.record) {
            out << "marcado em envio por outra instalação, ou por uma cópia cujo registro se perdeu\n";
            continue;
        }
        const InFlightAddition &r = *d.record;
        out << inFlightStateText(r.state) << ", enviado em " << r.sentAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
            << ", cedente " << r.merchantName << ", " << r.titleCount << " títulos";
        if (!r.reason.isEmpty())
            out << ": " << r.reason;
        if (r.state == InFlightAddition::State::OnPlatform)
            out << (r.identifier.isEmpty() ? QStringLiteral("; sem UUID") : QStringLiteral("; UUID ") + r.identifier)
                << (r.answeredByOperator ? QStringLiteral(" (resposta do operador)") : QString());
        // The two endings exclude each other. A Sending record that awaits the operator is already
        // known to be abandoned and gets the text without an age; the other records get a text
        // only when staleMinutes() returns a value, so 12 on an OnPlatform record prints "assim há
        // 12 min" with the failed database write as the cause.
        if (r.state == InFlightAddition::State::Sending && awaitsOperator(d, copyRunning))
            out << "; o programa que o enviava terminou sem concluir";
        else if (const std::optional<qint64> minutes = staleMinutes(r, copyRunning, now))
            out << (r.state == InFlightAddition::State::Sending
                    ? QStringLiteral("; assim há %1 min: o programa que o enviava terminou sem concluir")
                    : QStringLiteral("; assim há %1 min: a gravação no banco de dados falhou (veja o log)"))
                       .arg(*minutes);
        out << "\n";
    }
    // Hidden when nobody has to answer, so that rows still being settled by a program do not
    // invite the operator to release them.
    if (inDoubt > 0)
        out << "  Se a plataforma não tem o aditivo: veltrano --release-addition CHAVE; se já o tem: veltrano "
               "--addition-on-platform CHAVE [--uuid IDENTIFICADOR]\n";
}

void printDuplicates(const QList<DuplicateAlarm> &alarms, QTextStream &out)
{
    // Unlike the other lists, this one stays silent when empty: its header is an alarm, not a
    // count to be read on each run.
    if (alarms.isEmpty())
        return;
    out << "Aditivos recebidos DUAS vezes pela plataforma: " << alarms.size() << "\n";
    for (const DuplicateAlarm &a : alarms)
        out << "  " << a.key.text() << " (borderô/aditivo/cedente/área), visto em "
            << a.foundAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << ": UUID " << a.databaseIdentifier
            << " no banco de dados e UUID " << a.recordIdentifier << " no registro de envio\n";
    out << "  Peça à plataforma que remova um deles; depois: veltrano --acknowledge-addition CHAVE\n";
}

// What --status knows, gathered once for each of its forms.
struct StatusFacts {
    QString homeDescription;
    // Empty together with an empty lastCycleError means that no cycle is recorded; the printed
    // forms rely on telling the two cases apart.
    std::optional<LastCycle> lastCycle;
    QString lastCycleError; // the file cannot be read
    QString lastCyclePath;
    QList<InFlightAddition> inFlight;
    QList<AdditionInDoubt> doubts; // the database's marks with this folder's records; the records alone without it
    QList<SentWithoutIdentifier> sentWithoutIdentifier;
    QList<DuplicateAlarm> duplicates;
    std::optional<LoginRefusals::Record> loginRefusal; // the platform refused the login; the pause before the next
    QString loginRefusalError; // its record cannot be read
    std::optional<FolderLock::Holder> runningCopy; // the copy that holds the folder's lock
    QString lockError; // its lock file cannot be read: a copy is taken to be running
    // An unreadable lock counts as a running copy, the cautious reading: otherwise an unmarked
    // Sending record would be called abandoned, and offered for release, while its writer might
    // still be working.
    bool copyRunning() const { return runningCopy || !lockError.isEmpty(); }
    QString setupError; // the settings cannot be loaded
    QString database;
    QString regional;
    // Stays empty when the settings could not be loaded or the count failed; the exit status of
    // both full forms depends on it.
    std::optional<PendingWork> work;
    QString databaseError;

    // Counted anew at each call from doubts and the lock facts, so it is right only once gather()
    // has filled both.
    int inDoubt() const
    {
        return int(std::count_if(
            doubts.begin(), doubts.end(), [&](const AdditionInDoubt &d) { return awaitsOperator(d, copyRunning()); }));
    }
};

// Collects the facts in order of what they depend on: first those needing only the folder, then
// the settings, then the database. Read errors of the last cycle, the lock, the login record, the
// settings and the database are kept as text in their own field, so that one of them does not hide
// the rest.
StatusFacts gather(const HomeFolder &home)
{
    StatusFacts facts;
    facts.homeDescription = home.description();
    facts.lastCyclePath = LastCycle::filePathIn(home.path);
    try {
        facts.lastCycle = LastCycle::read(home.path);
    } catch (const IniFile::ReadError &e) {
        facts.lastCycleError = e.message();
    }
    const AdditionsInFlight inFlight(home.path);
    facts.inFlight = inFlight.all();
    // A provisional list from the folder's records, with both flags false since the database has
    // not been asked. It is what gets reported if the settings or the database fail.
    for (const InFlightAddition &record : facts.inFlight)
        facts.doubts << AdditionInDoubt { record.key, record, false, false };
    facts.duplicates = duplicateAlarms(home.path);
    try {
        facts.runningCopy = FolderLock::holder(home.path);
    } catch (const FolderLock::Error &e) {
        facts.lockError = e.message();
    }
    facts.sentWithoutIdentifier = additionsSentWithoutIdentifier(home.path);
    try {
        facts.loginRefusal = LoginRefusals::readRecord(LoginRefusals::recordPath(home.path));
    } catch (const std::runtime_error &e) {
        facts.loginRefusalError = messageOf(e);
    }

    // Declared outside the try block because the database part below needs it after loading has
    // succeeded.
    AgentSetup setup;
    try {
        setup = AgentSetup::load(home.path);
    } catch (const std::exception &e) {
        facts.setupError = messageOf(e);
        // The database, the regional forms and the work stay empty from here, and doubts keeps the
        // records alone. Callers must look at setupError before they use those fields.
        return facts;
    }
    // Prepared before connecting, because an error from the database may quote a setting and its
    // text ends up on the terminal or in the JSON.
    SecretScrubber scrubber;
    scrubber.setInstallationSecrets(setup.installation);
    facts.database = setup.database.connectionString();
    facts.regional = setup.installation.regional.description();
    try {
        BackofficeConnection connection(setup.database);
        facts.work = PendingWork::count(connection);
        // Replaces the provisional list only when the call returns; if connecting, counting or
        // listing throws, the entries built from the records remain.
        facts.doubts = listAdditionsInDoubt(connection, inFlight);
    } catch (const std::exception &e) {
        facts.databaseError = scrubber.scrub(messageOf(e));
    }
    return facts;
}

// These words are part of the JSON that other programs read, so they are kept apart from the
// Portuguese text of inFlightStateText() and should not change with it.
QString stateKey(InFlightAddition::State state)
{
    switch (state) {
    case InFlightAddition::State::Sending:
        return QStringLiteral("sending");
    case InFlightAddition::State::InDoubt:
        return QStringLiteral("in_doubt");
    case InFlightAddition::State::OnPlatform:
        return QStringLiteral("on_platform");
    case InFlightAddition::State::NotTaken:
        return QStringLiteral("not_taken");
    }
    return QString();
}

// Builds the object in the order of the text report's dependencies: keys that need only the folder
// are always inserted, while the regional forms and the database are added only when the settings
// were loaded.
QJsonObject factsAsJson(const StatusFacts &facts)
{
    const QDateTime now = QDateTime::currentDateTime();
    QJsonObject o;
    o.insert(QStringLiteral("home"), facts.homeDescription);
    if (facts.lastCycle) {
        o.insert(QStringLiteral("lastCycle"),
            QJsonObject { { QStringLiteral("endedAt"), PersistentLog::timeStamp(facts.lastCycle->endedAt) },
                { QStringLiteral("mode"),
                    facts.lastCycle->automatic ? QStringLiteral("automatic") : QStringLiteral("manual") },
                { QStringLiteral("outcome"), QString::fromLatin1(LastCycle::outcomeName(facts.lastCycle->outcome)) },
                { QStringLiteral("message"), facts.lastCycle->message } });
    } else {
        // An explicit null keeps the key present, so a reader can tell "no cycle known" from a
        // misspelt key; lastCycleError appears beside it only if the file could not be read.
        o.insert(QStringLiteral("lastCycle"), QJsonValue::Null);
        if (!facts.lastCycleError.isEmpty())
            o.insert(QStringLiteral("lastCycleError"), facts.lastCycleError);
    }
    QJsonArray inFlight;
    // Takes the folder's records, not doubts, so this array is the same whether or not the
    // database answered. "stale" tests whether staleMinutes() returned a value, not the value
    // itself: an age of 0 minutes would still be true.
    for (const InFlightAddition &r : facts.inFlight) {
        inFlight.append(
            QJsonObject { { QStringLiteral("key"), r.key.text() }, { QStringLiteral("state"), stateKey(r.state) },
                { QStringLiteral("sentAt"), r.sentAt.toString(Qt::ISODateWithMs) },
                { QStringLiteral("merchant"), r.merchantName }, { QStringLiteral("titles"), r.titleCount },
                { QStringLiteral("reason"), r.reason }, { QStringLiteral("uuid"), r.identifier },
                { QStringLiteral("answeredByOperator"), r.answeredByOperator },
                { QStringLiteral("changedAt"), r.changedAt.toString(Qt::ISODateWithMs) },
                { QStringLiteral("stale"), bool(staleMinutes(r, facts.copyRunning(), now)) } });
    }
    o.insert(QStringLiteral("additionsInFlight"), inFlight);
    QJsonArray marked;
    // Only entries marked in the database go in, so the array is empty when doubts still holds the
    // provisional list. "recordHere" false tells the reader that the mark has no record in this
    // folder.
    for (const AdditionInDoubt &d : facts.doubts) {
        if (d.markedInDatabase)
            marked.append(QJsonObject { { QStringLiteral("key"), d.key.text() },
                { QStringLiteral("beingSent"), d.beingSent }, { QStringLiteral("recordHere"), bool(d.record) },
                { QStringLiteral("awaitsOperator"), awaitsOperator(d, facts.copyRunning()) } });
    }
    o.insert(QStringLiteral("markedInDatabase"), marked);
    QJsonArray duplicates;
    for (const DuplicateAlarm &a : facts.duplicates)
        duplicates.append(QJsonObject { { QStringLiteral("key"), a.key.text() },
            { QStringLiteral("foundAt"), a.foundAt.toString(Qt::ISODateWithMs) },
            { QStringLiteral("databaseUuid"), a.databaseIdentifier },
            { QStringLiteral("recordUuid"), a.recordIdentifier } });
    o.insert(QStringLiteral("duplicates"), duplicates);
    QJsonArray sentWithoutIdentifier;
    for (const SentWithoutIdentifier &r : facts.sentWithoutIdentifier)
        sentWithoutIdentifier.append(QJsonObject { { QStringLiteral("key"), r.key.text() },
            { QStringLiteral("markedAt"), r.markedAt.toString(Qt::ISODateWithMs) },
            { QStringLiteral("answer"), r.answerExcerpt } });
    o.insert(QStringLiteral("sentWithoutIdentifier"), sentWithoutIdentifier);
    // The value has three shapes: an object for a refusal, a string when its record cannot be
    // read, null when there is none. A reader must check the type before looking for "nextLogin".
    if (facts.loginRefusal)
        o.insert(QStringLiteral("loginRefused"),
            QJsonObject { { QStringLiteral("refusals"), facts.loginRefusal->refusals },
                { QStringLiteral("lastRefusal"), facts.loginRefusal->lastRefusal.toString(Qt::ISODate) },
                { QStringLiteral("nextLogin"), facts.loginRefusal->nextLogin.toString(Qt::ISODate) },
                { QStringLiteral("answer"), facts.loginRefusal->answer } });
    else if (!facts.loginRefusalError.isEmpty())
        o.insert(QStringLiteral("loginRefused"), facts.loginRefusalError);
    else
        o.insert(QStringLiteral("loginRefused"), QJsonValue::Null);
    // A string here is either the holder's description or the lock error; in both cases the report
    // treats a copy as running.
    if (facts.runningCopy)
        o.insert(QStringLiteral("runningCopy"), facts.runningCopy->description());
    else if (!facts.lockError.isEmpty())
        o.insert(QStringLiteral("runningCopy"), facts.lockError);
    else
        o.insert(QStringLiteral("runningCopy"), QJsonValue::Null);
    // Inserted before the early return below, so the count is there even with broken settings,
    // then based on the folder's records alone.
    o.insert(QStringLiteral("additionsInDoubt"), facts.inDoubt());
    if (!facts.setupError.isEmpty()) {
        o.insert(QStringLiteral("settingsError"), facts.setupError);
        return o;
    }
    o.insert(QStringLiteral("regionalForms"), facts.regional);
    QJsonObject database { { QStringLiteral("connection"), facts.database },
        { QStringLiteral("answered"), bool(facts.work) } };
    if (facts.work) {
        database.insert(QStringLiteral("pendingAdditions"), facts.work->additions);
        database.insert(QStringLiteral("operationsWithAdditions"), facts.work->operationsWithAdditions);
        database.insert(QStringLiteral("operationsToAcknowledge"), facts.work->operationsToAcknowledge);
    } else {
        database.insert(QStringLiteral("error"), facts.databaseError);
    }
    o.insert(QStringLiteral("database"), database);
    return o;
}

} // namespace

int StatusReport::run(const HomeFolder &home, QTextStream &out, QTextStream &err, const StatusOptions &options)
{
    // Must come before gather(): monitoring is meant to work without settings or database, and
    // gather() would open both. The json option is passed on, and the warning age has no effect
    // unless a maximum age is given.
    if (options.maxAgeMinutes)
        return MonitorStatus::run(home.path, *options.maxAgeMinutes, options.json, out, options.maxAgeWarningMinutes);
    if (options.json) {
        const StatusFacts facts = gather(home);
        // The compact form puts the whole object on one line, so a caller can read it as a single
        // record. Errors travel inside the object here, and err is left untouched.
        out << QString::fromUtf8(QJsonDocument(factsAsJson(facts)).toJson(QJsonDocument::Compact)) << "\n";
        return facts.setupError.isEmpty() && facts.work ? 0 : 1;
    }

    const StatusFacts facts = gather(home);
    out << facts.homeDescription << "\n";
    if (facts.lastCycle)
        out << "Último ciclo: " << PersistentLog::timeStamp(facts.lastCycle->endedAt) << ", "
            << facts.lastCycle->description() << "\n";
    else if (!facts.lastCycleError.isEmpty())
        out << "Último ciclo: " << facts.lastCycleError << "\n";
    else
        out << "Último ciclo: nenhum registrado em " << QDir::toNativeSeparators(facts.lastCyclePath) << "\n";
    // The suspension belongs to the last cycle's record, so it can be read only when there is one.
    if (facts.lastCycle && !facts.lastCycle->exportSuspended.isEmpty())
        out << "Exportação suspensa no último ciclo: " << facts.lastCycle->exportSuspended << "\n";
    // These four lists come before the settings check because the folder's records can fill them
    // by themselves; a damaged settings file must not hide an addition that waits for the
    // operator.
    printAdditionsInDoubt(facts.doubts, facts.inDoubt(), facts.copyRunning(), out);
    printDuplicates(facts.duplicates, out);
    printSentWithoutIdentifier(facts.sentWithoutIdentifier, out);
    printLoginRefusal(facts.loginRefusal, facts.loginRefusalError, out);
    if (!facts.setupError.isEmpty()) {
        // The reason goes to err while the lines already printed stay on out, so a script that
        // captures only out still has the folder's part.
        err << facts.setupError << "\n";
        return 1;
    }
    // Both lines come after the settings check, since gather() fills these fields only once the
    // settings are loaded.
    out << "Banco de dados: " << facts.database << "\n";
    out << "Formas regionais: " << facts.regional << "\n";
    if (!facts.work) {
        err << "O banco de dados " << facts.database << " não respondeu: " << facts.databaseError << "\n";
        return 1;
    }
    out << "Aditivos pendentes de envio: " << facts.work->additions << "\n";
    out << "Operações com aditivos a atualizar na plataforma: " << facts.work->operationsWithAdditions << "\n";
    out << "Operações rejeitadas ou aceitas a confirmar: " << facts.work->operationsToAcknowledge << "\n";
    return 0;
}

} // namespace veltrano
