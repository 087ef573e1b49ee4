// Faults where the process matters, on the built program: the program told to end (SIGTERM, SIGHUP) in the middle
// of a headless cycle, or killed while the platform has a document of it; an answer that comes after the time-out;
// the window ended by a signal or by the loss of its display; a settings file the program's user cannot write; a
// file-size limit; two copies started on one program folder; and two installations of the agent working on the
// same database through the Firebird server at the same time.

#include "faults/FaultSuiteSupport.h"
#include "faults/ProgramHome.h"
#include "util/ProgramRun.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace faults;

namespace {

constexpr uid_t nobody = 65534;

using testutil::programPath;

// A running program whose output is read as it comes.
class RunningProgram {
public:
    RunningProgram(const ProgramHome &home, const QStringList &arguments, const QStringList &launcher = {},
        const QProcessEnvironment &environment = {})
    {
        m_process.setWorkingDirectory(home.work());
        m_process.setProcessEnvironment(environment.isEmpty() ? home.environment() : environment);
        const QStringList all = launcher + QStringList { programPath() } + arguments;
        m_process.start(all.first(), all.mid(1));
    }
    ~RunningProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    bool started() { return m_process.waitForStarted(10000); }
    // Waits until stdout holds the line `count` times.
    bool waitForLines(const QString &line, int count, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (out().count(line) < count && timer.elapsed() < timeoutMs && m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(100);
        return out().count(line) >= count;
    }
    void terminate() { signal(SIGTERM); }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    qint64 processIdForTest() const { return m_process.processId(); }
    // The exit status, or -1 when it did not end by itself in time.
    int finish(int timeoutMs)
    {
        if (!m_process.waitForFinished(timeoutMs) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        out();
        return m_process.exitCode();
    }
    QString out()
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_out;
    }
    QString err()
    {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }

private:
    QProcess m_process;
    QString m_out;
    QString m_err;
};

PlatformRecord recordOf(const testutil::PlatformSim &platform)
{
    return PlatformRecord(readJournal(0, platform.folder() + QStringLiteral("/journal.jsonl")));
}

const QString lastLineOfACycle = QStringLiteral("Total de Operações Sem Aditivos  : ");

} // namespace

namespace {

struct StopSignal {
    const char *name;
    int number;
};

void PrintTo(const StopSignal &c, std::ostream *out)
{
    *out << c.name;
}

class HeadlessStops : public ::testing::TestWithParam<StopSignal> { };

// SIGTERM: systemd stopping the service; SIGHUP: the terminal that started it closed.
const StopSignal stopSignals[] = { { "Sigterm", SIGTERM }, { "Sighup", SIGHUP } };

} // namespace

// A signal that ends the program while a headless cycle sends additions: the addition in hand is finished (sent and
// written back, no record left in flight), no other one is sent, the program exits with 0, and the next run
// exports the rest.
TEST_P(HeadlessStops, InACycleTheAdditionInHandIsFinishedAndTheProgramExitsWithZero)
{
    testutil::PlatformSimOptions slow;
    slow.faults = R"({"rules":[{"resource":"titles/add","delay_ms":400}]})";
    testutil::PlatformSim platform(slow);
    SeedPlan plan;
    plan.pendingAdditions = 10;
    ProgramHome home(platform, plan);

    {
        RunningProgram program(home, { QStringLiteral("--headless"), QStringLiteral("--home"), home.home() });
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(program.waitForLines(QStringLiteral("Reg: "), 3, 60000)) << program.out().toStdString();
        program.signal(GetParam().number);
        ASSERT_EQ(program.finish(30000), 0) << program.err().toStdString();
        const QString out = program.out();
        EXPECT_TRUE(out.contains(QStringLiteral("Processamento interrompido: o programa está sendo encerrado.")))
            << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("Total de Aditivos Novos: "))) << out.toStdString();

