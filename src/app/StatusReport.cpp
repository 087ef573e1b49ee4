/*
 * Prints the state of a program folder in stages: first what the folder's own records tell, then
 * the settings, then the counts from the back-office database. Each stage flushes its lines to out
 * before the next one starts, so a failure later on leaves them printed, puts its reason on err
 * and returns 1. A last-cycle record that cannot be read is reported in its place and the run goes
 * on. The passwords from the loaded settings go into a scrubber, which cleans the text of a
 * database error.
 */
#include "app/StatusReport.h"

#include "app/AgentSetup.h"
#include "app/HomeFolder.h"
#include "app/IniFile.h"
#include "app/LastCycle.h"
#include "app/PendingWork.h"
#include "app/PersistentLog.h"
#include "app/SecretScrubber.h"
#include "backoffice/BackofficeConnection.h"
#include "export/AdditionsInFlight.h"

#include <QDir>

#include <algorithm>

namespace veltrano {

namespace {

// The additions whose document went out without an outcome in the database: those in doubt wait for the operator.
void printAdditionsInFlight(const AdditionsInFlight &inFlight, QTextStream &out)
{
    // Read once, so that the count and the list below describe the same records.
    const QList<InFlightAddition> records = inFlight.all();
    // Counts the records in doubt, while the loop prints those in other states too: with one in
    // doubt and two others the heading says 1 and three lines follow.
    const auto inDoubt = std::count_if(records.begin(), records.end(),
        [](const InFlightAddition &r) { return r.state == InFlightAddition::State::InDoubt; });
    out << "Aditivos em dúvida (a plataforma pode já tê-los): " << inDoubt << "\n";
    for (const InFlightAddition &r : records) {
        out << "  " << r.key.text() << " (borderô/aditivo/cedente/área) " << inFlightStateText(r.state)
            << ", enviado em " << r.sentAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << ", cedente "
            << r.merchantName << ", " << r.titleCount << " títulos";
        if (!r.reason.isEmpty())
            out << ": " << r.reason;
        // An addition known to be on the platform may lack an identifier, which is then said
        // outright; other states print nothing about it.
        if (r.state == InFlightAddition::State::OnPlatform)
            out << (r.identifier.isEmpty() ? QStringLiteral("; sem UUID") : QStringLiteral("; UUID ") + r.identifier);
        out << "\n";
    }
    if (inDoubt > 0)
        out << "  Se a plataforma não tem o aditivo: veltrano --release-addition CHAVE; se já o tem: veltrano "
               "--addition-on-platform CHAVE [--uuid IDENTIFICADOR]\n";
}

} // namespace

int StatusReport::run(const HomeFolder &home, QTextStream &out, QTextStream &err)
{
    out << home.description() << "\n";
    try {
        // An empty result means that no cycle was recorded, and the path looked at is shown; an
        // unreadable record arrives as a ReadError instead.
        if (const std::optional<LastCycle> last = LastCycle::read(home.path))
            out << "Último ciclo: " << PersistentLog::timeStamp(last->endedAt) << ", " << last->description()
                << "\n";
        else
            out << "Último ciclo: nenhum registrado em "
                << QDir::toNativeSeparators(LastCycle::filePathIn(home.path)) << "\n";
    } catch (const IniFile::ReadError &e) {
        out << "Último ciclo: " << QString::fromUtf8(e.what()) << "\n";
    }
    printAdditionsInFlight(AdditionsInFlight(home.path), out);
    out.flush();

    AgentSetup setup;
    try {
        setup = AgentSetup::load(home.path);
    } catch (const std::exception &e) {
        err << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
    // Has to know the passwords before the connection is opened, because the error text in the
    // last catch goes through it.
    SecretScrubber scrubber;
    scrubber.setInstallationSecrets(setup.installation);

    const QString database = setup.database.connectionString();
    out << "Banco de dados: " << database << "\n";
    out << "Formas regionais: " << setup.installation.regional.description() << "\n";
    out.flush();
    try {
        BackofficeConnection connection(setup.database);
        // All four counts are taken before the first is printed, so an exception in any query
        // prints none of them.
        const PendingWork work = PendingWork::count(connection);
        out << "Aditivos pendentes de envio: " << work.additions << "\n";
        out << "Operações com aditivos a atualizar na plataforma: " << work.operationsWithAdditions << "\n";
        out << "Operações rejeitadas ou aceitas a confirmar: " << work.operationsToAcknowledge << "\n";
        out << "Aditivos marcados como enviados sem UUID: " << work.sentWithoutIdentifier << "\n";
    } catch (const std::exception &e) {
        err << "O banco de dados " << database << " não respondeu: " << scrubber.scrub(QString::fromUtf8(e.what()))
            << "\n";
        return 1;
    }
    return 0;
}

} // namespace veltrano
