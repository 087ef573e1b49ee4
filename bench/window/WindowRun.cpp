/*
 * Drives one job through the real window and measures how responsive the window stayed. It writes
 * a settings folder, builds log, host, engine and window on it, clicks the button from inside an
 * event loop and leaves that loop once the window has handled the end of the job. The entries the
 * host signalled are then compared with the text the window shows. The figures are saved before
 * the checks that may throw, so a failed run leaves its result file too.
 */
#include "WindowRun.h"

#include "RunResult.h"
#include "StandInPlatform.h"
#include "UiLateness.h"

#include "app/log/PersistentLog.h"
#include "app/runtime/Engine.h"
#include "app/runtime/Jobs.h"
#include "app/settings/AgentSetup.h"
#include "backoffice/BackofficeConnection.h"
#include "backoffice/Statement.h"
#include "gui/MainWindow.h"
#include "gui/WindowHost.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <stdexcept>

namespace veltrano::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Replaces what the file held. A file that cannot be opened or a refused write throws, so the run
// does not go on with settings left from an earlier one.
void writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0)
        throw std::runtime_error("cannot write " + path.toStdString());
}

// The program's folder as an operator leaves it: the platform's address and login, no database host (the
// embedded engine) and the database file.
void writeSettings(const QString &home, const StandInPlatform &sim, const QString &database)
{
    QDir().mkpath(home);
    // The four values go in with one arg call, which replaces all the markers in a single pass: a
    // value that itself holds "%2" is not expanded again, as it would be with chained calls.
    writeFile(QDir(home).filePath(QStringLiteral("Veltrano.ini")),
        QStringLiteral("[Geral]\r\nBaseUrl=%1\r\nEmailAut=%2\r\nPassAut=%3\r\nHostLedora=\r\nBancoLedora=%4\r\n"
                       "Ativarstatus=0\r\n")
            .arg(sim.baseUrl(), StandInPlatform::loginEmail(), StandInPlatform::loginPassword(), database));
    writeFile(QDir(home).filePath(QStringLiteral("Veltrano.install.ini")),
        QStringLiteral("[Instalacao]\r\nFallbackEmail=cadastro@ledora.example\r\nFallbackPassword=fallback-pass\r\n"));
}

// Every entry the job handed to the host, in order, as the service log is to show them.
class EntriesSent {
public:
    // Empties the list when the host clears its log, so that it holds just what the window should
    // still show.
    void cleared()
    {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
    }
    void added(const QString &entry)
    {
        std::lock_guard lock(m_mutex);
        m_entries << entry;
    }
    // Hands out a copy made under the lock, because the window's thread reads it while entries are
    // added from the engine's thread.
    QStringList entries() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_entries;
};

// Counts over the whole table, so additions that already had both a uuid and the 'S' before the
// cycle are included. Firebird turns the unquoted alias into upper case, hence the field name
// SENT.
qint64 writtenBackAdditions(const QString &database)
{
    ConnectionSettings settings;
    settings.database = database;
    BackofficeConnection connection(settings);
    return selectRows(connection,
        Statement({ QStringLiteral(
            "select count(*) as sent from aditivos where atualizado_web = 'S' and uuid is not null") }))
        .first()
        .fieldAsInteger(QStringLiteral("SENT"));
}

} // namespace