        BackofficeConnection reader(home.database);
        const int exported = int(home.seeded.pendingReferences.size()) - pendingCount(reader);
        EXPECT_EQ(exported, out.count(QStringLiteral("Reg: ")));
        EXPECT_LT(exported, 10);
        EXPECT_EQ(recordOf(platform).of(QStringLiteral("titles/add")).size(), exported)
            << "an addition was sent and left pending";
        EXPECT_TRUE(AdditionsInFlight(home.home()).all().isEmpty()) << "an addition was left in flight";
    }

    RunningProgram rest(
        home, { QStringLiteral("--run"), QStringLiteral("cycle"), QStringLiteral("--home"), home.home() });
    ASSERT_TRUE(rest.started());
    ASSERT_EQ(rest.finish(120000), 0) << rest.err().toStdString();
    BackofficeConnection reader(home.database);
    const Outcome outcome = checkNothingLost(reader, home.home(), home.seeded, recordOf(platform));
    EXPECT_TRUE(outcome.takenTwice.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, HeadlessStops, ::testing::ValuesIn(stopSignals),
    [](const ::testing::TestParamInfo<StopSignal> &info) { return std::string(info.param.name); });

// A file-size limit (ulimit -f) that the log file has reached: the write fails, the program says so and goes on
// as it does on a full disk, instead of being killed by SIGXFSZ in the middle of the cycle.
TEST(Program, AFileSizeLimitFailsTheWriteWithItsMessageInsteadOfEndingTheProgram)
{
    if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
        GTEST_SKIP() << "needs prlimit (util-linux)";
    testutil::PlatformSim platform;
    SeedPlan plan;
    plan.pendingAdditions = 2;
    plan.operations = false;
    ProgramHome home(platform, plan);
    // The log may grow far past the limit before it is renamed, and it is at the limit already: a sparse file,
    // which takes no room on the disk. The database is far smaller than the limit.
    constexpr qint64 limit = qint64(256) * 1024 * 1024;
    QFile settings(home.home() + QStringLiteral("/Veltrano.install.ini"));
    ASSERT_TRUE(settings.open(QIODevice::Append));
    settings.write("LogMaxBytes=1099511627776\r\n");
    settings.close();
    QDir().mkpath(home.home() + QStringLiteral("/log"));
    QFile log(home.home() + QStringLiteral("/log/veltrano.log"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly) && log.resize(limit));
    log.close();
    ASSERT_LT(QFileInfo(home.database.database).size(), limit);

    RunningProgram program(home,
        { QStringLiteral("--run"), QStringLiteral("cycle"), QStringLiteral("--home"), home.home() },
        { QStringLiteral("prlimit"), QStringLiteral("--fsize=%1").arg(limit), QStringLiteral("--") });
    ASSERT_TRUE(program.started());
    const int status = program.finish(120000);
    ASSERT_EQ(status, 0) << "the program did not end by itself (a signal?): " << program.err().toStdString();
    const QString err = program.err();
    EXPECT_EQ(
        err.count(QStringLiteral("Não foi possível gravar o registro de eventos em %1: %2. O processamento continua.")
                      .arg(log.fileName(), QString::fromLocal8Bit(std::strerror(EFBIG)))),
        1)
        << err.toStdString();
    EXPECT_TRUE(program.out().contains(QStringLiteral("Total de Aditivos Novos: 2"))) << program.out().toStdString();
    EXPECT_EQ(QFileInfo(log.fileName()).size(), limit);
}

