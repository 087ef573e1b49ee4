#include "app/runtime/AgentRuntime.h"

#include "app/runtime/CycleEndRecorder.h"
#include "app/runtime/StopRequest.h"
#include "app/settings/ConsoleAddress.h"
#include "console/ConsoleServer.h"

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
        m_consoleAddressError = QString::fromUtf8(e.what());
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
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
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
    Engine engine(makeJobBody(host, m_setup), jobEnd);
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
