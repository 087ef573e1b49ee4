#include "app/runtime/HeadlessRunner.h"

#include "app/runtime/AgentRuntime.h"
#include "app/runtime/ConsoleJobState.h"
#include "app/runtime/DatabaseCostNotice.h"
#include "app/runtime/StopRequest.h"
#include "console/ConsoleControl.h"
#include "context/EngineHost.h"

#include <QDateTime>
#include <QDir>

#include <atomic>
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
    ConsoleHost(const AgentSetup &setup, const CommandLine &commandLine, PersistentLog &log, EngineFeed &feed,
        OperatorAlerts &alerts)
        : m_login { setup.settings.baseUrl, setup.settings.platformEmail, setup.settings.platformPassword }
        , m_saveJson(commandLine.saveJson)
        , m_openTitles(commandLine.openTitles)
        , m_date(commandLine.date.value_or(QDate::currentDate()))
        , m_log(log)
        , m_feed(feed)
        , m_alerts(alerts)
    {
        // A password the settings could not read is never sent as an empty one: no login is made, and the
        // failure says where it is kept.
        m_login.passwordUnusable = setup.settings.platformPasswordError;
    }

    void clearLog() override { m_feed.clearLog(); }
    void addLogEntry(const QString &entry) override
    {
        const PersistentLog::ScrubbedText scrubbed = m_log.scrubbed(entry);
        writeOut(stdout, scrubbed.text());
        m_feed.addLogEntry(scrubbed.text());
        // The journal gets the cycle's end instead of its every line.
        m_log.recordInFile(PersistentLog::Severity::Info, scrubbed);
    }
    void reportAlarm(const QString &text) override
    {
        const QString scrubbed = m_log.scrubber().scrub(text);
        writeOut(stdout, scrubbed);
        m_feed.addLogEntry(scrubbed);
        m_log.record(PersistentLog::Severity::Error, text);
    }
    void setProgress(int, int) override { }
    void setJsonView(const QString &text) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_jsonView = text;
        }
        m_feed.setJsonView(text);
    }
    void showMessage(const QString &text) override { tellOperator(m_log, PersistentLog::Severity::Warning, text); }
    void tokenReceived(const QString &token) override { m_log.scrubber().keepToken(token); }
    PlatformLogin platformLogin() const override { return m_login; }
    bool saveJsonCopies() const override { return m_saveJson; }
    std::optional<QDate> openTitlesDate() const override
    {
        std::lock_guard lock(m_mutex);
        if (m_consoleFilter)
            return *m_consoleFilter;
        return m_openTitles ? std::optional<QDate>(m_date) : std::nullopt;
    }
    // The date filter of a manual cycle the console asked for, for that job only.
    void setConsoleFilter(std::optional<std::optional<QDate>> filter)
    {
        std::lock_guard lock(m_mutex);
        m_consoleFilter = filter;
    }
    bool stopRequested() const override { return StopRequest::isSet(); }
    void callOperator(OperatorCall call, const QString &what) override
    {
        if (call == OperatorCall::DuplicateAlarm)
            m_alerts.duplicateFound(what);
        else
            m_alerts.exportSuspended(what);
    }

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
    std::optional<std::optional<QDate>> m_consoleFilter;
    PersistentLog &m_log;
    EngineFeed &m_feed;
    OperatorAlerts &m_alerts;
};

// What the console asks of the headless program: the engine's jobs, and the switch of automatic processing,
// which the runner's loop reads before each cycle (on at start, as the service has always run).
class HeadlessConsoleControl : public ConsoleControl {
public:
    HeadlessConsoleControl(Engine &engine, ConsoleHost &host, const QString &homeFolder)
        : m_engine(engine)
        , m_jobs(engine)
        , m_host(host)
        , m_homeFolder(homeFolder)
    {
    }