// The settings file and the program's folder cannot be written by the program's user: the headless program runs
// its cycles all the same and leaves the file as it was.
TEST(Program, HeadlessRunsWithASettingsFileItCannotWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as the user nobody";
    testutil::PlatformSim platform;
    SeedPlan plan;
    plan.pendingAdditions = 3;
    ProgramHome home(platform, plan);

    // Everything the program's user needs to write is given to nobody; the settings stay root's, read-only.
    const QString settingsFile = home.home() + QStringLiteral("/Veltrano.ini");
    const QByteArray settingsBefore = testutil::readFileBytes(settingsFile);
    ASSERT_EQ(::chmod(settingsFile.toLocal8Bit().constData(), 0444), 0);
    ASSERT_EQ(::chmod(home.home().toLocal8Bit().constData(), 0555), 0);
    const QString lockFolder = home.dir.file(QStringLiteral("firebird-lock"));
    QDir().mkpath(lockFolder);
    // The folders the program writes in are its user's: the archive folder and the records of additions in flight;
    // and so is the folder's lock file, which a folder the program cannot write must hold already.
    QDir().mkpath(home.home() + QStringLiteral("/EmEnvio"));
    testutil::writeFileBytes(home.home() + QStringLiteral("/veltrano.lock"), {});
    const QStringList ownedByNobody { QString(home.home() + QStringLiteral("/Integracao")),
        QString(home.home() + QStringLiteral("/veltrano.lock")), QString(home.home() + QStringLiteral("/EmEnvio")),
        home.work(), home.databaseFolder(), home.database.database, lockFolder };
    for (const QString &path : ownedByNobody)
        ASSERT_EQ(::chown(path.toLocal8Bit().constData(), nobody, nobody), 0) << path.toStdString();

    QProcessEnvironment environment = testutil::environmentForAnotherUser(home.environment());
    {
        QProcess probe;
        probe.start(QStringLiteral("setpriv"),
            { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                QStringLiteral("true") });
        if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
            GTEST_SKIP() << "setpriv cannot switch to the user nobody here";
    }
    // The embedded engine keeps its lock files where the program's user can write them.
    environment.insert(QStringLiteral("FIREBIRD_LOCK"), lockFolder);
    RunningProgram program(home, { QStringLiteral("--headless"), QStringLiteral("--home"), home.home() },
        { QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
            QStringLiteral("--clear-groups"), QStringLiteral("--") },
        environment);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForLines(lastLineOfACycle, 1, 60000))
        << program.out().toStdString() << program.err().toStdString();
    program.terminate();
    EXPECT_EQ(program.finish(30000), 0) << program.err().toStdString();
    EXPECT_TRUE(program.out().contains(QStringLiteral("Total de Aditivos Novos: 3"))) << program.out().toStdString();
    EXPECT_EQ(testutil::readFileBytes(settingsFile), settingsBefore);
    const QFileInfoList archives = QDir(home.home() + QStringLiteral("/Integracao")).entryInfoList(QDir::Files);
    ASSERT_EQ(archives.size(), 3);
    EXPECT_EQ(archives.first().ownerId(), nobody) << "the program did not run as the user nobody";

    BackofficeConnection reader(home.database);
    checkNothingLost(reader, home.home(), home.seeded, recordOf(platform));
}

