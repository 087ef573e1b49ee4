/*
 * Assembles the surroundings of a job in dependency order: folders, database file, connection,
 * simulated platform, HTTP session, and last the context that joins them.
 */
#include "util/JobFixture.h"

#include <QDir>

namespace testutil {

JobFixture::JobFixture(const JobFixtureOptions &options)
{
    // QTemporaryDir reports a failed creation through isValid alone, so this comes before any path
    // is used.
    if (!m_programDir.isValid() || !m_workingDir.isValid() || !m_databaseDir.isValid())
        throw std::runtime_error("cannot create the fixture's temporary folders");
    QDir(m_programDir.path()).mkpath(QStringLiteral("Integracao"));

    // The database file has to exist before the connection below is made from its path.
    veltrano::DemoDatabase::create(databasePath(), options.database);
    veltrano::ConnectionSettings settings;
    settings.database = databasePath();
    connection = std::make_unique<veltrano::BackofficeConnection>(settings);
    rows = std::make_unique<veltrano::DemoDatabase>(*connection);

    sim = std::make_unique<PlatformSim>(options.platform);
    veltrano::HttpOptions http;
    http.connectTimeoutSeconds = 5;
    http.requestTimeoutSeconds = 10;
    // The certificate authority file is generated while the simulator is constructed, so the
    // session has to come after it.
    if (options.platform.https)
        http.caFile = sim->caFile();
    rest = std::make_unique<veltrano::PlatformSession>(http);

    host.login = { sim->baseUrl(), PlatformSim::defaultEmail(), PlatformSim::defaultPassword() };
    env.programFolder = m_programDir.path();
    env.workingFolder = m_workingDir.path();
    env.regional = options.regional;
    env.fallbackEmail = QStringLiteral("cadastro@ledora.example");
    env.fallbackPassword = QStringLiteral("fallback-pass");
    ctx = std::make_unique<veltrano::JobContext>(veltrano::JobContext { *connection, *rest, host, env });
}

JobFixture::~JobFixture() = default;

// The constructor creates the database and connects to it through this same path.
QString JobFixture::databasePath() const
{
    return m_databaseDir.filePath(QStringLiteral("ledora.fdb"));
}

} // namespace testutil
