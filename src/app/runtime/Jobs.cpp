/*
 * Maps each job value to the call that carries it out, with one database connection and one
 * platform session behind all of them. The first job builds both, and later jobs find them in a
 * holder shared by the copies of the returned function.
 */
#include "app/runtime/Jobs.h"

#include "app/runtime/DatabaseCostNotice.h"

#include "backoffice/BackofficeConnection.h"
#include "cycle/ProcessingCycle.h"
#include "feedback/OperationsViewer.h"
#include "parties/BulkBuyerRegistration.h"
#include "parties/BulkMerchantRegistration.h"

#include <memory>

namespace veltrano {

namespace {

// Everything the jobs share, alive from the first job to the end of the program.
struct JobResources {
    JobResources(EngineHost &host, const AgentSetup &setup)
        : environment(setup.environment)
        , connection(setup.database)
        , rest(setup.http)
        , context { connection, rest, host, environment }
    {
        // The callback keeps a reference to the host, as does the job body, so the host must
        // outlive both.
        rest.tokenReceived = [&host](const QString &token) { host.tokenReceived(token); };
    }
    AgentEnvironment environment;
    BackofficeConnection connection;
    PlatformSession rest;
    JobContext context;
};

} // namespace

Engine::JobBody makeJobBody(EngineHost &host, const AgentSetup &setup)
{
    // The outer pointer gives copies of the returned function one common slot; the inner one stays
    // null until a job fills it.
    auto resources = std::make_shared<std::unique_ptr<JobResources>>();
    return [resources, &host, setup](Job job) {
        if (!*resources)
            *resources = std::make_unique<JobResources>(host, setup);
        JobContext &ctx = (*resources)->context;
        switch (job) {
        case Job::Cycle:
            // Reset first, so that the time reported after the cycle covers this cycle alone.
            ctx.database.resetStatementTime();
            runCycle(ctx, CycleMode::Automatic);
            DatabaseCostNotice::afterCycle(ctx, ctx.database.statementTime(), QDate::currentDate());
            break;
        case Job::CycleManual:
            runCycle(ctx, CycleMode::Manual);
            break;
        case Job::Merchants:
            registerAllMerchants(ctx);
            break;
        case Job::Buyers:
            registerAllBuyers(ctx);
            break;
        case Job::Operations:
            showPlatformOperations(ctx);
            break;
        }
    };
}

} // namespace veltrano