namespace {

// A throwaway X server on a display that nobody else uses.
class XServer {
public:
    XServer()
    {
        for (int display = 100 + int(::getpid() % 400); display < 1000 && m_display.isEmpty(); display += 7) {
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
            if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
                continue;
            m_process.start(QStringLiteral("Xvfb"),
                { QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
            if (!m_process.waitForStarted(10000))
                return;
            QElapsedTimer timer;
            timer.start();
            while (!QFile::exists(socket) && m_process.state() == QProcess::Running && timer.elapsed() < 30000)
                m_process.waitForFinished(100);
            if (QFile::exists(socket) && m_process.state() == QProcess::Running)
                m_display = QStringLiteral(":%1").arg(display);
            else
                m_process.kill(), m_process.waitForFinished(10000);
        }
    }
    ~XServer() { kill(); }

    QString display() const { return m_display; } // empty when none could be started
    // Gone at once, as when the session ends or the server dies.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
    QString m_display;
};

int recordsHolding(const ProgramHome &home, const QString &text)
{
    QFile log(home.home() + QStringLiteral("/log/veltrano.log"));
    if (!log.open(QIODevice::ReadOnly))
        return 0; // not written yet
    return int(QString::fromUtf8(log.readAll()).count(text));
}

bool waitForRecord(const ProgramHome &home, const QString &text, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (recordsHolding(home, text) == 0 && timer.elapsed() < timeoutMs)
        QThread::msleep(100);
    return recordsHolding(home, text) > 0;
}

struct WindowEnd {
    const char *name;
    bool duringCycle; // else idle, after a cycle
    bool displayLost; // else the signal
    int signal = SIGTERM;
};

void PrintTo(const WindowEnd &c, std::ostream *out)
{
    *out << c.name;
}

class WindowEnds : public ::testing::TestWithParam<WindowEnd> { };

const WindowEnd windowEnds[] = {
    { "SigtermDuringACycle", true, false },
    { "SigtermWhenIdle", false, false },
    { "SighupDuringACycle", true, false, SIGHUP },
    { "DisplayLostDuringACycle", true, true },
    { "DisplayLostWhenIdle", false, true },
};

} // namespace

// The window at the end of a session: SIGTERM (the session manager), SIGHUP (the terminal that started it closed)
// or the X server gone. Either way the program
// finishes the addition in hand, ends within a few seconds, and leaves the embedded database free for the next
// program that opens it.
TEST_P(WindowEnds, TheProgramEndsInOrderAndLeavesTheDatabaseFree)
{
#ifndef VELTRANO_TEST_WITH_GUI
    GTEST_SKIP() << "the program is built without its window";
#endif
    const WindowEnd &c = GetParam();
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    if (isql.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "needs Xvfb and isql-fb (scripts/install-deps installs both)";
    XServer xserver;
    ASSERT_FALSE(xserver.display().isEmpty()) << "Xvfb did not start";

    testutil::PlatformSimOptions options;
    if (c.duringCycle)
        options.faults = R"({"rules":[{"resource":"titles/add","delay_ms":1500}]})";
    testutil::PlatformSim platform(options);
    SeedPlan plan;
    plan.pendingAdditions = c.duringCycle ? 8 : 2;
    ProgramHome home(platform, plan);

    QProcessEnvironment environment = testutil::environmentForAnotherUser(home.environment());
    environment.insert(QStringLiteral("DISPLAY"), xserver.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("VELTRANO_KEY_FILE"), home.dir.file(QStringLiteral("secret.key")));
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
        QStringLiteral("suppressions=" VELTRANO_TEST_SOURCE_DIR "/tests/gui/xcb-leaks.supp"));
    RunningProgram program(home, { QStringLiteral("--home"), home.home() }, {}, environment);
    ASSERT_TRUE(program.started());
    // The switch is on: the first automatic cycle starts 20 seconds after the window.
    const QString awaited = c.duringCycle ? QStringLiteral("Reg: ") : QStringLiteral("Ciclo automático concluído");
    ASSERT_TRUE(waitForRecord(home, awaited, 180000)) << program.err().toStdString();

    QElapsedTimer timer;
    timer.start();
    if (c.displayLost)
        xserver.kill();
    else
        program.signal(c.signal);
    const int status = program.finish(60000);
    ASSERT_NE(status, -1) << "the program did not end by itself: " << program.err().toStdString();
    EXPECT_LT(timer.elapsed(), 30000);
    if (!c.displayLost) {
        EXPECT_EQ(status, 0) << program.err().toStdString();
    }
    EXPECT_EQ(recordsHolding(home, QStringLiteral("Veltrano encerrado.")), 1);
    EXPECT_EQ(recordsHolding(home, QStringLiteral("A conexão com a tela foi perdida")), c.displayLost ? 1 : 0);

    // Another program opens the database with the embedded engine at once.
    QProcess probe;
    probe.start(
        isql, { QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), home.database.database });
    ASSERT_TRUE(probe.waitForStarted(10000));
    probe.write(
        "select count(*) from aditivos where uuid is null and (atualizado_web is null or atualizado_web = 'N');\n");
    probe.closeWriteChannel();
    const bool probeEnded = probe.waitForFinished(60000);
    if (!probeEnded)
        probe.kill(), probe.waitForFinished(10000);
    ASSERT_TRUE(probeEnded) << "isql-fb waited for the database";
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const int pending = QString::fromUtf8(probe.readAllStandardOutput()).simplified().section(u' ', -1).toInt();
    const int exported = int(home.seeded.pendingReferences.size()) - pending;