    EngineState engineState() const override
    {
        EngineState state = m_jobs.state();
        std::lock_guard lock(m_mutex);
        state.automatic = m_automatic;
        state.nextCycle = m_nextCycle;
        return state;
    }
    void setAutomatic(bool on) override
    {
        std::lock_guard lock(m_mutex);
        m_automatic = on;
    }
    bool automatic() const
    {
        std::lock_guard lock(m_mutex);
        return m_automatic;
    }
    bool startJob(ConsoleJob job, std::optional<QDate> openTitlesBefore, QString *refusal) override
    {
        std::lock_guard lock(m_startMutex); // the filter belongs to the job that starts
        if (m_engine.isBusy()) {
            // The engine's own refusal names the job that runs.
            return m_engine.start(ConsoleJobState::engineJob(job), refusal);
        }
        m_host.setConsoleFilter(openTitlesBefore);
        if (!m_engine.start(ConsoleJobState::engineJob(job), refusal)) {
            m_host.setConsoleFilter(std::nullopt);
            return false;
        }
        return true;
    }
    QDate lastDatabaseCostNotice() const override { return DatabaseCostNotice::lastNotice(m_homeFolder); }

    // The automatic cycle of the runner's loop; false when the engine is busy.
    bool startCycle()
    {
        std::lock_guard lock(m_startMutex);
        return m_engine.start(Job::Cycle);
    }
    // The engine thread: a job ended, and the console's date filter with it.
    void jobEnded() { m_host.setConsoleFilter(std::nullopt); }
    void setNextCycle(const QDateTime &next)
    {
        std::lock_guard lock(m_mutex);
        m_nextCycle = next;
    }

private:
    Engine &m_engine;
    ConsoleJobState m_jobs;
    ConsoleHost &m_host;
    QString m_homeFolder;
    mutable std::mutex m_mutex;
    std::mutex m_startMutex;
    QDateTime m_nextCycle;
    bool m_automatic = true;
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

    ConsoleHost host(setup, commandLine, log, runtime.engineFeed(), runtime.alerts());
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

        // Automatic mode: the next cycle starts 20 seconds after the previous job ended, whatever its outcome. The
        // console may run a manual job meanwhile, or switch automatic processing off.
        using namespace std::chrono_literals;
        HeadlessConsoleControl control(engine, host, home.path);
        std::mutex mutex;
        std::condition_variable cycleDone;
        bool cycleFinished = false;
        std::optional<QString> cycleFailure;
        std::atomic<std::chrono::steady_clock::rep> lastEnd {
            std::chrono::steady_clock::now().time_since_epoch().count()
        };
        const auto ends = QObject::connect(
            &engine, &Engine::jobFinished, &engine,
            [&](Job job, bool completed, const QString &text) {
                control.jobEnded();
                lastEnd = std::chrono::steady_clock::now().time_since_epoch().count();
                if (job != Job::Cycle)
                    return;
                std::lock_guard lock(mutex);
                cycleFailure = completed ? std::nullopt : std::optional<QString>(text);
                cycleFinished = true;
                cycleDone.notify_all();
            },
            Qt::DirectConnection);
        if (const std::optional<QString> consoleProblem = runtime.startConsole(control))
            tellOperator(log, PersistentLog::Severity::Warning, *consoleProblem);

        bool first = true;
        while (!StopRequest::isSet()) {
            const auto ended
                = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastEnd.load()));
            const auto due = first ? std::chrono::steady_clock::now() : ended + 20s;
            control.setNextCycle(QDateTime::currentDateTime().addMSecs(
                std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now()).count()));
            if (control.automatic() && std::chrono::steady_clock::now() >= due && !engine.isBusy()) {
                {
                    std::lock_guard lock(mutex);
                    cycleFinished = false;
                }
                if (control.startCycle()) {
                    first = false;
                    std::optional<QString> failure;
                    {
                        std::unique_lock lock(mutex);
                        cycleDone.wait(lock, [&] { return cycleFinished; });
                        failure = cycleFailure;
                    }
                    engine.waitUntilIdle();
                    if (failure)
                        tellOperator(log, PersistentLog::Severity::Error, *failure, Told::InCycleEnd);
                    else
                        host.moveDateToToday();
                }
                continue;
            }
            std::this_thread::sleep_for(100ms);
        }
        runtime.stopConsole(); // before the control it calls goes
        QObject::disconnect(ends);
        runtime.recordEnd();
        return 0;
    });
}

} // namespace veltrano
