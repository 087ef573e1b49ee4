#include "app/StatusReport.h"

#include "app/AgentSetup.h"
#include "app/HomeFolder.h"
#include "app/IniFile.h"
#include "app/LastCycle.h"
#include "app/PendingWork.h"
#include "app/PersistentLog.h"
#include "app/SecretScrubber.h"
#include "backoffice/BackofficeConnection.h"

#include <QDir>

namespace veltrano {

int StatusReport::run(const HomeFolder &home, QTextStream &out, QTextStream &err)
{
    out << home.description() << "\n";
    try {
        if (const std::optional<LastCycle> last = LastCycle::read(home.path))
            out << "Último ciclo: " << PersistentLog::timeStamp(last->endedAt) << ", " << last->description()
                << "\n";
        else
            out << "Último ciclo: nenhum registrado em "
                << QDir::toNativeSeparators(LastCycle::filePathIn(home.path)) << "\n";
    } catch (const IniFile::ReadError &e) {
        out << "Último ciclo: " << QString::fromUtf8(e.what()) << "\n";
    }
    out.flush();

    AgentSetup setup;
    try {
        setup = AgentSetup::load(home.path);
    } catch (const std::exception &e) {
        err << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
    SecretScrubber scrubber;
    scrubber.setInstallationSecrets(setup.installation);

    const QString database = setup.database.connectionString();
    out << "Banco de dados: " << database << "\n";
    out << "Formas regionais: " << setup.installation.regional.description() << "\n";
    out.flush();
    try {
        BackofficeConnection connection(setup.database);
        const PendingWork work = PendingWork::count(connection);
        out << "Aditivos pendentes de envio: " << work.additions << "\n";
        out << "Operações com aditivos a atualizar na plataforma: " << work.operationsWithAdditions << "\n";
        out << "Operações rejeitadas ou aceitas a confirmar: " << work.operationsToAcknowledge << "\n";
    } catch (const std::exception &e) {
        err << "O banco de dados " << database << " não respondeu: " << scrubber.scrub(QString::fromUtf8(e.what()))
            << "\n";
        return 1;
    }
    return 0;
}

} // namespace veltrano
