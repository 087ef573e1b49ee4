#include "VeltranoVersion.h"
#include "backoffice/Statement.h"
#include "util/JobFixture.h"
#include "util/PlatformSim.h"
#include "util/ProgramRun.h"
#include "util/QtPrinters.h"
#include "util/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <csignal>

using namespace veltrano;

namespace {

using testutil::programPath;

// A program folder with its settings file pointing at a generated database and the stand-in platform.
struct ProgramHome {
    explicit ProgramHome(const testutil::PlatformSim &sim, const DemoDatabaseOptions &data)
    {
        database = home.file(QStringLiteral("ledora.fdb"));
        DemoDatabase::create(database, data);
        // All four values go in through one arg() call, which replaces the markers in a single
        // pass. A percent sign followed by a digit in a path or password is therefore not taken
        // for another marker, as it could be with chained calls.
        testutil::writeFileBytes(home.file(QStringLiteral("Veltrano.ini")),
            QStringLiteral("[Geral]\r\nBaseUrl=%1\r\nEmailAut=%2\r\nPassAut=%3\r\nHostLedora=\r\nBancoLedora=%4\r\n")
                .arg(sim.baseUrl(), testutil::PlatformSim::defaultEmail(), testutil::PlatformSim::defaultPassword(),
                    database)
                .toUtf8());
        testutil::writeFileBytes(home.file(QStringLiteral("Veltrano.install.ini")),
            "[Instalacao]\r\nFallbackEmail=cadastro@ledora.example\r\nFallbackPassword=fallback\r\n"
            "ConnectTimeout=5\r\nRequestTimeout=20\r\n");
    }
    testutil::TempDir home;
    // The same string is written as BancoLedora, so a test can open the database itself, delete
    // it, or look for this path in the program's messages.
    QString database;
};

// Counts the additions that have no uuid and are not marked as updated. The null test on
// atualizado_web is needed beside the comparison, since in SQL null = 'N' is not true and such
// rows would drop out of the count. The connection is local and gone on return, before the test
// starts the program on the same database.
int pendingAdditions(const QString &database)
{
    ConnectionSettings settings;
    settings.database = database;
    BackofficeConnection connection(settings);
    // count(*) without grouping yields one row even for an empty table, so first() has a row to
    // read.
    return int(selectRows(connection,
        Statement({ QStringLiteral("select count(*) as n from aditivos where uuid is null and "
                                   "(atualizado_web is null or atualizado_web = 'N')") }))
                   .first()
                   .fieldAsInteger(QStringLiteral("n")));
}

} // namespace

