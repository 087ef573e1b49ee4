// The built program's persistent log and last-cycle state, driven through its command line against a generated
// database and the stand-in platform.

#include "app/status/LastCycle.h"
#include "db/DemoDatabase.h"
#include "text/RegionalSettings.h"

#include "util/PlatformSim.h"
#include "util/ProgramRun.h"
#include "util/QtPrinters.h"
#include "util/TempDir.h"
#include "util/Utf8Text.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

using namespace veltrano;

namespace {

using testutil::s;

// A program folder whose settings point at a generated database and the stand-in platform.
struct ProgramHome {
    // Builds everything the program needs before it starts: the database first, then the settings
    // file that points at it and at the simulator's address, then the installation file. The
    // simulator must stay alive for as long as the program runs against this folder.
    ProgramHome(const testutil::PlatformSim &sim, const DemoDatabaseOptions &data, const QByteArray &installation = {})
    {
        database = home.file(s("ledora.fdb"));
        DemoDatabase::create(database, data);
        testutil::writeFileBytes(home.file(s("Veltrano.ini")),
            s("[Geral]\r\nBaseUrl=%1\r\nEmailAut=%2\r\nPassAut=%3\r\nHostLedora=\r\nBancoLedora=%4\r\n")
                .arg(sim.baseUrl(), testutil::PlatformSim::defaultEmail(), testutil::PlatformSim::defaultPassword(),
                    database)
                .toUtf8());
        // The caller's extra keys come last and so still fall into the [Instalacao] section; each
        // needs its own line end. The fallback password is one of the values the test on secrets
        // searches for.
        testutil::writeFileBytes(home.file(s("Veltrano.install.ini")),
            "[Instalacao]\r\nFallbackEmail=cadastro@ledora.example\r\nFallbackPassword=fallback-pw-91\r\n"
            "ConnectTimeout=5\r\nRequestTimeout=20\r\n"
                + installation);
    }
    // The file exists only once the program has written to it; with the journal in use it is not
    // created.
    QString logFile() const { return home.file(s("log/veltrano.log")); }
    testutil::TempDir home;
    QString database;
};

QStringList linesOf(const QByteArray &bytes)
{
    // As the output ends in a line break, the split leaves an empty string at the end, which is
    // dropped. Output that is wholly empty gives an empty list, which callers check before they
    // take the first line.
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A record's text as it was before the log escaped it into one line.
QString unescaped(const QString &line)
{
    QString text;
    // One pass from left to right, because an escape may only be read from its own backslash. For
    // C:\\novo in the log, the two backslashes are consumed together and give C:\novo; replacing
    // \n across the whole text would find a line break in the middle of the path. A backslash at
    // the very end has no partner and is kept.
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] != u'\\' || i + 1 == line.size()) {
            text += line[i];
            continue;
        }
        const QChar next = line[++i];
        text += next == u'r' ? QChar(u'\r') : next == u'n' ? QChar(u'\n') : next;
    }
    return text;
}

// The text of each record of the log file, without its time and level.
QStringList recordTexts(const QString &logFile)
{
    QStringList texts;
    for (const QString &line : linesOf(testutil::readFileBytes(logFile)))
        texts << unescaped(line.section(u' ', 2));
    return texts;
}

// Small amounts that keep a run short while giving the cycle additions and operations to work on.
DemoDatabaseOptions someWork()
{
    DemoDatabaseOptions data;
    data.merchants = 6;
    data.buyers = 10;
    data.additions = 12;
    data.titles = 30;
    data.operations = 6;
    return data;
}

// Compares three outputs of one run: stdout, the log file and the state file. The log must hold
// all of stdout unbroken and in order, framed by a record for the start and one for the end, hence
// at least two records more than stdout has lines.
TEST(ProgramLog, ACompletedCycleIsInTheLogAndTheStateFileAndStdoutIsUnchanged)
{
    testutil::PlatformSim sim;
    ProgramHome program(sim, someWork());
    testutil::TempDir work;
    const testutil::ProgramRun run = testutil::runBuiltProgram(
        { s("--run"), s("cycle"), s("--home"), program.home.path() }, { .workingFolder = work.path() });
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();

    // stdout: the service log, one entry per line, nothing of the persistent log's form.
    const QStringList out = linesOf(run.out);
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out.first(), s("Lendo tabelas de Aditivos"));
    EXPECT_EQ(out.last(), QString(91, u'-'));
    EXPECT_TRUE(run.err.isEmpty()) << run.err.constData();

    // The log: the start naming the folder, every entry of stdout in order, then the cycle's end.
    const QStringList records = recordTexts(program.logFile());
    ASSERT_GE(records.size(), out.size() + 2);
    // The regional settings are described by the same function here as in the expected record, so
    // the test does not depend on how the machine is set up.
    EXPECT_EQ(records.first(),
        u"Veltrano iniciado sem janela (--run cycle). Pasta do programa: " + program.home.path()
            + u" (indicada por --home). Formas regionais: " + RegionalSettings::fromSystem().description());
    EXPECT_EQ(records.mid(1, out.size()), out);
    EXPECT_EQ(records.last(), s("Ciclo automático concluído"));

    const std::optional<LastCycle> last = LastCycle::read(program.home.path());
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(last->automatic);
    EXPECT_EQ(last->outcome, LastCycle::Outcome::Completed);
    EXPECT_TRUE(last->message.isEmpty());
    // The end time only has to be recent: two minutes either way allow for a slow machine.
    EXPECT_LE(qAbs(last->endedAt.secsTo(QDateTime::currentDateTime())), 120);
}

