#include "app/runtime/HeadlessRunner.h"

#include "app/runtime/AgentRuntime.h"
#include "app/runtime/StopRequest.h"
#include "context/EngineHost.h"

#include <QDateTime>
#include <QDir>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

namespace veltrano {

namespace {

void writeOut(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// What the operator is to read: stderr and the persistent log. When stderr is the journal, the log's record is
// the line on stderr. A failure that ended a cycle is in the journal already, in the record of the cycle's end
// (CycleEndRecorder): the journal does not get it twice.
enum class Told { Nowhere, InCycleEnd };
void tellOperator(PersistentLog &log, PersistentLog::Severity severity, const QString &text, Told told = Told::Nowhere)
{
    const PersistentLog::ScrubbedText scrubbed = log.scrubbed(text);
    if (!log.writesToJournal())
        writeOut(stderr, scrubbed.text());
    if (told == Told::InCycleEnd)
        log.recordInFile(severity, scrubbed);
    else
        log.record(severity, scrubbed);
}

// The host of the engine when there is no window: the log on stdout, message boxes on stderr (nobody is there
// to press OK, so the job goes on at once), both copied to the persistent log and without secrets; the settings
// as read at start-up and from the command line.
class ConsoleHost : public EngineHost {
public:
    ConsoleHost(const AgentSetup &setup, const CommandLine &commandLine, PersistentLog &log)
        : m_login { setup.settings.baseUrl, setup.settings.platformEmail, setup.settings.platformPassword }
        , m_saveJson(commandLine.saveJson)
        , m_openTitles(commandLine.openTitles)
        , m_date(commandLine.date.value_or(QDate::currentDate()))
        , m_log(log)
    {
        // A password the settings could not read is never sent as an empty one: no login is made, and the
        // failure says where it is kept.
        m_login.passwordUnusable = setup.settings.platformPasswordError;
    }

    void clearLog() override { }
    void addLogEntry(const QString &entry) override
    {
        const PersistentLog::ScrubbedText scrubbed = m_log.scrubbed(entry);
        writeOut(stdout, scrubbed.text());
        // The journal gets the cycle's end instead of its every line.
        m_log.recordInFile(PersistentLog::Severity::Info, scrubbed);
    }
    void reportAlarm(const QString &text) override
    {
        writeOut(stdout, m_log.scrubber().scrub(text));
        m_log.record(PersistentLog::Severity::Error, text);
    }
    void setProgress(int, int) override { }
    void setJsonView(const QString &text) override
    {
        std::lock_guard lock(m_mutex);
        m_jsonView = text;
    }
    void showMessage(const QString &text) override { tellOperator(m_log, PersistentLog::Severity::Warning, text); }
    void tokenReceived(const QString &token) override { m_log.scrubber().keepToken(token); }
    PlatformLogin platformLogin() const override { return m_login; }
    bool saveJsonCopies() const override { return m_saveJson; }
    std::optional<QDate> openTitlesDate() const override
    {
        std::lock_guard lock(m_mutex);
        return m_openTitles ? std::optional<QDate>(m_date) : std::nullopt;
    }
    bool stopRequested() const override { return StopRequest::isSet(); }

    QString jsonView() const
    {
        std::lock_guard lock(m_mutex);
        return m_jsonView;
    }
    // The date box follows the calendar after each automatic run that ended normally.
    void moveDateToToday()
    {
        std::lock_guard lock(m_mutex);
        if (QDate::currentDate() > m_date)
            m_date = QDate::currentDate();
    }

private:
    mutable std::mutex m_mutex;
    PlatformLogin m_login;
    bool m_saveJson;
    bool m_openTitles;
    QDate m_date;
    QString m_jsonView;
    PersistentLog &m_log;
};

Job jobFromName(const QString &name)
{
    if (name == QLatin1String("cycle"))
        return Job::Cycle;
    if (name == QLatin1String("cycle-manual"))
        return Job::CycleManual;
    if (name == QLatin1String("merchants"))
        return Job::Merchants;
    if (name == QLatin1String("buyers"))
        return Job::Buyers;
    return Job::Operations;
}

// Runs one job on the engine and waits for its end; the failure's text, when a failure ended it.
std::optional<QString> runJob(Engine &engine, Job job)
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<QString> failure;
    const auto connection = QObject::connect(
        &engine, &Engine::jobFinished, &engine,
        [&](Job, bool completed, const QString &text) {
            std::lock_guard lock(mutex);
            if (!completed)
                failure = text;
            finished = true;
            done.notify_all();
        },
        Qt::DirectConnection);
    engine.start(job);
    {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished; });
    }
    QObject::disconnect(connection);
    engine.waitUntilIdle();
    return failure;
}

} // namespace

