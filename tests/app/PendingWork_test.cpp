#include "app/status/PendingWork.h"
#include "cycle/ProcessingCycle.h"

#include "util/JobFixture.h"
#include "util/QtPrinters.h"

#include <gtest/gtest.h>

using namespace veltrano;

namespace {

// The number after a totals line of the service log ("Total de Aditivos Novos: 3").
int totalOf(const QStringList &log, const QString &line)
{
    const QStringList found = log.filter(line);
    EXPECT_EQ(found.size(), 1) << line.toStdString();
    return found.value(0).mid(line.size()).toInt();
}

// What the status counts is what an automatic cycle then does: every pending addition sent, every accepted
// operation with an addition reported in phase 2, every other rejected or accepted one in phase 3; afterwards
// nothing is counted. A count whose conditions drifted from the cycle's selections fails here.
TEST(PendingWork, CountsWhatTheNextAutomaticCycleDoes)
{
    testutil::JobFixtureOptions options;
    options.database.merchants = 8;
    options.database.buyers = 12;
    options.database.additions = 20;
    options.database.titles = 50;
    options.database.operations = 12;
    options.database.seed = 3;
    testutil::JobFixture f(options);

    const PendingWork before = PendingWork::count(*f.connection);
    ASSERT_GT(before.additions, 0);
    ASSERT_GT(before.operationsWithAdditions, 0);
    ASSERT_GT(before.operationsToAcknowledge, before.operationsWithAdditions);

    runCycle(*f.ctx, CycleMode::Automatic);
    ASSERT_TRUE(f.host.messages.isEmpty()) << f.host.messages.join(u'\n').toStdString();
    EXPECT_EQ(totalOf(f.host.log, QStringLiteral("Total de Aditivos Novos: ")), before.additions);
    EXPECT_EQ(
        totalOf(f.host.log, QStringLiteral("Total de Operações Com Aditivos  : ")), before.operationsWithAdditions);
    // Phase 2 marks its operations done, so phase 3 acknowledges the rest.
    EXPECT_EQ(totalOf(f.host.log, QStringLiteral("Total de Operações Sem Aditivos  : ")),
        before.operationsToAcknowledge - before.operationsWithAdditions);

    const PendingWork after = PendingWork::count(*f.connection);
    EXPECT_EQ(after.additions, 0);
    EXPECT_EQ(after.operationsWithAdditions, 0);
    EXPECT_EQ(after.operationsToAcknowledge, 0);
}

} // namespace
