/*
 * Lays out on disk what one run of the program needs and hands it the matching process
 * environment. The first constructor creates and seeds a database before writing the settings that
 * name it; the second writes settings for a database that already exists, so the home it copies
 * from must be built first.
 */
#include "faults/ProgramHome.h"

#include <QDir>
#include <QFile>

namespace faults {

ProgramHome::ProgramHome(
    const testutil::PlatformSim &platform, const SeedPlan &plan, const std::optional<FirebirdServer> &server)
{
    // One hex digit each for owner, user, group and others: 7 is full access, 5 read and enter, so
    // a program run as another user can reach the folders inside.
    QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755));
    QDir().mkpath(home());
    QDir().mkpath(work());
    QDir().mkpath(home() + QStringLiteral("/Integracao"));
    QDir().mkpath(databaseFolder());
    database.database = databaseFolder() + QStringLiteral("/ledora.fdb");
    if (server) {
        // The server process, under its own account, has to create the database file here.
        QFile::setPermissions(databaseFolder(), QFileDevice::Permissions(0x7777));
        database.server = server->host;
        database.password = server->password;
    }
    DemoDatabase::create(database);
    {
        // The scope closes this connection before any program starts, as the embedded engine lets
        // one process at a time have the file.
        BackofficeConnection connection(database);
        DemoDatabase rows(connection);
        seeded = seedBackoffice(rows, plan);
    }
    writeSettings(platform.baseUrl());
}

ProgramHome::ProgramHome(const testutil::PlatformSim &platform, const ProgramHome &sharingItsDatabase)
    : database(sharingItsDatabase.database)
    , seeded(sharingItsDatabase.seeded)
{
    QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755));
    QDir().mkpath(home());
    QDir().mkpath(work());
    QDir().mkpath(home() + QStringLiteral("/Integracao"));
    writeSettings(platform.baseUrl());
}

void ProgramHome::writeSettings(const QString &baseUrl)
{
    testutil::writeFileBytes(home() + QStringLiteral("/Veltrano.ini"),
        QStringLiteral("[Geral]\r\nBaseUrl=%1\r\nEmailAut=%2\r\nPassAut=%3\r\nHostLedora=%4\r\nBancoLedora=%5\r\n"
                       "Ativarstatus=1\r\n")
            .arg(baseUrl, testutil::PlatformSim::defaultEmail(), testutil::PlatformSim::defaultPassword(),
                database.server, database.database)
            .toUtf8());
    // Tests rely on the 5 seconds: an answer delayed 7000 ms comes too late, one delayed 400 ms in
    // time.
    testutil::writeFileBytes(home() + QStringLiteral("/Veltrano.install.ini"),
        "[Instalacao]\r\nFallbackEmail=cadastro@ledora.example\r\nFallbackPassword=fallback\r\n"
        "ConnectTimeout=2\r\nRequestTimeout=5\r\n");
}

QProcessEnvironment ProgramHome::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!database.password.isEmpty())
        environment.insert(QStringLiteral("VELTRANO_DBPASSWORD"), database.password);
    return environment;
}

} // namespace faults