TEST(CommandLine, ManualCycleExportsAGeneratedDatabaseAndASecondRunSendsNothing)
{
    testutil::PlatformSim sim;
    DemoDatabaseOptions data;
    data.merchants = 6;
    data.buyers = 10;
    data.additions = 12;
    data.titles = 30;
    data.operations = 4;
    ProgramHome program(sim, data);
    // The program runs from a folder other than its home, so it has to find its files through
    // --home and not through the current directory.
    testutil::TempDir work;

    // Must be read before the first run, since that run changes the rows being counted.
    const int pendingBefore = pendingAdditions(program.database);
    const testutil::ProgramRun first = testutil::runBuiltProgram(
        { QStringLiteral("--run"), QStringLiteral("cycle-manual"), QStringLiteral("--home"), program.home.path() },
        { .workingFolder = work.path() });
    ASSERT_EQ(first.exitCode, 0) << first.errText().toStdString();
    const QStringList firstOut = first.outLines();
    EXPECT_EQ(firstOut.first(), QStringLiteral("Lendo tabelas de Aditivos"));
    EXPECT_EQ(firstOut.last(), QString(91, QLatin1Char('-')));
    EXPECT_TRUE(firstOut.contains(QStringLiteral("Total de Operações Com Aditivos  : 0")));

    int exported = 0;
    // A set, because several exported lines may carry the same addition number, while the line
    // counter counts each of them.
    QSet<QString> additionNumbers;
    for (const QString &line : firstOut) {
        if (line.startsWith(QStringLiteral("Reg: "))) {
            ++exported;
            // Takes the text between "Nº: " and the next space: a line like "Reg: 1 Nº: 1024 abc"
            // gives "1024 abc" after the first section() and "1024" after the second.
            additionNumbers.insert(line.section(QStringLiteral("Nº: "), 1).section(QLatin1Char(' '), 0, 0));
        }
    }
    // Without this, a run that exported nothing would satisfy the comparisons below with zeros on
    // both sides.
    EXPECT_GT(exported, 0);
    EXPECT_TRUE(firstOut.contains(QStringLiteral("Total de Aditivos Novos: %1").arg(exported)));
    // Archive files are named by addition number and minute: the same number in the same minute replaces.
    const qsizetype archives = QDir(program.home.file(QStringLiteral("Integracao"))).entryList(QDir::Files).size();
    // With 5 exported lines over 4 different numbers, 4 files remain if the repeated number fell
    // within one minute and 5 if it did not. Both are right, so the count is only bounded.
    EXPECT_GE(archives, additionNumbers.size());
    EXPECT_LE(archives, exported);

    // What the manual run could export is exported; the second run finds nothing of it.
    const int pendingAfter = pendingAdditions(program.database);
    // Compares the difference and not a final zero, as some pending additions may be ones the
    // manual run does not export.
    EXPECT_EQ(pendingBefore - pendingAfter, exported);
    // The sim has already logged the first run's requests, so the second run's share is whatever
    // comes after this size.
    const qsizetype requestsBefore = sim.journal().size();
    const testutil::ProgramRun second = testutil::runBuiltProgram(
        { QStringLiteral("--run"), QStringLiteral("cycle-manual"), QStringLiteral("--home"), program.home.path() },
        { .workingFolder = work.path() });
    ASSERT_EQ(second.exitCode, 0) << second.errText().toStdString();
    EXPECT_TRUE(second.outLines().contains(QStringLiteral("Total de Aditivos Novos: 0")));
    const QList<testutil::JournalEntry> journal = sim.journal();
    // A run with nothing to send still logs in, hence exactly one more request. The assertion also
    // guarantees that last() below has an entry to read.
    ASSERT_EQ(journal.size(), requestsBefore + 1);
    EXPECT_EQ(journal.last().path, QStringLiteral("/api/v1/auth/login"));
}

TEST(CommandLine, AFailureThatEndsTheJobExitsWithOneAndItsMessage)
{
    testutil::PlatformSim sim;
    ProgramHome program(sim, {});
    // Removed only after ProgramHome has written the settings, so they name a database that no
    // longer exists.
    ASSERT_TRUE(QFile::remove(program.database));
    testutil::TempDir work;
    const testutil::ProgramRun run = testutil::runBuiltProgram(
        { QStringLiteral("--run"), QStringLiteral("cycle"), QStringLiteral("--home"), program.home.path() },
        { .workingFolder = work.path() });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errText().contains(program.database)) << run.errText().toStdString();
    // The whole output is compared: the cycle announces its first step and prints nothing after it
    // fails.
    EXPECT_EQ(run.outLines(), (QStringList { QStringLiteral("Lendo tabelas de Aditivos") }));
}

TEST(CommandLine, ASettingsFileThatCannotBeReadEndsEveryModeWithItsNameNotADefaultRun)
{
    testutil::TempDir home;
    testutil::TempDir work;
    // A folder in place of the file cannot be read by anyone, root included.
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Veltrano.ini")));
    // The end of the message is the system's own text for EISDIR, so this expectation depends on
    // that untranslated wording.
    const QString expected
        = QStringLiteral("O arquivo de configurações %1 existe, mas não pôde ser lido: Is a directory.")
              .arg(home.file(QStringLiteral("Veltrano.ini")));
    const QStringList modes[] = {
        { QStringLiteral("--run"), QStringLiteral("cycle") },
        { QStringLiteral("--headless") },
        { QStringLiteral("--status") },
    };
    for (const QStringList &mode : modes) {
        SCOPED_TRACE(mode.join(u' ').toStdString());
        const testutil::ProgramRun run = testutil::runBuiltProgram(
            mode + QStringList { QStringLiteral("--home"), home.path() }, { .workingFolder = work.path() });
        EXPECT_EQ(run.exitCode, 1);
        // errLines() is searched for an equal element, not a substring, so the message has to
        // stand on a line of its own.
        EXPECT_TRUE(run.errLines().contains(expected)) << run.errText().toStdString();
        // Nothing ran on the defaults: no cycle read the (default) database.
        EXPECT_FALSE(run.outText().contains(QStringLiteral("Lendo tabelas"))) << run.outText().toStdString();
    }
}

