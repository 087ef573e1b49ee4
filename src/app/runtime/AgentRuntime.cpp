#include "app/runtime/AgentRuntime.h"

#include "app/runtime/CycleEndRecorder.h"
#include "app/runtime/StopRequest.h"
#include "export/AdditionsInFlight.h"
#include "export/ArchiveFolder.h"
#include "text/SystemFiles.h"

#include <exception>

namespace veltrano {

namespace {

// The settings of the folder, as far as they could be read, and why they could not be read whole.
AgentSetup readSetup(const QString &homeFolder, std::optional<QString> &error)
{
    AgentSetup setup;
    try {
        setup.read(homeFolder);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    return setup;
}

// The folders the jobs write in, made at start when missing (with any missing parent) for the program's user only,
// whatever the umask; one that is there keeps its mode. A failure is not reported here: writing an archive file
// or a record in the folder says so when it matters.
void makeJobFolders(const QString &homeFolder)
{
    for (const QString &folder : { archiveFolderPath(homeFolder), AdditionsInFlight(homeFolder).folder() })
        makeFolder(folder, privateFolderMode);
}

} // namespace

AgentRuntime::AgentRuntime(const QString &homeFolder)
    : m_setup(readSetup(homeFolder, m_setupError))
    , m_log(PersistentLog::optionsFor(homeFolder, m_setup.installation))
{
    m_setup.homeFolder = homeFolder;
    m_log.scrubber().setInstallationSecrets(m_setup.installation);
    m_log.scrubber().setSecret(QStringLiteral("PassAut"), m_setup.settings.platformPassword);
}

std::optional<QString> AgentRuntime::takeFolderLock(const QString &holder)
{
    try {
        m_folderLock.emplace(m_setup.homeFolder, holder);
    } catch (const FolderLock::Error &e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

int AgentRuntime::runEngine(EngineHost &host, const JobBodyFactory &makeJobBody, JobEnd jobEnd, Stopping stopping,
    const std::function<int(Running &running)> &hostRun)
{
    StopRequest::installSignalHandlers();
    makeJobFolders(m_setup.homeFolder);
    Engine engine(makeJobBody(host, m_setup), jobEnd);
    const CycleEndRecorder cycleEnds(engine, host, m_log, m_setup.homeFolder, m_setup.installation.metricsFile);
    ProgramEnd::Work work([&](const QString &reason) {
        if (!reason.isEmpty())
            m_log.record(PersistentLog::Severity::Warning, reason);
        if (stopping.beforeEngine)
            stopping.beforeEngine();
        engine.stop();
        if (stopping.afterEngine)
            stopping.afterEngine();
    });
    Running running { engine, work };
    return hostRun(running);
}

void AgentRuntime::recordEnd()
{
    m_log.record(PersistentLog::Severity::Info, QStringLiteral("Veltrano encerrado."));
}

} // namespace veltrano
