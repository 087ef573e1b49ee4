// The service's passwords from systemd credentials ($CREDENTIALS_DIRECTORY), through the built program against
// the Firebird server on 127.0.0.1 and the stand-in platform: the credentials take the place of the settings
// files' values and of the environment's, --check names where each password came from, and no password shows in
// the output, the log, the command line or the environment of the running service.

#include "db/DemoDatabase.h"
#include "util/PlatformSim.h"
#include "util/ProgramRun.h"
#include "util/QtPrinters.h"
#include "util/TempDir.h"
#include "util/Utf8Text.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace veltrano;

namespace {

using testutil::s;

const QString kLoginPassword = s("credencial de login \u00e7");
const QString kFilePassAut = s("senha-errada-do-arquivo");
const QString kFileDbPassword = s("senha-errada-do-banco");
const QString kEnvironmentDbPassword = s("senha-errada-do-ambiente");

// A service folder on the server's database whose files hold wrong passwords, and a credentials folder as
// systemd makes it (one file per credential, the password followed by a line feed) holding the right ones.
class CredentialsHome {
public:
    CredentialsHome(const testutil::PlatformSim &platform, const QString &host, const QString &dbPassword)
        : m_dbPassword(dbPassword)
    {
        // The server runs as user firebird: it must reach the database folder and create the file in it.
        QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7755));
        QDir().mkpath(home());
        QDir().mkpath(credentials());
        QDir().mkpath(databaseFolder());
        QFile::setPermissions(databaseFolder(), QFileDevice::Permissions(0x7777));
        ConnectionSettings database;
        database.server = host;
        database.password = dbPassword;
        database.database = databaseFolder() + s("/ledora.fdb");
        DemoDatabaseOptions data;
        data.merchants = 3;
        data.buyers = 4;
        data.additions = 4;
        data.titles = 8;
        DemoDatabase::create(database, data);

        testutil::writeFileBytes(home() + s("/Veltrano.ini"),
            s("[Geral]\r\nBaseUrl=%1\r\nEmailAut=%2\r\nPassAut=%3\r\nHostLedora=%4\r\nBancoLedora=%5\r\n")
                .arg(platform.baseUrl(), testutil::PlatformSim::defaultEmail(), kFilePassAut, host, database.database)
                .toUtf8());
        testutil::writeFileBytes(home() + s("/Veltrano.install.ini"),
            s("[Instalacao]\r\nDbPassword=%1\r\nFallbackEmail=cadastro@ledora.example\r\nFallbackPassword=fallback\r\n"
              "ConnectTimeout=5\r\nRequestTimeout=20\r\n")
                .arg(kFileDbPassword)
                .toUtf8());
        testutil::writeFileBytes(credentials() + s("/PassAut"), kLoginPassword.toUtf8() + "\n");
        testutil::writeFileBytes(credentials() + s("/DbPassword"), dbPassword.toUtf8() + "\n");
    }

    QString home() const { return m_dir.file(s("home")); }
    QString credentials() const { return m_dir.file(s("credentials")); }
    QString databaseFolder() const { return m_dir.file(s("db")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(s("CREDENTIALS_DIRECTORY"), credentials());
        environment.insert(s("VELTRANO_DBPASSWORD"), kEnvironmentDbPassword);
        // The test's own way to the server is not the service's.
        environment.remove(s("VELTRANO_TEST_FB_PASSWORD"));
        return environment;
    }
    QStringList secrets() const { return { kLoginPassword, m_dbPassword }; }

private:
    testutil::TempDir m_dir;
    QString m_dbPassword;
};

void expectNoSecret(const QByteArray &where, const QStringList &secrets, const char *what)
{
    for (const QString &secret : secrets)
        EXPECT_FALSE(where.contains(secret.toUtf8())) << what << ": " << where.toStdString();
}

} // namespace