void runWindowCycle(const QString &folder, const QString &database, const QString &resultPath)
{
    const QString home = QDir(folder).filePath(QStringLiteral("home"));
    StandInPlatform sim(QStringLiteral("/dev/null"));
    writeSettings(home, sim, database);

    RunResult result;
    // VmHWM is the peak of resident memory, which does not fall when memory is freed; this first
    // reading shows how much of the later hwm_kb was reached before the cycle.
    result.set(QStringLiteral("hwm_before_kb"), processStatusKb("VmHWM"));
    // These variables stand outside the block because the lambdas in it keep references to them:
    // they have to outlive the window, the engine and the host, and are read after those are gone.
    qint64 messages = 0;
    QString lastMessage;
    EntriesSent sent;
    bool completed = false;
    QString failure;
    Clock::time_point start;
    Clock::time_point finished;
    {
        const AgentSetup setup = AgentSetup::load(home);
        PersistentLog log(PersistentLog::optionsFor(home, setup.installation));
        // The secrets are set before the host gets the log, so no entry passes through the host to
        // a log that does not know them yet.
        log.scrubber().setInstallationSecrets(setup.installation);
        // Declared before the engine and the window, which both use it. Locals are destroyed in
        // reverse order, so the window goes first, then the engine, then the host and last the
        // log.
        WindowHost host;
        host.setPersistentLog(&log);
        // Taken on the engine thread as the job hands them over, before they are queued for the window.
        QObject::connect(
            &host, &WindowHost::logCleared, &host, [&sent] { sent.cleared(); }, Qt::DirectConnection);
        QObject::connect(
            &host, &WindowHost::logEntryAdded, &host, [&sent](const QString &e) { sent.added(e); },
            Qt::DirectConnection);

        Engine engine(makeJobBody(host, setup), JobEnd::WhenHandled);
        MainWindow::Environment environment;
        environment.homeFolder = home;
        environment.installation = setup.installation;
        environment.keyFilePath = QDir(folder).filePath(QStringLiteral("secret.key"));
        // Collects messages instead of opening a dialog, which would wait for a click in a run
        // that nobody attends. One message is enough to fail the run below.
        environment.messageBox = [&](QMessageBox::Icon, const QString &text) {
            ++messages;
            lastMessage = text;
        };
        MainWindow window(std::move(environment), host, engine);
        window.show();
        auto *serviceLog = window.findChild<QPlainTextEdit *>(QStringLiteral("serviceLog"));
        auto *updateAdditions = window.findChild<QPushButton *>(QStringLiteral("updateAdditionsButton"));
        // findChild returns null when the object name or the widget type does not match, so
        // renaming either widget ends the run here and not with a null pointer later.
        if (!serviceLog || !updateAdditions)
            throw std::runtime_error("the window has no serviceLog or updateAdditionsButton");

        UiLateness lateness(std::chrono::milliseconds(5));
        QEventLoop loop;
        // Connected after the window's own handler, so this runs once the window has handled the end.
        QObject::connect(
            &engine, &Engine::jobFinished, &window,
            [&](Job, bool ok, const QString &why) {
                // Runs on the window's thread, as the connection is queued with the window as
                // receiver, so these variables need no lock.
                completed = ok;
                failure = why;
                finished = Clock::now();
                // What is still queued for the window reaches it before the loop ends.
                QTimer::singleShot(0, &loop, &QEventLoop::quit);
            },
            Qt::QueuedConnection);
        // Fires only once loop.exec() is running, which gives the window 200 ms to be laid out and
        // painted first. Neither that work nor the setup counts in the lateness or in the seconds.
        QTimer::singleShot(200, &window, [&] {
            lateness.start();
            start = Clock::now();
            updateAdditions->click();
        });
        loop.exec();
        lateness.stop();
        window.hide();

        const QStringList entries = sent.entries();
        const QString shown = serviceLog->toPlainText();
        // The service log shows a CR inside an entry as a line break.
        QString expected = entries.join(QLatin1Char('\n'));
        // The pair has to go first: replacing single CRs first would turn "a\r\nb" into "a\n\nb",
        // one line more than the log shows.
        expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        expected.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        result.set(QStringLiteral("seconds"), std::chrono::duration<double>(finished - start).count());
        result.set(QStringLiteral("ticks"), qint64(lateness.ticks()));
        result.set(QStringLiteral("largest_ms"), lateness.largestMs());
        result.set(QStringLiteral("p99_ms"), lateness.percentileMs(0.99));
        result.set(QStringLiteral("p50_ms"), lateness.percentileMs(0.50));
        result.set(QStringLiteral("entries"), qint64(entries.size()));
        result.set(QStringLiteral("log_complete"), qint64(shown == expected ? 1 : 0));
        result.set(QStringLiteral("log_blocks"), qint64(serviceLog->blockCount()));
        // Read while window, engine and log still exist, so the peak covers the full service log
        // but not the database connection opened below.
        result.set(QStringLiteral("hwm_kb"), processStatusKb("VmHWM"));
        host.shutDown();
        engine.stop();
    }
    // Opened after the block has ended, when the engine has been stopped and the window is
    // destroyed.
    const qint64 writtenBack = writtenBackAdditions(database);
    result.set(QStringLiteral("written_back"), writtenBack);
    result.set(QStringLiteral("messages"), messages);
    const bool stoppedCleanly = sim.stop();
    result.save(resultPath);

    // The first check that fails decides the error: a failed job is reported with its own reason
    // before messages or log differences that may only follow from it.
    if (!completed)
        throw std::runtime_error("the cycle failed: " + failure.toStdString());
    if (messages > 0)
        throw std::runtime_error(
            "the window showed " + std::to_string(messages) + " message(s), the last: " + lastMessage.toStdString());
    if (result.integer(QStringLiteral("log_complete")) != 1)
        throw std::runtime_error("the service log does not show every entry the cycle logged, in order ("
            + std::to_string(result.integer(QStringLiteral("entries"))) + " entries logged, "
            + std::to_string(result.integer(QStringLiteral("log_blocks"))) + " lines shown)");
    if (!stoppedCleanly)
        throw std::runtime_error("the stand-in platform did not stop cleanly");
}

} // namespace veltrano::bench