    // The addition in hand was finished and written back, and no other one was sent after the end was asked for.
    EXPECT_EQ(exported, recordsHolding(home, QStringLiteral("Reg: ")));
    EXPECT_EQ(recordOf(platform).of(QStringLiteral("titles/add")).size(), exported);
    EXPECT_EQ(exported < plan.pendingAdditions, c.duringCycle) << exported;
}

INSTANTIATE_TEST_SUITE_P(Table, WindowEnds, ::testing::ValuesIn(windowEnds),
    [](const ::testing::TestParamInfo<WindowEnd> &info) { return std::string(info.param.name); });

namespace {

// Two installations of the agent in automatic mode (one cycle each, both started at once, each in its own program
// folder) on the same database through the server, `rounds` times. Gives what the platform received; each copy
// must end normally and show no message box.
PlatformRecord runTwoCopies(const ProgramHome &home, const ProgramHome &otherHome,
    const testutil::PlatformSim &platform, int rounds, int *additionsReported)
{
    *additionsReported = 0;
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const QStringList arguments { QStringLiteral("--run"), QStringLiteral("cycle"), QStringLiteral("--home") };
        RunningProgram first(home, arguments + QStringList { home.home() });
        RunningProgram second(otherHome, arguments + QStringList { otherHome.home() });
        EXPECT_TRUE(first.started() && second.started());
        EXPECT_EQ(first.finish(120000), 0) << first.err().toStdString();
        EXPECT_EQ(second.finish(120000), 0) << second.err().toStdString();
        // Message boxes go to stderr.
        EXPECT_FALSE(first.err().contains(QStringLiteral("Erro"))) << first.err().toStdString();
        EXPECT_FALSE(second.err().contains(QStringLiteral("Erro"))) << second.err().toStdString();
        *additionsReported
            += int(first.out().count(QStringLiteral("Reg: ")) + second.out().count(QStringLiteral("Reg: ")));
    }
    return recordOf(platform);
}

} // namespace

TEST(Program, TwoInstallationsOnOneDatabaseSendNoAdditionTwice)
{
    const std::optional<FirebirdServer> server = FirebirdServer::fromEnvironment();
    if (!server)
        GTEST_SKIP() << serverSkipMessage;
    testutil::PlatformSimOptions options;
    options.latencyMs = 15; // the two copies overlap over many additions
    testutil::PlatformSim platform(options);
    SeedPlan plan;
    plan.pendingAdditions = 30;
    plan.merchants = 4;
    plan.operations = false;
    ProgramHome home(platform, plan, server);
    const ProgramHome otherHome(platform, home);

    int reported = 0;
    const PlatformRecord record = runTwoCopies(home, otherHome, platform, 2, &reported);
    EXPECT_EQ(reported, plan.pendingAdditions) << "each addition is reported as sent once, by one copy";
    for (int reference : home.seeded.pendingReferences)
        EXPECT_EQ(record.additionDocumentsSent(reference), 1) << "addition " << reference;
    BackofficeConnection reader(home.database);
    const Outcome outcome
        = checkNothingLost(reader, home.home(), home.seeded, record, { .otherProgramFolders = { otherHome.home() } });
    EXPECT_TRUE(outcome.takenTwice.isEmpty());
}