// A refused login ends the job at once with one message naming the settings to check, and exit status 1; the
// platform hears one login and nothing else.
TEST(CommandLine, ARefusedLoginEndsTheJobWithOneMessageAndExitsWithOne)
{
    testutil::PlatformSimOptions options;
    options.logins = { QStringLiteral("someone@example.com:another password") };
    testutil::PlatformSim sim(options);
    DemoDatabaseOptions data;
    // With several additions waiting, a message or login repeated for each of them would show up
    // in the counts below.
    data.additions = 3;
    ProgramHome program(sim, data);
    testutil::TempDir work;
    const testutil::ProgramRun run = testutil::runBuiltProgram(
        { QStringLiteral("--run"), QStringLiteral("cycle"), QStringLiteral("--home"), program.home.path() },
        { .workingFolder = work.path() });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errText().count(QStringLiteral("A plataforma recusou o login")), 1) << run.errText().toStdString();
    EXPECT_TRUE(run.errText().contains(QStringLiteral("EmailAut e PassAut"))) << run.errText().toStdString();
    QStringList resources;
    // "/api/v1/auth/login" becomes "auth/login". Comparing the complete list afterwards catches a
    // repeated login as well as a request to another resource.
    for (const testutil::JournalEntry &entry : sim.journal())
        resources << entry.path.section(QLatin1String("/api/v1/"), 1);
    EXPECT_EQ(resources, QStringList { QStringLiteral("auth/login") });
}

