// The built program's persistent log and last-cycle state, driven through its command line against a generated
// database and the stand-in platform.

#include "api/RegionalSettings.h"
#include "app/LastCycle.h"
#include "db/DemoDatabase.h"

#include "util/PlatformSim.h"
#include "util/ProgramRun.h"
#include "util/QtPrinters.h"
#include "util/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace veltrano;

namespace {

QString s(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// A program folder whose settings point at a generated database and the stand-in platform.
struct ProgramHome {
    ProgramHome(const testutil::PlatformSim &sim, const DemoDatabaseOptions &data, const QByteArray &installation = {})
    {
        database = home.file(s("ledora.fdb"));
        DemoDatabase::create(database, data);
        testutil::writeFileBytes(home.file(s("Veltrano.ini")),
            s("[Geral]\r\nBaseUrl=%1\r\nEmailAut=%2\r\nPassAut=%3\r\nHostLedora=\r\nBancoLedora=%4\r\n")
                .arg(sim.baseUrl(), testutil::PlatformSim::defaultEmail(), testutil::PlatformSim::defaultPassword(),
                    database)
                .toUtf8());
        testutil::writeFileBytes(home.file(s("Veltrano.install.ini")),
            "[Instalacao]\r\nFallbackEmail=cadastro@ledora.example\r\nFallbackPassword=fallback-pw-91\r\n"
            "ConnectTimeout=5\r\nRequestTimeout=20\r\n"
                + installation);
    }
    QString logFile() const { return home.file(s("log/veltrano.log")); }
    testutil::TempDir home;
    QString database;
};

QStringList linesOf(const QByteArray &bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A record's text as it was before the log escaped it into one line.
QString unescaped(const QString &line)
{
    QString text;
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
    EXPECT_LE(qAbs(last->endedAt.secsTo(QDateTime::currentDateTime())), 120);
}

TEST(ProgramLog, AFailedCycleKeepsItsMessageInTheStateFile)
{
    testutil::PlatformSim sim;
    ProgramHome program(sim, {});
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

TEST(ProgramLog, NeitherThePasswordsNorTheTokenReachTheLogOrStdout)
{
    // The login hands out a token the test knows; every later answer echoes it and the passwords back.
    const QByteArray token = "tok-KNOWN-7f3a9c21e5";
    testutil::PlatformSimOptions platform;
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
    for (const testutil::JournalEntry &entry : sim.journal())
        tokenSent = tokenSent || entry.header("Authorization") == "Bearer " + token;
    EXPECT_TRUE(tokenSent);
    const QByteArray log = testutil::readFileBytes(program.logFile());
    EXPECT_TRUE(log.contains(R"(Authorization: ***","token":"***"})")) << log.constData();

    const QByteArray secrets[] = { token, "s3cret pass", "s3cret%20pass", "fallback-pw-91", "db-pw-5521" };
    for (const QByteArray &secret : secrets) {
        EXPECT_FALSE(log.contains(secret)) << secret.constData();
        EXPECT_FALSE(run.out.contains(secret)) << secret.constData();
        EXPECT_FALSE(run.err.contains(secret)) << secret.constData();
        for (const QString &file : QDir(program.home.file(s("log"))).entryList(QDir::Files))
            EXPECT_FALSE(testutil::readFileBytes(program.home.file(u"log/" + file)).contains(secret))
                << file.toStdString() << ": " << secret.constData();
    }
}

TEST(ProgramLog, UnderSystemdTheRecordsGoToStderrWithPriorityPrefixes)
{
    testutil::PlatformSim sim;
    ProgramHome program(sim, {});
    testutil::TempDir work;
    const QString stderrFile = work.file(s("stderr"));
    testutil::writeFileBytes(stderrFile, "");
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(stderrFile).constData(), &status), 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(s("JOURNAL_STREAM"), s("%1:%2").arg(qulonglong(status.st_dev)).arg(qulonglong(status.st_ino)));

    const testutil::ProgramRun run
        = testutil::runBuiltProgram({ s("--run"), s("cycle-manual"), s("--home"), program.home.path() },
            { .workingFolder = work.path(), .environment = environment, .stderrFile = stderrFile });
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();

    const QStringList out = linesOf(run.out);
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out.first(), s("Lendo tabelas de Aditivos"));
    QStringList journalEntries;
    for (const QString &line : linesOf(run.err)) {
        ASSERT_TRUE(line.startsWith(u'<') && line.at(2) == u'>') << line.toStdString();
        if (line.startsWith(u"<6>"))
            journalEntries << unescaped(line.mid(3));
    }
    EXPECT_EQ(journalEntries.mid(1, out.size()), out);
    EXPECT_EQ(journalEntries.last(), s("Ciclo manual concluído"));
    EXPECT_FALSE(QFile::exists(program.logFile())) << "no log file beside the journal";
    EXPECT_TRUE(LastCycle::read(program.home.path()).has_value()) << "the state file is written all the same";

    // A JOURNAL_STREAM for another file (stderr handed on to something else) means no journal.
    environment.insert(s("JOURNAL_STREAM"), s("1:1"));
    const testutil::ProgramRun elsewhere
        = testutil::runBuiltProgram({ s("--run"), s("cycle-manual"), s("--home"), program.home.path() },
            { .workingFolder = work.path(), .environment = environment });
    EXPECT_EQ(elsewhere.exitCode, 0);
    EXPECT_TRUE(elsewhere.err.isEmpty()) << elsewhere.err.constData();
    EXPECT_TRUE(QFile::exists(program.logFile()));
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