// The same for the operations that two installations report back: each status once, and no message box for a
// done-marking that the other copy made at the same time.
TEST(Program, TwoInstallationsOnOneDatabaseReportEachOperationOnce)
{
    const std::optional<FirebirdServer> server = FirebirdServer::fromEnvironment();
    if (!server)
        GTEST_SKIP() << serverSkipMessage;
    testutil::PlatformSim platform;
    SeedPlan plan;
    plan.pendingAdditions = 2;
    ProgramHome home(platform, plan, server);
    const ProgramHome otherHome(platform, home);

    int reported = 0;
    const PlatformRecord record = runTwoCopies(home, otherHome, platform, 1, &reported);
    BackofficeConnection reader(home.database);
    const Outcome outcome
        = checkNothingLost(reader, home.home(), home.seeded, record, { .otherProgramFolders = { otherHome.home() } });
    EXPECT_EQ(outcome.statusDocumentsRepeated, 0);
}

namespace {

int runToEnd(const ProgramHome &home, const QStringList &arguments, QString *out = nullptr, QString *err = nullptr)
{
    RunningProgram program(home, arguments + QStringList { QStringLiteral("--home"), home.home() });
    if (!program.started())
        return -1;
    const int status = program.finish(120000);
    if (out)
        *out = program.out();
    if (err)
        *err = program.err();
    return status;
}

// Waits until the program has announced a document in its in-flight records.
bool waitForRecordInFlight(const ProgramHome &home, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (!AdditionsInFlight(home.home()).all().isEmpty())
            return true;
        QThread::msleep(20);
    }
    return false;
}

} // namespace

// The program is killed (SIGKILL, a power cut) while the platform has its document: the next run cannot know
// whether the platform took it, so it holds the addition, says so in the log and in --status, and sends it
// again only once the operator releases it.
TEST(Program, AnAdditionInFlightWhenTheProgramIsKilledIsHeldUntilReleased)
{
    testutil::PlatformSimOptions options;
    options.faults = R"({"rules":[{"resource":"titles/add","nth":1,"hang":true}]})";
    testutil::PlatformSim platform(options);
    SeedPlan plan;
    plan.pendingAdditions = 2;
    plan.operations = false;
    ProgramHome home(platform, plan);

    {
        RunningProgram program(
            home, { QStringLiteral("--run"), QStringLiteral("cycle"), QStringLiteral("--home"), home.home() });
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(waitForRecordInFlight(home, 60000)) << program.err().toStdString();
        QThread::msleep(500); // the request goes out right after its record
        ::kill(pid_t(program.processIdForTest()), SIGKILL);
        program.finish(30000);
    }
    const QList<InFlightAddition> left = AdditionsInFlight(home.home()).all();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().state, InFlightAddition::State::Sending);
    const QString key = left.first().key.text();

    QString out;
    ASSERT_EQ(runToEnd(home, { QStringLiteral("--run"), QStringLiteral("cycle") }, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral(" em dúvida desde "))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("--release-addition ") + key)) << out.toStdString();
    const int held = int(left.first().key.addition);
    EXPECT_EQ(recordOf(platform).additionDocumentsSent(held), 1) << "held: not sent again";
    ASSERT_EQ(runToEnd(home, { QStringLiteral("--run"), QStringLiteral("cycle") }), 0);
    EXPECT_EQ(recordOf(platform).additionDocumentsSent(held), 1);

    ASSERT_EQ(runToEnd(home, { QStringLiteral("--status") }, &out), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("Aditivos em dúvida (a plataforma pode já tê-los): 1")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("  ") + key + QStringLiteral(" (borderô/aditivo/cedente/área) em dúvida")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Aditivos pendentes de envio: 0")))
        << "marked in flight, not pending" << out.toStdString();

    QString err;
    EXPECT_EQ(runToEnd(home, { QStringLiteral("--release-addition"), QStringLiteral("9/9/9/9") }, nullptr, &err), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("O aditivo 9/9/9/9 (borderô/aditivo/cedente/área) não está no banco")))
        << err.toStdString();
    ASSERT_EQ(runToEnd(home, { QStringLiteral("--release-addition"), key }, &out), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("liberado"))) << out.toStdString();
    ASSERT_EQ(runToEnd(home, { QStringLiteral("--run"), QStringLiteral("cycle") }), 0);

    platform.stop(); // the request it still held is recorded now, never processed
    const PlatformRecord record = recordOf(platform);
    EXPECT_EQ(record.additionDocumentsSent(held), 2) << "sent once more after the release";
    BackofficeConnection reader(home.database);
    const Outcome outcome = checkNothingLost(reader, home.home(), home.seeded, record);
    EXPECT_TRUE(outcome.takenTwice.isEmpty());
    EXPECT_TRUE(AdditionsInFlight(home.home()).all().isEmpty());
}

