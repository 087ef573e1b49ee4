/*
 * Gathers the start-up configuration into one object. The installation file is read first because
 * the settings file takes defaults and credentials from it; the values of both are then copied
 * into the structs for the database, HTTP and the jobs. The copies are not linked to their
 * sources, so changing settings or installation later does not reach them.
 */
#include "app/settings/AgentSetup.h"

#include <QDir>

namespace veltrano {

AgentSetup AgentSetup::load(const QString &homeFolder)
{
    AgentSetup setup;
    setup.read(homeFolder);
    return setup;
}

void AgentSetup::read(const QString &homeFolder)
{
    AgentSetup &setup = *this;
    setup.homeFolder = homeFolder;
    const ProtectedPassword passwords(ProtectedPassword::defaultKeyFilePath());
    // Assigned straight to the member, so it survives a throw from the lines that follow.
    setup.installation = InstallationSettings::load(homeFolder, passwords);
    const IniFile file(QDir(homeFolder).filePath(AppSettings::fileName()));
    setup.settings = AppSettings::read(file, setup.installation, homeFolder, passwords);

    setup.database.server = setup.settings.databaseServer;
    setup.database.database = setup.settings.databasePath;
    setup.database.user = setup.installation.dbUser;
    setup.database.password = setup.installation.dbPassword;
    setup.database.noneCharset = setup.installation.dbCharset;

    setup.http.connectTimeoutSeconds = setup.installation.connectTimeoutSeconds;
    setup.http.requestTimeoutSeconds = setup.installation.requestTimeoutSeconds;
    setup.http.caFile = setup.installation.caFile;
    setup.http.plainHttpPermitted = setup.installation.plainHttpPermitted;
    setup.http.proxy = setup.installation.proxy;
    setup.http.noProxy = setup.installation.noProxy;

    setup.environment.programFolder = homeFolder;
    // The process's current directory at this moment, which may differ from programFolder.
    setup.environment.workingFolder = QDir::currentPath();
    setup.environment.regional = setup.installation.regional;
    setup.environment.fallbackEmail = setup.installation.fallbackEmail;
    setup.environment.fallbackPassword = setup.installation.fallbackPassword;
    setup.environment.maxAdditionsInDoubt = setup.installation.maxAdditionsInDoubt;
}

} // namespace veltrano
