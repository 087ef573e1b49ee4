/*
 * Builds the function that the engine runs for each job. The first job creates the back-office
 * connection, the queries and the platform request objects; later jobs reuse them through one
 * JobContext. Each job then maps to one call, which does the whole work.
 */
#include "app/Jobs.h"

#include "backoffice/BackofficeConnection.h"
#include "backoffice/BackofficeQueries.h"
#include "export/ProcessingCycle.h"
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
        , queries(connection)
        , rest(setup.http)
        , context{queries, rest, host, environment}
    {
    }
    // Members are built in this order and destroyed in reverse: queries needs connection, and
    // context needs the members above it.
    AgentEnvironment environment;
    BackofficeConnection connection;
    BackofficeQueries queries;
    RestComponents rest;
    JobContext context;
};

} // namespace

Engine::JobBody makeJobBody(EngineHost &host, const AgentSetup &setup)
{
    auto resources = std::make_shared<std::unique_ptr<JobResources>>();
    return [resources, &host, setup](Job job) {
        if (!*resources)
            *resources = std::make_unique<JobResources>(host, setup);
        JobContext &ctx = (*resources)->context;
        switch (job) {
        case Job::Cycle:
            GravaAditivoGeral(ctx, true);
            break;
        case Job::CycleManual:
            GravaAditivoGeral(ctx, false);
            break;
        case Job::Merchants:
            BitBtn2Click(ctx);
            break;
        case Job::Buyers:
            BitBtn3Click(ctx);
            break;
        case Job::Operations:
            BitBtn7Click(ctx);
            break;
        }
    };
}

} // namespace veltrano