// The platform's answer comes after the program's time-out: the addition is held; the operator finds it on the
// platform and says so with its identifier; the next run writes that back and sends nothing.
TEST(Program, ALateAnswerIsHeldAndTheOperatorMarksItOnThePlatform)
{
    testutil::PlatformSimOptions options;
    options.faults = R"({"rules":[{"resource":"titles/add","nth":1,"delay_ms":7000}]})";
    testutil::PlatformSim platform(options);
    SeedPlan plan;
    plan.pendingAdditions = 1;
    plan.operations = false;
    ProgramHome home(platform, plan); // RequestTimeout=5

    QString out;
    ASSERT_EQ(runToEnd(home, { QStringLiteral("--run"), QStringLiteral("cycle") }, &out), 0) << out.toStdString();
    const QList<InFlightAddition> held = AdditionsInFlight(home.home()).all();
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held.first().state, InFlightAddition::State::InDoubt);
    const QString key = held.first().key.text();

    // What the platform shows for it once it has finished the request.
    QString identifier;
    for (int wait = 0; wait < 200 && identifier.isEmpty(); ++wait) {
        const QMap<int, QList<Taking>> takings = recordOf(platform).takings();
        if (takings.contains(1))
            identifier = takings.value(1).last().identifier;
        else
            QThread::msleep(50);
    }
    ASSERT_EQ(identifier.size(), 36);

    QString err;
    EXPECT_EQ(
        runToEnd(home, { QStringLiteral("--addition-on-platform"), key, QStringLiteral("--uuid"), QStringLiteral("x") },
            nullptr, &err),
        1);
    EXPECT_TRUE(err.contains(QStringLiteral("não é um identificador da plataforma"))) << err.toStdString();
    ASSERT_EQ(
        runToEnd(home, { QStringLiteral("--addition-on-platform"), key, QStringLiteral("--uuid"), identifier }, &out),
        0);
    ASSERT_EQ(runToEnd(home, { QStringLiteral("--run"), QStringLiteral("cycle") }, &out), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("marcado como enviado com o UUID ") + identifier)) << out.toStdString();

    const PlatformRecord record = recordOf(platform);
    EXPECT_EQ(record.additionDocumentsSent(1), 1);
    BackofficeConnection reader(home.database);
    const Outcome outcome
        = checkNothingLost(reader, home.home(), home.seeded, record, { .archiveMayBeMissing = { 1 } });
    EXPECT_TRUE(outcome.takenTwice.isEmpty());
}