int runHeadless(const CommandLine &commandLine, const HomeFolder &home, const JobBodyFactory &makeJobBody)
{
    AgentRuntime runtime(home.path);
    const AgentSetup &setup = runtime.setup();
    PersistentLog &log = runtime.log();
    // A log that cannot be written is told on stderr (the journal has it from the log itself) and as a
    // service-log entry; the job goes on.
    log.setFailureReporter([journal = log.writesToJournal()](const QString &message) {
        if (!journal)
            writeOut(stderr, message);
        writeOut(stdout, message);
    });
    const QString modeText = commandLine.mode == CommandLine::Mode::RunJob ? QStringLiteral("--run ") + commandLine.job
                                                                           : QStringLiteral("--headless");
    log.record(PersistentLog::Severity::Info,
        QStringLiteral("Veltrano iniciado sem janela (%1). ").arg(modeText) + home.description()
            + QStringLiteral(". Formas regionais: ") + setup.installation.regional.description());
    // Nothing below runs while another copy works with the folder, whether or not the settings could be read.
    if (const std::optional<QString> lockError = runtime.takeFolderLock(modeText)) {
        tellOperator(log, PersistentLog::Severity::Error, *lockError);
        return 1;
    }
    // Whoever starts the service in a terminal learns where its files are; under systemd the record above went
    // to the journal already.
    if (commandLine.mode == CommandLine::Mode::Headless && !log.writesToJournal())
        writeOut(stderr,
            home.description() + QStringLiteral("; registro de eventos em ")
                + QDir::toNativeSeparators(log.options().filePath));

    if (runtime.setupError()) {
        tellOperator(log, PersistentLog::Severity::Error, *runtime.setupError());
        return 1;
    }
    if (!setup.settings.platformPasswordError.isEmpty())
        tellOperator(log, PersistentLog::Severity::Warning, setup.settings.platformPasswordError);

    ConsoleHost host(setup, commandLine, log);
    const AgentRuntime::Stopping stopping { [] { StopRequest::set(); }, nullptr };
    return runtime.runEngine(host, makeJobBody, JobEnd::Immediate, stopping, [&](AgentRuntime::Running &running) {
        Engine &engine = running.engine;
        if (commandLine.mode == CommandLine::Mode::RunJob) {
            const Job job = jobFromName(commandLine.job);
            const std::optional<QString> failure = runJob(engine, job);
            if (job == Job::Operations && !failure)
                writeOut(stdout, log.scrubber().scrub(host.jsonView()));
            if (failure) {
                tellOperator(log, PersistentLog::Severity::Error, *failure,
                    job == Job::Cycle || job == Job::CycleManual ? Told::InCycleEnd : Told::Nowhere);
                return 1;
            }
            return 0;
        }

        // Automatic mode: the next cycle starts 20 seconds after the previous one ended, whatever its outcome.
        using namespace std::chrono_literals;
        while (!StopRequest::isSet()) {
            const std::optional<QString> failure = runJob(engine, Job::Cycle);
            if (failure)
                tellOperator(log, PersistentLog::Severity::Error, *failure, Told::InCycleEnd);
            else
                host.moveDateToToday();
            const auto next = std::chrono::steady_clock::now() + 20s;
            while (!StopRequest::isSet() && std::chrono::steady_clock::now() < next)
                std::this_thread::sleep_for(100ms);
        }
        runtime.recordEnd();
        return 0;
    });
}

} // namespace veltrano