TEST(ProgramLog, AFailedCycleKeepsItsMessageInTheStateFile)
{
    testutil::PlatformSim sim;
    ProgramHome program(sim, {});
    // Removed after the settings were written, so the program has a valid path to a database that
    // is no longer there. The path is then the mark to look for in the state file and on stderr.
    ASSERT_TRUE(QFile::remove(program.database));
    testutil::TempDir work;
    const testutil::ProgramRun run = testutil::runBuiltProgram(
        { s("--run"), s("cycle-manual"), s("--home"), program.home.path() }, { .workingFolder = work.path() });
    EXPECT_EQ(run.exitCode, 1);

    const std::optional<LastCycle> last = LastCycle::read(program.home.path());
    ASSERT_TRUE(last.has_value());
    EXPECT_FALSE(last->automatic);
    EXPECT_EQ(last->outcome, LastCycle::Outcome::Failed);
    EXPECT_TRUE(last->message.contains(program.database)) << last->message.toStdString();

    const QByteArray log = testutil::readFileBytes(program.logFile());
    EXPECT_TRUE(log.contains(" error Ciclo manual terminou com falha: ")) << log.constData();
    // The failure's message box: on stderr and in the log.
    EXPECT_TRUE(run.err.contains(program.database.toUtf8())) << run.err.constData();
}

// The token and passwords are fed in through every channel the test controls: settings,
// installation file and the platform's answers. Their absence proves something only if they were
// really in use, so that is checked first.
TEST(ProgramLog, NeitherThePasswordsNorTheTokenReachTheLogOrStdout)
{
    // The login hands out a token the test knows; every later answer echoes it and the passwords back.
    const QByteArray token = "tok-KNOWN-7f3a9c21e5";
    testutil::PlatformSimOptions platform;
    // Each body is JSON inside a JSON string, which is why its quotes carry a backslash. The token
    // is spliced in between raw string pieces.
    platform.faults = R"({"rules":[{"resource":"auth/login","body":"{\"access_token\":\")" + token
        + R"(\",\"token_type\":\"bearer\"}"},{"resource":"*","body":"{\"message\":\"Authorization: Bearer )" + token
        + R"( refused for s3cret pass and fallback-pw-91\",\"token\":\")" + token + R"(\"}"}]})";
    testutil::PlatformSim sim(platform);
    ProgramHome program(sim, someWork(), "DbPassword=db-pw-5521\r\n");
    testutil::TempDir work;
    const testutil::ProgramRun run = testutil::runBuiltProgram(
        { s("--run"), s("cycle"), s("--home"), program.home.path() }, { .workingFolder = work.path() });
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();

    // The token was the one in use, and answers holding it were logged.
    bool tokenSent = false;
    // Shows that the program took the token from the prepared login answer and sent it back in its
    // requests; otherwise the searches below would pass for a token nobody ever handled.
    for (const testutil::JournalEntry &entry : sim.journal())
        tokenSent = tokenSent || entry.header("Authorization") == "Bearer " + token;
    EXPECT_TRUE(tokenSent);
    const QByteArray log = testutil::readFileBytes(program.logFile());
    // Proves that an echoed answer did reach the log. The mask after "Authorization: " runs to the
    // end of the message, taking the token and both passwords with it, while the "token" field is
    // masked separately.
    EXPECT_TRUE(log.contains(R"(Authorization: ***","token":"***"})")) << log.constData();

    // The password with a space is searched for in its percent-encoded form as well, as it would
    // appear in a URL or form body.
    const QByteArray secrets[] = { token, "s3cret pass", "s3cret%20pass", "fallback-pw-91", "db-pw-5521" };
    for (const QByteArray &secret : secrets) {
        EXPECT_FALSE(log.contains(secret)) << secret.constData();
        EXPECT_FALSE(run.out.contains(secret)) << secret.constData();
        EXPECT_FALSE(run.err.contains(secret)) << secret.constData();
        // Goes through the whole folder, so that a generation set aside by rotation is searched
        // too.
        for (const QString &file : QDir(program.home.file(s("log"))).entryList(QDir::Files))
            EXPECT_FALSE(testutil::readFileBytes(program.home.file(u"log/" + file)).contains(secret))
                << file.toStdString() << ": " << secret.constData();
    }
}

