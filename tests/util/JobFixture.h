#pragma once

#include "backoffice/BackofficeConnection.h"
#include "context/JobContext.h"
#include "db/DemoDatabase.h"
#include "util/PlatformSim.h"
#include "util/RecordingHost.h"

#include <QTemporaryDir>

#include <memory>

namespace testutil {

struct JobFixtureOptions {
    veltrano::DemoDatabaseOptions database; // what the generator fills in (empty tables by default)
    PlatformSimOptions platform;
    veltrano::RegionalSettings regional = veltrano::RegionalSettings::brazilian();
};

// A job's whole world for a test: a fresh embedded back-office database made by the generator, the stand-in
// platform on loopback, a program folder and a working folder, the shared platform session and a recording
// host logged in as the stand-in's agent. `rows` writes exact fixture rows into the same database.
class JobFixture {
public:
    explicit JobFixture(const JobFixtureOptions &options = {});
    ~JobFixture();

    QString databasePath() const;
    QString programFolder() const { return m_programDir.path(); }
    QString workingFolder() const { return m_workingDir.path(); }

    std::unique_ptr<PlatformSim> sim;
    std::unique_ptr<veltrano::BackofficeConnection> connection;
    std::unique_ptr<veltrano::DemoDatabase> rows;
    std::unique_ptr<veltrano::PlatformSession> rest;
    RecordingHost host;
    veltrano::AgentEnvironment env;
    std::unique_ptr<veltrano::JobContext> ctx;

private:
    QTemporaryDir m_programDir;
    QTemporaryDir m_workingDir;
    QTemporaryDir m_databaseDir;
};

} // namespace testutil
