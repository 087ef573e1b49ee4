#include "app/runtime/AgentRuntime.h"

#include "app/runtime/CycleEndRecorder.h"
#include "app/runtime/StopRequest.h"
#include "app/settings/ConsoleAddress.h"
#include "console/ConsoleServer.h"
#include "export/AdditionsInFlight.h"
#include "export/ArchiveFolder.h"
#include "text/Failure.h"
#include "text/SystemFiles.h"

#include <exception>

#include <memory>

#include <sys/resource.h>

namespace veltrano {

namespace {

// The settings of the folder, as far as they could be read, and why they could not be read whole.
AgentSetup readSetup(const QString &homeFolder, std::optional<QString> &error)
{
    AgentSetup setup;
    try {
        setup.read(homeFolder);
    } catch (const std::exception &e) {
        error = messageOf(e);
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
    try {
        if (const std::optional<ConsoleAddress> address = ConsoleAddress::fromInstallation(m_setup.installation))
            m_consoleUrl = address->url();
    } catch (const ConsoleAddress::Error &e) {
        m_consoleAddressError = e.message();
    }
    m_alerts = std::make_unique<OperatorAlerts>(
        MailSender::Settings::fromInstallation(m_setup.installation), m_log, homeFolder, m_consoleUrl);
}

AgentRuntime::~AgentRuntime() = default;

void AgentRuntime::stopConsole()
{
    if (m_console)
        m_console->stop();
}

std::optional<QString> AgentRuntime::startConsole(ConsoleControl &control)
{
    if (m_consoleAddressError)
        return m_consoleAddressError;
    const std::optional<ConsoleAddress> address = ConsoleAddress::fromInstallation(m_setup.installation);
    if (!address)
        return std::nullopt;
    try {
        auto console = std::make_unique<ConsoleServer>(
            ConsoleServer::Setup { *address, m_setup.homeFolder, m_setup.installation.merchantDocumentPreset }, control,
            m_feed, *m_alerts, m_log);
        console->start();
        m_console = std::move(console);
    } catch (const std::exception &e) {
        return messageOf(e);
    }
    return std::nullopt;
}

std::optional<QString> AgentRuntime::takeFolderLock(const QString &holder)
{
    // The embedded engine grows its lock file in memory-mapped pages: below about 1 MiB of file size it would die
    // of SIGBUS at the first statement, far from any message.
    constexpr rlim_t engineNeeds = 1024 * 1024;
    struct rlimit limit { };
    if (m_setup.database.server.isEmpty() && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && limit.rlim_cur < engineNeeds)
        return QStringLiteral("O limite de tamanho de arquivo deste processo (ulimit -f, LimitFSIZE= da unidade) é de "
                              "%1 bytes: o motor embutido do Firebird precisa de ao menos %2 para o seu arquivo de "
                              "bloqueio. Aumente o limite (ulimit -f unlimited); esta cópia não foi iniciada.")
            .arg(qulonglong(limit.rlim_cur))
            .arg(qulonglong(engineNeeds));
    try {
        m_folderLock.emplace(m_setup.homeFolder, holder);
    } catch (const FolderLock::Error &e) {
        return e.message();
    }
    return std::nullopt;
}

int AgentRuntime::runEngine(EngineHost &host, const JobBodyFactory &makeJobBody, JobEnd jobEnd, Stopping stopping,
    const std::function<int(Running &running)> &hostRun)
{
    StopRequest::installSignalHandlers();
    makeJobFolders(m_setup.homeFolder);
    // Before each job: the folder's lock file must still be the one this copy holds, or a copy started now would
    // work beside this one. Said at error level, once until it changes. The engine holds the only copy of the
    // jobs, whose resources it releases on its own thread.
    auto toldLockProblem = std::make_shared<QString>();
    Engine engine(
        [this, &host, body = makeJobBody(host, m_setup), toldLockProblem](Job job) {
            if (m_folderLock) {
                const QString problem = m_folderLock->lostProblem().value_or(QString());
                if (problem != *toldLockProblem && !problem.isEmpty())
                    host.reportAlarm(QStringLiteral("Erro: ") + problem);
                *toldLockProblem = problem;
            }
            body(job);
        },
        jobEnd);
    const CycleEndRecorder cycleEnds(engine, host, m_log, m_setup.homeFolder, m_setup.installation.metricsFile);
    const QMetaObject::Connection mails = QObject::connect(
        &engine, &Engine::jobFinished, &engine,
        [this](Job job, bool completed, const QString &failure) {
            if (job == Job::Cycle || job == Job::CycleManual)
                m_alerts->cycleEnded(completed, failure);
        },
        Qt::DirectConnection);
    ProgramEnd::Work work([&](const QString &reason) {
        if (!reason.isEmpty())
            m_log.record(PersistentLog::Severity::Warning, reason);
        if (stopping.beforeEngine)
            stopping.beforeEngine();
        stopConsole();
        engine.stop();
        if (stopping.afterEngine)
            stopping.afterEngine();
    });
    Running running { engine, work };
    const int status = hostRun(running);
    // The console asks the engine for jobs: it goes first.
    stopConsole();
    QObject::disconnect(mails);
    return status;
}

void AgentRuntime::recordEnd()
{
    m_log.record(PersistentLog::Severity::Info, QStringLiteral("Veltrano encerrado."));
}

} // namespace veltrano