// The service as systemd runs it: stderr is the journal (JOURNAL_STREAM names its device and inode). An idle
// cycle is one journal entry, a failed cycle one error entry; the file keeps every record, stdout the service log.
TEST(ProgramLog, UnderSystemdTheJournalGetsOneEntryPerCycleAndTheFileEveryRecord)
{
    // The second cycle's login meets the platform's outage: that cycle fails.
    testutil::PlatformSimOptions platform;
    platform.faults = R"({"rules":[{"resource":"auth/login","nth":2,"status":500}]})";
    testutil::PlatformSim sim(platform);
    ProgramHome program(sim, {});
    testutil::TempDir work;
    const QString stderrFile = work.file(s("stderr"));
    testutil::writeFileBytes(stderrFile, "");
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(stderrFile).constData(), &status), 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(s("JOURNAL_STREAM"), s("%1:%2").arg(qulonglong(status.st_dev)).arg(qulonglong(status.st_ino)));

    QProcess process;
    process.setWorkingDirectory(work.path());
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(stderrFile, QIODevice::Append);
    process.start(testutil::programPath(), { s("--headless"), s("--home"), program.home.path() });
    ASSERT_TRUE(process.waitForStarted());
    QElapsedTimer timer;
    timer.start();
    while (!testutil::readFileBytes(stderrFile).contains("terminou com falha") && timer.elapsed() < 90000)
        process.waitForFinished(200);
    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);

    const QStringList journal = linesOf(testutil::readFileBytes(stderrFile));
    ASSERT_EQ(journal.size(), 4) << journal.join(u'\n').toStdString();
    EXPECT_TRUE(journal[0].startsWith(s("<6>Veltrano iniciado sem janela (--headless). Pasta do programa: ")))
        << journal[0].toStdString();
    EXPECT_EQ(journal[1], s("<6>Ciclo automático concluído"));
    EXPECT_TRUE(journal[2].startsWith(s("<3>Ciclo automático terminou com falha: "))) << journal[2].toStdString();
    EXPECT_EQ(journal[3], s("<6>Veltrano encerrado."));

    // The file: the start, the idle cycle's every line and its end, the failed cycle's lines, its end and its
    // failure, the end of the program.
    const QStringList out = linesOf(process.readAllStandardOutput());
    const QStringList records = recordTexts(program.logFile());
    ASSERT_EQ(records.size(), out.size() + 5) << records.join(u'\n').toStdString();
    const qsizetype idleLines = out.indexOf(s("Lendo tabelas de Aditivos"), 1);
    ASSERT_EQ(idleLines, 12) << out.join(u'\n').toStdString();
    EXPECT_EQ(records.mid(1, idleLines), out.first(idleLines));
    EXPECT_EQ(records[idleLines + 1], s("Ciclo automático concluído"));
    EXPECT_EQ(records.mid(idleLines + 2, out.size() - idleLines), out.mid(idleLines));
    EXPECT_EQ(u"<3>" + records[out.size() + 2], journal[2]);
    EXPECT_EQ(u"Ciclo automático terminou com falha: " + records[out.size() + 3], journal[2].mid(3));
    EXPECT_EQ(records.last(), s("Veltrano encerrado."));
}

// A JOURNAL_STREAM for another file (stderr handed on to something else) means no journal.
TEST(ProgramLog, AJournalStreamOfAnotherFileIsNoJournal)
{
    testutil::PlatformSim sim;
    ProgramHome program(sim, {});
    testutil::TempDir work;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(s("JOURNAL_STREAM"), s("1:1"));
    const testutil::ProgramRun run
        = testutil::runBuiltProgram({ s("--run"), s("cycle-manual"), s("--home"), program.home.path() },
            { .workingFolder = work.path(), .environment = environment });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.err.isEmpty()) << run.err.constData();
    EXPECT_EQ(recordTexts(program.logFile()).last(), s("Ciclo manual concluído"));
}

TEST(ProgramLog, ALogThatCannotBeWrittenIsToldOnceAndTheJobGoesOn)
{
    testutil::PlatformSim sim;
    ProgramHome program(sim, someWork());
    testutil::writeFileBytes(program.home.file(s("log")), "not a folder");
    testutil::writeFileBytes(program.home.file(s("monitor")), "not a folder either");
    testutil::TempDir work;
    const testutil::ProgramRun run = testutil::runBuiltProgram(
        { s("--run"), s("cycle"), s("--home"), program.home.path() }, { .workingFolder = work.path() });
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();

    const QStringList err = linesOf(run.err);
    EXPECT_EQ(err.filter(s("Não foi possível gravar o registro de eventos")).size(), 1) << run.err.constData();
    EXPECT_EQ(err.filter(s("Não foi possível gravar o estado do último ciclo")).size(), 1) << run.err.constData();
    const QStringList out = linesOf(run.out);
    EXPECT_EQ(out.filter(s("Não foi possível gravar o registro de eventos")).size(), 1);
    EXPECT_EQ(out.filter(s("Total de Operações Sem Aditivos  : ")).size(), 1) << "the cycle ran to its end";
}

} // namespace
