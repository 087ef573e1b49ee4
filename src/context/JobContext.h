#pragma once

#include "api/PlatformSession.h"
#include "context/EngineHost.h"
#include "text/RegionalSettings.h"

#include <QString>

namespace veltrano {

class BackofficeConnection; // the back-office side; jobs include backoffice/BackofficeConnection.h themselves

// What the installation and the start-up fixed for every job of this program run.
struct AgentEnvironment {
    QString programFolder; // the program's home: "Integracao" archive files live below it
    QString workingFolder; // the process's working folder: failed-document copies land here
    RegionalSettings regional = RegionalSettings::fromSystem();
    QString fallbackEmail; // sent for a merchant without a web e-mail
    QString fallbackPassword; // sent with the fallback e-mail
    int maxAdditionsInDoubt = 3; // at this many unanswered doubts in the database, phase 1 waits for the operator
};

// Everything a job works with, all owned by the engine thread: the one back-office connection, the platform
// session, the host, and the environment.
struct JobContext {
    BackofficeConnection &database;
    PlatformSession &platform;
    EngineHost &host;
    const AgentEnvironment &env;

    // The platform address and login as the operator has them now.
    PlatformLogin login() const { return host.platformLogin(); }
};

} // namespace veltrano