TEST(CommandLine, HeadlessRunsACycleEvery20SecondsAndStopsCleanlyOnSigterm)
{
    testutil::PlatformSim sim;
    DemoDatabaseOptions data;
    data.merchants = 3;
    data.buyers = 4;
    data.additions = 4;
    data.titles = 8;
    ProgramHome program(sim, data);
    testutil::TempDir work;

    QProcess process;
    process.setWorkingDirectory(work.path());
    process.start(programPath(), { QStringLiteral("--headless"), QStringLiteral("--home"), program.home.path() });
    ASSERT_TRUE(process.waitForStarted());

    QString out;
    // Counts over everything read so far, not just new output, so asking for 2 includes the
    // occurrence from the first cycle. Each pass waits at most 200 ms for data, and the timeout is
    // checked between passes.
    auto waitForCount = [&](const QString &line, int count, int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        while (out.count(line) < count && timer.elapsed() < timeoutMs) {
            process.waitForReadyRead(200);
            out += QString::fromUtf8(process.readAllStandardOutput());
        }
        return out.count(line) >= count;
    };
    // Printed at the end of a cycle, whereas "Lendo tabelas de Aditivos" comes at its start.
    // Waiting for one and then the other measures the gap between two cycles without their working
    // time.
    const QString lastLine = QStringLiteral("Total de Operações Sem Aditivos  : ");
    ASSERT_TRUE(waitForCount(lastLine, 1, 60000)) << out.toStdString();
    QElapsedTimer sinceFirstEnded;
    sinceFirstEnded.start();
    ASSERT_TRUE(waitForCount(QStringLiteral("Lendo tabelas de Aditivos"), 2, 40000)) << out.toStdString();
    // One second of slack, because the timer starts only when the test has read the closing line,
    // a little after the program began its wait.
    EXPECT_GE(sinceFirstEnded.elapsed(), 19000) << "the next cycle starts 20 s after the previous one ended";

    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    // A process killed by the signal would be reported as CrashExit. NormalExit shows that the
    // program handled SIGTERM and ended by itself, which also makes the exit code below
    // meaningful.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// The service recovers from a refused login by itself: the cycles within the pause make no login and say when
// the next one is tried (as --status does meanwhile), and the first cycle after the pause logs in and works.
TEST(CommandLine, HeadlessWaitsOutTheRefusedLoginsPauseAndThenLogsInWithoutARestart)
{
    testutil::PlatformSimOptions options;
    options.faults = R"({"rules":[{"resource":"auth/login","nth":1,"status":401}]})";
    testutil::PlatformSim sim(options);
    ProgramHome program(sim, {});
    testutil::TempDir work;

    QProcess process;
    process.setWorkingDirectory(work.path());
    process.start(programPath(), { QStringLiteral("--headless"), QStringLiteral("--home"), program.home.path() });
    ASSERT_TRUE(process.waitForStarted());
    QString out;
    QString err;
    // Reads both streams on each pass, whichever one is searched, so that neither is lost to a
    // later call or a failure message. waitForReadyRead() watches standard output here, so text on
    // stderr may be noticed only when the 200 ms have run out.
    const auto waitFor = [&](const QString &text, const QString &where, int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        while (!(where == QLatin1String("err") ? err : out).contains(text) && timer.elapsed() < timeoutMs) {
            process.waitForReadyRead(200);
            out += QString::fromUtf8(process.readAllStandardOutput());
            err += QString::fromUtf8(process.readAllStandardError());
        }
        return (where == QLatin1String("err") ? err : out).contains(text);
    };

    ASSERT_TRUE(waitFor(QStringLiteral("A plataforma recusou o login"), QStringLiteral("err"), 60000))
        << err.toStdString();
    QElapsedTimer sinceRefusal;
    sinceRefusal.start();
    // Comes from a later cycle that falls within the pause, about 20 s after the refusal.
    ASSERT_TRUE(waitFor(QStringLiteral("Login não tentado"), QStringLiteral("err"), 40000)) << err.toStdString();
    // Asked from a second process while the service is still running and pausing, so the answer
    // has to come from something both can see.
    const testutil::ProgramRun status
        = testutil::runBuiltProgram({ QStringLiteral("--status"), QStringLiteral("--home"), program.home.path() });
    EXPECT_TRUE(status.outText().contains(QStringLiteral("próximo login automático a partir de ")))
        << status.outText().toStdString();
    // Neither the skipped cycle nor the --status call may have reached the login.
    EXPECT_EQ(testutil::requestsTo(sim, QStringLiteral("auth/login")).size(), 1) << "a login within the pause";

    // The limit covers the rest of the minute, the wait for the next cycle and the cycle's own
    // work. With cycles some 20 s apart, those near 20 and 40 s are skipped and one soon after 60
    // s does the login.
    ASSERT_TRUE(waitFor(QStringLiteral("Total de Operações Sem Aditivos  : "), QStringLiteral("out"), 120000))
        << out.toStdString() << err.toStdString();
    // The output is searched from its beginning, so this also shows that no cycle within the pause
    // got as far as its closing totals. The 5 s of slack allow for the timer starting after the
    // program recorded the refusal.
    EXPECT_GE(sinceRefusal.elapsed(), 55000) << "logged in again before the minute's pause ended";
    const QList<testutil::JournalEntry> logins = testutil::requestsTo(sim, QStringLiteral("auth/login"));
    // Asserted before indexing: with fewer than two entries the lines below would read past the
    // end of the list.
    ASSERT_EQ(logins.size(), 2);
    EXPECT_EQ(logins[0].status, 401);
    EXPECT_EQ(logins[1].status, 200);

    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    // Checked once the process has ended, when it can no longer create or remove the file.
    EXPECT_FALSE(QFile::exists(program.home.file(QStringLiteral("log/login-recusado.txt"))));
}

// The window without a display to open it on: a message in Portuguese saying so and what to do, exit status 2,
// not Qt's abort; nothing is written to the program's folder.
TEST(CommandLine, TheWindowWithoutADisplaySaysSoAndExitsWithTwo)
{
    testutil::TempDir home;
    // Starts from the inherited environment so that the program still gets whatever else it needs
    // to start, and takes away only the ways to a display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Replaces any inherited value. A test run set to an offscreen platform would otherwise let
    // the window open without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // No mode is given, which is what asks for the window.
    const testutil::ProgramRun run = testutil::runBuiltProgram(
        { QStringLiteral("--home"), home.path() }, { .environment = environment, .timeoutMs = 60000 });
    EXPECT_EQ(run.exitCode, 2) << run.errText().toStdString();
    EXPECT_TRUE(
        run.errText().contains(QStringLiteral("Não foi possível abrir a janela do Integrador: não há uma tela")))
        << run.errText().toStdString();
    EXPECT_TRUE(run.errText().contains(QStringLiteral("--headless"))) << run.errText().toStdString();
    EXPECT_TRUE(QDir(home.path()).isEmpty());
}

// The list of operations only grows: one past the 4 MiB of the platform's other answers comes out whole.
TEST(CommandLine, TheOperationsListPastTheUsualAnswerCapIsPrintedWhole)
{
    // The padding alone is 6 × 1024 × 1024 = 6,291,456 bytes, well past the 4,194,304 of 4 MiB.
    const QByteArray list = R"([{"id": 1, "uuid": "3f0c", "pad": ")" + QByteArray(6LL * 1024 * 1024, 'x') + R"("}])";
    testutil::PlatformSimOptions options;
    // The list travels as a JSON string inside the rule, so each quote in it needs a backslash:
    // {"id" becomes {\"id\". replace() changes its object in place, hence the copy, which keeps
    // the original for the comparison at the end.
    options.faults = R"({"rules": [{"resource": "operations", "status": 200, "body": ")"
        + QByteArray(list).replace('"', "\\\"") + R"("}]})";
    testutil::PlatformSim sim(options);
    ProgramHome program(sim, {});
    testutil::TempDir work;
    const testutil::ProgramRun run = testutil::runBuiltProgram(
        { QStringLiteral("--run"), QStringLiteral("operations"), QStringLiteral("--home"), program.home.path() },
        { .workingFolder = work.path() });
    EXPECT_EQ(run.exitCode, 0) << run.errText().toStdString();
    // Compares raw bytes, so a cut, reformatted or re-encoded answer fails; only the final line
    // break is added.
    EXPECT_EQ(run.out, list + '\n');
}

