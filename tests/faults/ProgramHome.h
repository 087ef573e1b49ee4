#pragma once

#include "faults/FaultSuiteSupport.h"

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace faults {

// A program folder for the built program: the settings file pointing at a database and the stand-in platform,
// the installation file with short time-outs, the archive folder, and a working folder beside it.
struct ProgramHome {
    // A fresh database (through the server when one is given, else embedded) seeded by the plan.
    ProgramHome(
        const testutil::PlatformSim &platform, const SeedPlan &plan, const std::optional<FirebirdServer> &server = {});
    // A second installation: a program folder of its own on the database of another one.
    ProgramHome(const testutil::PlatformSim &platform, const ProgramHome &sharingItsDatabase);

    // Points the settings at the platform's address (the stand-in's own, or a gateway's in front of it).
    void writeSettings(const QString &baseUrl);

    QString home() const { return dir.file(QStringLiteral("home")); }
    QString work() const { return dir.file(QStringLiteral("work")); }
    QString databaseFolder() const { return dir.file(QStringLiteral("db")); }

    // The database password goes to the program through the environment, never into a file.
    QProcessEnvironment environment() const;

    testutil::TempDir dir;
    ConnectionSettings database;
    Seeded seeded;
};

} // namespace faults
