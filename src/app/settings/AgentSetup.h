#pragma once

#include "api/HttpOptions.h"
#include "app/settings/AppSettings.h"
#include "app/settings/InstallationSettings.h"
#include "backoffice/ConnectionSettings.h"
#include "context/JobContext.h"

namespace veltrano {

// What the program reads at start-up from its folder: the settings file, the installation file, and what the
// engine's jobs are made with (the database connection is fixed at start-up; the platform login is read again
// at every request from the host).
struct AgentSetup {
    QString homeFolder;
    InstallationSettings installation;
    AppSettings settings;
    ConnectionSettings database;
    HttpOptions http;
    AgentEnvironment environment;

    // Throws InstallationSettings::InvalidSettingError when the installation file holds a value to correct.
    static AgentSetup load(const QString &homeFolder);
    // The same into this one, in order: when it throws, what was read before the failure stays (the installation
    // when only the settings file is at fault).
    void read(const QString &homeFolder);
};

} // namespace veltrano