// What the program prints for help, version and usage errors, and with which exit status: help is the whole usage
// on stdout; a usage error is one line (stderr, exit 2; in the monitoring form stdout, exit 3, UNKNOWN).
TEST(CommandLine, HelpVersionAndUsageErrorsAsTheProgramPrintsThem)
{
    const testutil::ProgramRun help = testutil::runBuiltProgram({ QStringLiteral("-h") });
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.outText().startsWith(QStringLiteral("uso:\n"))) << help.outText().toStdString();
    EXPECT_GT(help.outLines().size(), 30);
    EXPECT_TRUE(help.err.isEmpty());
    EXPECT_EQ(testutil::runBuiltProgram({ QStringLiteral("--help") }).out, help.out);

    const testutil::ProgramRun version = testutil::runBuiltProgram({ QStringLiteral("-V") });
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.outText(),
        QStringLiteral("veltrano %1\n%2\n").arg(QStringLiteral(VELTRANO_VERSION), QStringLiteral(VELTRANO_COPYRIGHT)));
    EXPECT_TRUE(version.outText().contains(QStringLiteral("\nCopyright (C) 2"))) << version.outText().toStdString();

    // Both streams are compared whole for each entry, so an empty text means that nothing may be
    // printed there. The last entry shows that --max-age alone, without --status, already selects
    // the monitoring form.
    const struct {
        QStringList arguments;
        int exitCode;
        QString outText;
        QString errText;
    } errors[] = {
        { { QStringLiteral("--bogus") }, 2, {},
            QStringLiteral("veltrano: opção desconhecida \"--bogus\" (veja veltrano --help)\n") },
        { { QStringLiteral("--check"), QStringLiteral("--"), QStringLiteral("x") }, 2, {},
            QStringLiteral("veltrano: argumento inesperado \"x\" (veja veltrano --help)\n") },
        { { QStringLiteral("--status"), QStringLiteral("--max-age=0") }, 3,
            QStringLiteral("VELTRANO UNKNOWN - --max-age precisa de um número inteiro de minutos acima de 0 (veja "
                           "veltrano --help)\n"),
            {} },
        { { QStringLiteral("--max-age"), QStringLiteral("30") }, 3,
            QStringLiteral("VELTRANO UNKNOWN - --max-age só vale com --status (veja veltrano --help)\n"), {} },
    };
    for (const auto &e : errors) {
        SCOPED_TRACE(e.arguments.join(u' ').toStdString());
        const testutil::ProgramRun run = testutil::runBuiltProgram(e.arguments);
        EXPECT_EQ(run.exitCode, e.exitCode);
        EXPECT_EQ(run.outText(), e.outText);
        EXPECT_EQ(run.errText(), e.errText);
    }

    // Accepted in both forms, with the options ended by "--": the monitoring line, not a usage error.
    testutil::TempDir home;
    // The two lists cover a value joined by "=" and one given as the next argument. The home
    // folder is empty, so the exit status and the state reported are left open.
    for (const QStringList &arguments : { QStringList { QStringLiteral("--status"), QStringLiteral("--max-age=30"),
                                              QStringLiteral("--home=") + home.path(), QStringLiteral("--") },
             QStringList { QStringLiteral("--status"), QStringLiteral("--max-age"), QStringLiteral("30"),
                 QStringLiteral("--home"), home.path() } }) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const testutil::ProgramRun run = testutil::runBuiltProgram(arguments);
        EXPECT_TRUE(run.outText().startsWith(QStringLiteral("VELTRANO "))) << run.outText().toStdString();
        // Usage errors in the monitoring form start with "VELTRANO " too, so the prefix alone
        // would not tell them apart; their pointer to --help does.
        EXPECT_FALSE(run.outText().contains(QStringLiteral("veja veltrano --help"))) << run.outText().toStdString();
        EXPECT_EQ(run.outLines().size(), 1) << run.outText().toStdString();
    }
}