TEST(ServiceCredentials, TheServiceLogsInWithItsCredentialsAndShowsThemNowhere)
{
    const QString host = qEnvironmentVariable("VELTRANO_TEST_FB_HOST");
    if (host.isEmpty())
        GTEST_SKIP() << "VELTRANO_TEST_FB_HOST is not set: start the Firebird server (scripts/test does) and set "
                        "VELTRANO_TEST_FB_HOST and VELTRANO_TEST_FB_PASSWORD";
    testutil::PlatformSimOptions options;
    options.logins = { testutil::PlatformSim::defaultEmail() + u':' + kLoginPassword };
    testutil::PlatformSim platform(options);
    const CredentialsHome home(platform, host, qEnvironmentVariable("VELTRANO_TEST_FB_PASSWORD"));
    // Only the credential opens the database: the file's and the environment's passwords would be refused.
    ASSERT_FALSE(home.secrets().contains(kFileDbPassword));

    QProcess service;
    service.setProcessEnvironment(home.environment());
    service.setWorkingDirectory(home.home());
    service.start(testutil::programPath(), { s("--headless"), s("--home"), home.home() });
    ASSERT_TRUE(service.waitForStarted(10000));
    const QString lastCycle = home.home() + s("/monitor/last-cycle.ini");
    QDeadlineTimer deadline(180000);
    while (!QFile::exists(lastCycle) && !deadline.hasExpired() && service.state() == QProcess::Running)
        service.waitForFinished(200);
    ASSERT_TRUE(QFile::exists(lastCycle)) << service.readAllStandardError().toStdString();
    // What other users of the machine can see of the running service.
    const QString proc = s("/proc/%1/").arg(service.processId());
    const QByteArray commandLine = testutil::readFileBytes(proc + s("cmdline"));
    const QByteArray environment = testutil::readFileBytes(proc + s("environ"));
    EXPECT_TRUE(commandLine.contains("--headless"));
    EXPECT_TRUE(environment.contains("CREDENTIALS_DIRECTORY="));
    expectNoSecret(commandLine, home.secrets(), "command line");
    expectNoSecret(environment, home.secrets(), "environment");
    ::kill(pid_t(service.processId()), SIGTERM);
    ASSERT_TRUE(service.waitForFinished(120000));
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 0);

    const QByteArray out = service.readAllStandardOutput();
    EXPECT_TRUE(out.contains("Total de Aditivos Novos: ")) << out.toStdString();
    EXPECT_TRUE(testutil::readFileBytes(lastCycle).contains("Resultado=")) << out.toStdString();
    const QList<testutil::JournalEntry> logins = testutil::requestsTo(platform, s("auth/login"));
    ASSERT_FALSE(logins.isEmpty());
    for (const testutil::JournalEntry &login : logins)
        EXPECT_EQ(login.status, 200) << login.answer.toStdString();
    EXPECT_FALSE(testutil::requestsTo(platform, s("titles/add")).isEmpty()) << out.toStdString();
    expectNoSecret(out, home.secrets(), "stdout");
    expectNoSecret(service.readAllStandardError(), home.secrets(), "stderr");
    expectNoSecret(testutil::readFileBytes(home.home() + s("/log/veltrano.log")), home.secrets(), "log");

    // --check says where each password came from, never what it is.
    const testutil::ProgramRun check = testutil::runBuiltProgram(
        { s("--check"), s("--home"), home.home() }, { .environment = home.environment(), .timeoutMs = 120000 });
    EXPECT_EQ(check.exitCode, 0) << check.outText().toStdString();
    const QStringList lines = check.outLines();
    const QString credentials = QDir::toNativeSeparators(home.credentials());
    for (const QString &expected : {
             s("Senha PassAut: ok (credencial do systemd %1/PassAut)").arg(credentials),
             s("Senha DbPassword: ok (credencial do systemd %1/DbPassword)").arg(credentials),
             s("Senha FallbackPassword: ok (\"FallbackPassword\" em %1/Veltrano.install.ini, em claro)")
                 .arg(home.home()),
             s("Senha DefaultPassword: ok (não definida)"),
         })
        EXPECT_TRUE(lines.contains(expected)) << expected.toStdString() << "\n" << check.outText().toStdString();
    expectNoSecret(check.out + check.err, home.secrets() + QStringList { kFilePassAut, kFileDbPassword }, "--check");
}

// A credential that is there but empty, or a link to one that is gone, is an error naming it: never an empty
// password, never the settings file's password in its place. Neither --check nor a cycle sends a login.
TEST(ServiceCredentials, AnEmptyOrDanglingCredentialIsAnErrorNamingItAndNoLoginIsSent)
{
    testutil::PlatformSim platform;
    const struct {
        const char *name;
        std::function<void(const QString &credential)> make;
        const char *reason;
    } cases[] = {
        { "empty file", [](const QString &credential) { testutil::writeFileBytes(credential, ""); }, "está vazia" },
        { "only a line break", [](const QString &credential) { testutil::writeFileBytes(credential, "\n"); },
            "está vazia" },
        { "dangling link",
            [](const QString &credential) { ASSERT_TRUE(QFile::link(credential + s(".gone"), credential)); },
            "que não existe" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir;
        const QString home = dir.file(s("home"));
        const QString credentials = dir.file(s("credentials"));
        QDir().mkpath(home);
        QDir().mkpath(credentials);
        testutil::writeFileBytes(home + s("/Veltrano.ini"),
            s("[Geral]\r\nBaseUrl=%1\r\nEmailAut=%2\r\nPassAut=%3\r\nHostLedora=\r\nBancoLedora=%4\r\n")
                .arg(platform.baseUrl(), testutil::PlatformSim::defaultEmail(),
                    testutil::PlatformSim::defaultPassword(), dir.file(s("ledora.fdb")))
                .toUtf8());
        c.make(credentials + s("/PassAut"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(s("CREDENTIALS_DIRECTORY"), credentials);
        const QString named
            = s("A credencial do systemd %1/PassAut (CREDENTIALS_DIRECTORY) não pode ser usada: ").arg(credentials);
        for (const QStringList &mode : { QStringList { s("--check") }, QStringList { s("--run"), s("cycle") } }) {
            SCOPED_TRACE(mode.join(u' ').toStdString());
            const testutil::ProgramRun run = testutil::runBuiltProgram(
                mode + QStringList { s("--home"), home }, { .environment = environment, .timeoutMs = 60000 });
            EXPECT_EQ(run.exitCode, 1);
            const QString said = run.outText() + run.errText();
            EXPECT_TRUE(said.contains(named)) << said.toStdString();
            EXPECT_TRUE(said.contains(s(c.reason))) << said.toStdString();
        }
    }
    EXPECT_TRUE(testutil::requestsTo(platform, s("auth/login")).isEmpty());
}
