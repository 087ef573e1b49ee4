// The program's folder and settings files as administrators leave them: old editors' line ends, a file that
// holds nothing a cycle reads, a FIFO in the settings file's place, --home naming a file.

#include "db/DemoDatabase.h"
#include "util/PlatformSim.h"
#include "util/ProgramRun.h"
#include "util/QtPrinters.h"
#include "util/TempDir.h"
#include "util/Utf8Text.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace veltrano;

namespace {

using testutil::s;

// A program folder for the stand-in platform and a generated database; the settings file is the test's.
struct Home {
    explicit Home(const testutil::PlatformSim &platform)
    {
        database = home.file(s("ledora.fdb"));
        DemoDatabase::create(database);
        settingsLines = { s("[Geral]"), s("BaseUrl=") + platform.baseUrl(),
            s("EmailAut=") + testutil::PlatformSim::defaultEmail(),
            s("PassAut=") + testutil::PlatformSim::defaultPassword(), s("HostLedora="), s("BancoLedora=") + database };
        testutil::writeFileBytes(
            home.file(s("Veltrano.install.ini")), "[Instalacao]\r\nConnectTimeout=3\r\nRequestTimeout=5\r\n");
    }
    QString settingsFile() const { return home.file(s("Veltrano.ini")); }
    void writeSettings(const QStringList &lines, const QByteArray &lineEnd) const
    {
        testutil::writeFileBytes(
            settingsFile(), (lines.join(QString::fromLatin1(lineEnd)) + QString::fromLatin1(lineEnd)).toUtf8());
    }
    testutil::ProgramRun run(const QStringList &arguments) const
    {
        return testutil::runBuiltProgram(arguments + QStringList { s("--home"), home.path() }, { .timeoutMs = 60000 });
    }
    testutil::TempDir home;
    QString database;
    QStringList settingsLines;
};

QString failingLines(const testutil::ProgramRun &run)
{
    QStringList failing;
    for (const QString &line : run.outLines().mid(1)) {
        if (!line.contains(s(": ok")))
            failing << line;
    }
    return failing.join(u'\n');
}

} // namespace

// A settings file reads the same whatever its line ends: every key found, the database and the login tried with
// the file's values.
TEST(SettingsFiles, CrLfAndLoneCrLineEndsAreReadAlike)
{
    testutil::PlatformSim platform;
    Home home(platform);
    for (const QByteArray &lineEnd : { QByteArray("\r\n"), QByteArray("\n"), QByteArray("\r") }) {
        SCOPED_TRACE(lineEnd.toPercentEncoding().toStdString());
        home.writeSettings(home.settingsLines, lineEnd);
        const testutil::ProgramRun run = home.run({ s("--check") });
        EXPECT_EQ(run.exitCode, 0) << run.outText().toStdString() << run.errText().toStdString();
        EXPECT_EQ(failingLines(run), QString());
        // No key missing from the file.
        EXPECT_TRUE(run.outLines().contains(home.settingsFile() + s(": ok"))) << run.outText().toStdString();
        EXPECT_FALSE(run.outLines().filter(s("auth/login respondeu com um token")).isEmpty())
            << run.outText().toStdString();
    }
}

// A file that is there but holds none of the keys a cycle reads (a section of another name, another program's
// file) is no configuration: --check fails on it, naming it, instead of calling it ok with defaults.
TEST(SettingsFiles, CheckFailsAFileWithNoneOfTheKeysACycleReads)
{
    testutil::PlatformSim platform;
    Home home(platform);
    QStringList otherSection = home.settingsLines;
    otherSection[0] = s("[Configuracao]");
    const QStringList contents[] = { otherSection, { s("; só um comentário") } };
    for (const QStringList &lines : contents) {
        SCOPED_TRACE(lines.first().toStdString());
        home.writeSettings(lines, "\r\n");
        const testutil::ProgramRun run = home.run({ s("--check") });
        EXPECT_EQ(run.exitCode, 1) << run.outText().toStdString();
        const QStringList failing = failingLines(run).split(u'\n');
        ASSERT_FALSE(failing.filter(home.settingsFile() + s(": ")).isEmpty()) << run.outText().toStdString();
        EXPECT_TRUE(failing.filter(home.settingsFile() + s(": "))
                        .first()
                        .contains(s("nenhuma das chaves que o ciclo lê (BaseUrl, EmailAut, PassAut, HostLedora, "
                                    "BancoLedora) na seção [Geral]")))
            << run.outText().toStdString();
    }
    // One key is enough for the file to be the program's: the rest are defaults, as --check says.
    home.writeSettings({ s("[Geral]"), s("HostLedora=") }, "\r\n");
    const testutil::ProgramRun run = home.run({ s("--check") });
    EXPECT_TRUE(run.outLines().contains(
        home.settingsFile() + s(": ok (sem BaseUrl, EmailAut, PassAut, BancoLedora: vale o valor padrão)")))
        << run.outText().toStdString();
}

// A FIFO in the settings file's place has no writer: every mode says so and ends, none waits for one.
TEST(SettingsFiles, AFifoNamedVeltranoIniIsAnErrorNotAHang)
{
    testutil::PlatformSim platform;
    Home home(platform);
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.settingsFile()).constData(), 0644), 0);
    const QString expected = s("O arquivo de configurações %1 existe, mas não pôde ser lido: não é um arquivo comum")
                                 .arg(home.settingsFile());
    for (const QStringList &mode : { QStringList { s("--check") }, QStringList { s("--run"), s("cycle") } }) {
        SCOPED_TRACE(mode.join(u' ').toStdString());
        const testutil::ProgramRun run = home.run(mode);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(QString(run.outText() + run.errText()).contains(expected))
            << run.outText().toStdString() << run.errText().toStdString();
    }
    EXPECT_TRUE(platform.journal().isEmpty());
}

// --home naming a file (the settings file itself, a common slip) is an error naming it, not a folder without
// settings run on defaults.
TEST(SettingsFiles, HomeNamingAFileIsAnErrorNamingIt)
{
    testutil::PlatformSim platform;
    Home home(platform);
    home.writeSettings(home.settingsLines, "\r\n");
    for (const QStringList &mode : { QStringList { s("--check") }, QStringList { s("--status") } }) {
        SCOPED_TRACE(mode.join(u' ').toStdString());
        const testutil::ProgramRun run
            = testutil::runBuiltProgram(mode + QStringList { s("--home"), home.settingsFile() });
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errText().contains(
            s("A pasta do programa %1 (indicada por --home) não é uma pasta").arg(home.settingsFile())))
            << run.errText().toStdString();
        EXPECT_EQ(run.out, QByteArray());
    }
    // The monitoring form: one UNKNOWN line on stdout, as for any other status it cannot read.
    const testutil::ProgramRun monitor
        = testutil::runBuiltProgram({ s("--status"), s("--max-age"), s("30"), s("--home"), home.settingsFile() });
    EXPECT_EQ(monitor.exitCode, 3);
    EXPECT_TRUE(monitor.outText().startsWith(s("VELTRANO UNKNOWN - A pasta do programa %1").arg(home.settingsFile())))
        << monitor.outText().toStdString();
    EXPECT_EQ(monitor.outText().count(u'\n'), 1);
}