// Two copies started at once on one program folder (a window started twice, a window beside --run), again and
// again, one of them killed (SIGKILL) at a varying moment, on a platform slow enough that kills land in the middle
// of a request and with one request that outlasts the time-out. Only one copy works with the folder at a time, the
// other is refused and names it; no addition is taken twice, every doubt stays held with its record until the
// operator answers it, and after the answers nothing is lost.
TEST(Program, TwoCopiesOnOneFolderWithKillsAndTimeOutsTakeNoAdditionTwice)
{
    testutil::PlatformSimOptions options;
    options.faults = R"({"rules":[{"resource":"titles/add","nth":3,"delay_ms":6500},)"
                     R"({"resource":"titles/add","delay_ms":250}]})";
    testutil::PlatformSim platform(options);
    SeedPlan plan;
    plan.pendingAdditions = 12;
    plan.operations = false;
    // Through the server when the run has one: there, two copies that both ran would share the database too, as
    // they did before the folder had its lock. The embedded engine lets one process at a time have the file.
    ProgramHome home(platform, plan, FirebirdServer::fromEnvironment()); // RequestTimeout=5

    const QStringList cycle { QStringLiteral("--run"), QStringLiteral("cycle"), QStringLiteral("--home"), home.home() };
    const QString refusal = QStringLiteral("Outra cópia do Veltrano (processo ");
    int refused = 0;
    for (int round = 1; round <= 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RunningProgram first(home, cycle);
        RunningProgram second(home, cycle);
        ASSERT_TRUE(first.started() && second.started());
        QThread::msleep(700 + (round * 389) % 1500);
        first.signal(SIGKILL);
        first.finish(10000);
        const int secondStatus = second.finish(60000);
        // The second copy either found the folder taken, or took it first and ran its cycle to its end.
        const bool secondRefused = second.err().contains(refusal);
        EXPECT_EQ(secondStatus, secondRefused ? 1 : 0) << second.err().toStdString();
        if (secondRefused) {
            ++refused;
            EXPECT_TRUE(second.err().contains(QStringLiteral(") já trabalha com a pasta %1").arg(home.home())))
                << second.err().toStdString();
            EXPECT_TRUE(second.out().isEmpty()) << second.out().toStdString();
        }
        EXPECT_FALSE(first.err().contains(refusal) && secondRefused) << "both copies were refused";
    }
    EXPECT_GT(refused, 0) << "the two copies never met";

    // What the killed copies left in flight is held; the operator answers from what the platform shows.
    QThread::msleep(7000); // the platform finishes the requests of the killed copies
    QString out;
    ASSERT_EQ(runToEnd(home, { QStringLiteral("--run"), QStringLiteral("cycle") }, &out), 0) << out.toStdString();
    const QMap<int, QList<Taking>> takings = recordOf(platform).takings();
    const QList<InFlightAddition> heldAdditions = AdditionsInFlight(home.home()).all();
    // At least the request that outlasted the time-out, or the one a kill cut, is in doubt.
    EXPECT_FALSE(heldAdditions.isEmpty()) << out.toStdString();
    QSet<int> onPlatform;
    for (const InFlightAddition &held : heldAdditions) {
        ASSERT_EQ(held.state, InFlightAddition::State::InDoubt) << held.key.text().toStdString();
        const int reference = int(held.key.addition);
        EXPECT_LE(recordOf(platform).additionDocumentsSent(reference), 1)
            << "addition " << reference << " was sent again while in doubt";
        QStringList answer { QStringLiteral("--release-addition"), held.key.text() };
        if (takings.contains(reference)) {
            answer = QStringList { QStringLiteral("--addition-on-platform"), held.key.text(), QStringLiteral("--uuid"),
                takings.value(reference).last().identifier };
            onPlatform << reference;
        }
        EXPECT_EQ(runToEnd(home, answer, &out), 0) << out.toStdString();
    }
    ASSERT_EQ(runToEnd(home, { QStringLiteral("--run"), QStringLiteral("cycle") }, &out), 0) << out.toStdString();

    BackofficeConnection reader(home.database);
    const Outcome outcome
        = checkNothingLost(reader, home.home(), home.seeded, recordOf(platform), { .archiveMayBeMissing = onPlatform });
    EXPECT_TRUE(outcome.takenTwice.isEmpty());
    EXPECT_TRUE(AdditionsInFlight(home.home()).all().isEmpty());
}
