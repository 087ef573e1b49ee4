// The back-office database goes away in the middle of an automatic cycle, through the real Firebird server on
// 127.0.0.1: either the server ends the agent's attachment (as when it is shut down), or the network to it is
// cut until the cycle is over (the agent reaches the server through a relay that can cut it). The next cycle,
// with the database back, completes what is left. Each case runs on a fresh database: four pending additions
// (documents 1 to 4 of a cycle), two accepted operations with titles (documents 5 and 6) and two operations
// acknowledged by status (documents 7 and 8).

#include "faults/FaultSuiteSupport.h"

#include <gtest/gtest.h>

using namespace faults;

namespace {

enum class DatabaseLoss { AttachmentEnded, NetworkCut };

struct DatabaseFault {
    const char *name;
    DatabaseLoss loss;
    int beforeDocument; // the loss happens when the run moves to this document's item (0: not there)
    int whileDocument; // or while this document is being sent
    const char *endsRunWith; // a text of the failure that ends the faulty cycle; nullptr when it runs to its end
    int writeBackBoxes; // "Erro Atualizando Aditivo: " message boxes of the faulty cycle
    int exportedByFaultyCycle;
    int knownOnPlatform; // additions taken whose identifier the program keeps to write back in the next cycle
};

const DatabaseFault databaseFaults[] = {
    { "AttachmentEndedBetweenAdditions", DatabaseLoss::AttachmentEnded, 2, 0, "shutdown", 0, 1, 0 },
    { "NetworkCutBetweenAdditions", DatabaseLoss::NetworkCut, 3, 0, "connection", 0, 2, 0 },
    // The platform took the addition, but the attachment that claimed it is gone: a new attachment writes its
    // identifier back, so nothing is sent twice.
    { "AttachmentEndedWhileAnAdditionIsSent", DatabaseLoss::AttachmentEnded, 0, 2, nullptr, 0, 4, 0 },
    // The platform took the addition, but the database cannot be reached to write its identifier back: the
    // program keeps it and writes it back in the next cycle instead of sending the addition again.
    { "NetworkCutWhileAnAdditionIsSent", DatabaseLoss::NetworkCut, 0, 2, "connection", 1, 1, 1 },
    // The platform took the status, but the operation cannot be marked done.
    { "AttachmentEndedWhileATitleUpdateIsSent", DatabaseLoss::AttachmentEnded, 0, 5, nullptr, 1, 4, 0 },
    { "NetworkCutWhileATitleUpdateIsSent", DatabaseLoss::NetworkCut, 0, 5, "connection", 1, 4, 0 },
    // The next operation cannot be claimed without the database: the run ends there instead of sending more.
    { "NetworkCutWhileAStatusIsSent", DatabaseLoss::NetworkCut, 0, 7, "connection", 1, 4, 0 },
};

// Names the case in failure messages.
void PrintTo(const DatabaseFault &c, std::ostream *out)
{
    *out << c.name;
}

class DatabaseFaults : public ::testing::TestWithParam<DatabaseFault> {
protected:
    void SetUp() override
    {
        server = FirebirdServer::fromEnvironment();
        if (!server)
            GTEST_SKIP() << serverSkipMessage;
    }
    std::optional<FirebirdServer> server;
};

} // namespace

TEST_P(DatabaseFaults, NothingIsLostAndTheNextCycleCompletesWhatIsLeft)
{
    const DatabaseFault &c = GetParam();
    WorldOptions options;
    options.server = server;
    options.relay = true;
    FaultWorld world(options);
    world.startPlatform();
    world.host.beforeDocument = c.beforeDocument;
    world.host.whileDocument = c.whileDocument;
    world.host.fault = [&] {
        if (c.loss == DatabaseLoss::AttachmentEnded)
            world.endAgentAttachments();
        else
            world.relay->cut();
    };

    const std::optional<QString> failure = world.runCycle();
    ASSERT_TRUE(world.host.faultHappened);
    if (c.endsRunWith) {
        ASSERT_TRUE(failure.has_value()) << "the faulty cycle was expected to end early";
        EXPECT_TRUE(failure->contains(QString::fromUtf8(c.endsRunWith), Qt::CaseInsensitive)) << failure->toStdString();
    } else {
        EXPECT_FALSE(failure.has_value()) << failure.value_or(QString()).toStdString();
        EXPECT_EQ(countStartingWith(world.host.log, QStringLiteral("Total de Operações Sem Aditivos  : ")), 1);
    }
    EXPECT_EQ(world.host.messages.size(), c.writeBackBoxes)
        << world.host.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(countStartingWith(world.host.messages, QStringLiteral("Erro Atualizando Aditivo: \r")), c.writeBackBoxes);
    if (c.loss == DatabaseLoss::NetworkCut) {
        ASSERT_TRUE(world.relay->restore());
    }
    const int pendingAfterFault = pendingCount(*world.checker);
    EXPECT_EQ(int(world.seeded.pendingReferences.size()) - pendingAfterFault, c.exportedByFaultyCycle);
    EXPECT_EQ(world.additionsKnownOnPlatform(), c.knownOnPlatform);

    const std::optional<QString> recovery = world.runCycle();
    ASSERT_FALSE(recovery.has_value()) << recovery->toStdString();
    EXPECT_TRUE(world.host.messages.isEmpty()) << world.host.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(world.host.log.contains(
        QStringLiteral("Total de Aditivos Novos: %1").arg(pendingAfterFault - c.knownOnPlatform)));

    const Outcome outcome = world.checkNothingLost();
    EXPECT_TRUE(outcome.takenTwice.isEmpty()) << "the platform took an addition twice";
}

INSTANTIATE_TEST_SUITE_P(Table, DatabaseFaults, ::testing::ValuesIn(databaseFaults),
    [](const ::testing::TestParamInfo<DatabaseFault> &info) { return std::string(info.param.name); });