// The tools beside the program answer --help and --version as it does: the version and the copyright, exit 0.
TEST(CommandLine, TheDemoGeneratorAndTheStandInAnswerHelpAndVersion)
{
    const struct {
        const char *name;
        QString path;
        const char *helpStart;
    } tools[] = {
        { "veltrano-demodb", QStringLiteral(VELTRANO_TEST_BUILD_DIR "/db/veltrano-demodb"), "Usage: " },
        { "veltrano-platform-sim", testutil::PlatformSim::executablePath(), "The stand-in for the web platform" },
    };
    for (const auto &tool : tools) {
        SCOPED_TRACE(tool.name);
        // Uses EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a lambda that returns the output.
        const auto run = [&](const QString &argument) {
            QProcess process;
            process.start(tool.path, { argument });
            EXPECT_TRUE(process.waitForFinished(30000));
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 0) << argument.toStdString() << process.readAllStandardError().toStdString();
            return QString::fromUtf8(process.readAllStandardOutput());
        };
        // The name comes from the table, so a tool that printed the main program's name would
        // fail.
        const QString version = QString::fromUtf8(tool.name) + u' ' + QStringLiteral(VELTRANO_VERSION) + u'\n'
            + QStringLiteral(VELTRANO_COPYRIGHT) + u'\n';
        EXPECT_EQ(run(QStringLiteral("--version")), version);
        EXPECT_EQ(run(QStringLiteral("-V")), version);
        for (const QString &help : { QStringLiteral("--help"), QStringLiteral("-h") }) {
            const QString text = run(help);
            EXPECT_TRUE(text.startsWith(QString::fromUtf8(tool.helpStart))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("--version"))) << text.toStdString();
        }
    }
}
