// One program folder, one copy that runs jobs: the built program in automatic mode holds its folder; a second
// --headless or --run is refused with the holder's process, mode and start, while --status and --check go on
// working beside it; once the holder dies (SIGKILL: nothing of it runs at its end), the folder is free at once.

#include "backoffice/ConnectionSettings.h"
#include "db/DemoDatabase.h"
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

using namespace veltrano;

namespace {

using testutil::s;

const QString lastLineOfACycle = s("Total de Operações Sem Aditivos  : ");

// A program folder on a generated database: through the Firebird server when the test run has one (so that
// --status and --check reach the database beside the running copy), else with the embedded engine.
struct Home {
    explicit Home(const testutil::PlatformSim &platform)
    {
        // The server runs as its own user: it must reach the database folder and create the file in it.
        QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755));
        QDir().mkpath(home());
        QDir().mkpath(work());
        QDir().mkpath(dir.file(s("db")));
        QFile::setPermissions(dir.file(s("db")), QFileDevice::Permissions(0x7777));
        database.database = dir.file(s("db/ledora.fdb"));
        database.server = qEnvironmentVariable("VELTRANO_TEST_FB_HOST");
        database.password = qEnvironmentVariable("VELTRANO_TEST_FB_PASSWORD");
        DemoDatabaseOptions data;
        data.merchants = 2;
        data.buyers = 3;
        data.additions = 3;
        data.titles = 6;
        DemoDatabase::create(database, data);
        testutil::writeFileBytes(home() + s("/Veltrano.ini"),
            s("[Geral]\r\nBaseUrl=%1\r\nEmailAut=%2\r\nPassAut=%3\r\nHostLedora=%4\r\nBancoLedora=%5\r\n")
                .arg(platform.baseUrl(), testutil::PlatformSim::defaultEmail(),
                    testutil::PlatformSim::defaultPassword(), database.server, database.database)
                .toUtf8());
        testutil::writeFileBytes(home() + s("/Veltrano.install.ini"),
            "[Instalacao]\r\nFallbackEmail=cadastro@ledora.example\r\nFallbackPassword=fallback\r\n"
            "ConnectTimeout=5\r\nRequestTimeout=20\r\n");
    }

    bool throughServer() const { return !database.server.isEmpty(); }
    QString home() const { return dir.file(s("home")); }
    QString work() const { return dir.file(s("work")); }

    // The database password reaches the program through the environment, never a file.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (throughServer())
            environment.insert(s("VELTRANO_DBPASSWORD"), database.password);
        return environment;
    }
    testutil::ProgramRun run(const QStringList &arguments) const
    {
        return testutil::runBuiltProgram(arguments + QStringList { s("--home"), home() },
            { .workingFolder = work(), .environment = environment(), .timeoutMs = 90000 });
    }

    testutil::TempDir dir;
    ConnectionSettings database;
};

} // namespace

TEST(OneCopyPerFolder, ASecondCopyIsRefusedWithTheHoldersProcessAndTheFolderIsFreeOnceItDies)
{
    testutil::PlatformSim platform;
    const Home home(platform);

    QProcess holder;
    holder.setWorkingDirectory(home.work());
    holder.setProcessEnvironment(home.environment());
    holder.start(testutil::programPath(), { s("--headless"), s("--home"), home.home() });
    ASSERT_TRUE(holder.waitForStarted(10000));
    QString holderOut;
    QElapsedTimer timer;
    timer.start();
    while (!holderOut.contains(lastLineOfACycle) && timer.elapsed() < 60000 && holder.state() == QProcess::Running) {
        holder.waitForReadyRead(200);
        holderOut += QString::fromUtf8(holder.readAllStandardOutput());
    }
    ASSERT_TRUE(holderOut.contains(lastLineOfACycle)) << holderOut.toStdString();
    const qint64 holderId = holder.processId();

    // The holder now waits 20 seconds for its next cycle.
    for (const QStringList &second : { QStringList { s("--headless") }, QStringList { s("--run"), s("cycle") } }) {
        SCOPED_TRACE(second.join(u' ').toStdString());
        const testutil::ProgramRun refused = home.run(second);
        EXPECT_EQ(refused.exitCode, 1) << refused.errText().toStdString();
        const QString err = refused.errText();
        EXPECT_TRUE(err.contains(s("Outra cópia do Veltrano (processo %1, --headless, desde ").arg(holderId)))
            << err.toStdString();
        EXPECT_TRUE(err.contains(s(") já trabalha com a pasta %1; esta não foi iniciada.").arg(home.home())))
            << err.toStdString();
        EXPECT_TRUE(refused.out.isEmpty()) << "a refused copy ran a job: " << refused.outText().toStdString();
    }

    const testutil::ProgramRun status = home.run({ s("--status") });
    EXPECT_FALSE(status.errText().contains(s("Outra cópia"))) << status.errText().toStdString();
    EXPECT_EQ(status.outLines().filter(s("Último ciclo: ")).size(), 1) << status.outText().toStdString();
    EXPECT_TRUE(status.outText().contains(s(", Ciclo automático concluído"))) << status.outText().toStdString();
    const testutil::ProgramRun check = home.run({ s("--check") });
    EXPECT_FALSE(check.outText().contains(s("Outra cópia")) || check.errText().contains(s("Outra cópia")));
    EXPECT_FALSE(check.outLines().filter(s("auth/login respondeu com um token")).isEmpty())
        << check.outText().toStdString();
    if (home.throughServer()) {
        // The embedded engine lets one process at a time have the database: only the server shows it to both.
        EXPECT_EQ(status.exitCode, 0) << status.errText().toStdString();
        EXPECT_EQ(check.exitCode, 0) << check.outText().toStdString();
    }

    ASSERT_EQ(holder.state(), QProcess::Running)
        << "the holder ended meanwhile: " << holder.readAllStandardError().toStdString();
    ::kill(pid_t(holderId), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(10000));
    const testutil::ProgramRun next = home.run({ s("--run"), s("cycle") });
    EXPECT_EQ(next.exitCode, 0) << next.errText().toStdString();
    EXPECT_TRUE(next.outText().contains(lastLineOfACycle)) << next.outText().toStdString();
}
