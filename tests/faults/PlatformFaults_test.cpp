// The platform misbehaves during one automatic cycle (error statuses at each resource, connections dropped,
// requests never answered, answers that are not what the agent expects, a refused login, a token that stops
// being accepted); then it comes back without fault and the next cycle completes what is left. Each case runs on
// a fresh database: four pending additions of two merchants, two accepted operations with titles, one rejected,
// one accepted without an addition of ours, one in another status.
//
// An addition whose document went out whole and got no answer (dropped after it was sent, never answered,
// answered after the time-out), or an answer of 500 or above, is in doubt: the platform may hold it. It is held, not
// sent again, until the operator answers; here the test answers as an operator would, from what the platform shows (on
// the platform with its identifier, or released). No case ends with an addition taken twice.

#include "faults/FaultSuiteSupport.h"

#include <gtest/gtest.h>

using namespace faults;

namespace {

struct PlatformFault {
    const char *name;
    const char *script; // the fault script of the faulty cycle
    bool refuseLogin; // the operator's password is wrong during the faulty cycle
    const char *endsRunWith; // a text of the failure that ends the faulty cycle; nullptr when it runs to its end
    int errorBoxes; // "Erro: " message boxes of the faulty cycle
    int exportedByFaultyCycle; // additions written back by the faulty cycle
    int heldInDoubt; // additions sent whole without an answer: held until the operator says whether the platform has
                     // them
    int lateAddition; // the "titles/add" request the platform answers only after the agent gave up on it (ordinal)
};

const PlatformFault platformFaults[] = {
    // Error statuses at each resource.
    { "LoginAnswers503", R"({"rules":[{"resource":"auth/login","nth":1,"status":503}]})", false, "503", 0, 0, 0, 0 },
    { "MerchantAnswers500", R"({"rules":[{"resource":"merchant","from":1,"status":500}]})", false, nullptr, 0, 4, 0,
        0 },
    // An answer of 500 or above to a document may come from a gateway that passed it on: held in doubt like a
    // lost answer, and the documents after it wait for the next cycle.
    { "AdditionAnswers503Once", R"({"rules":[{"resource":"titles/add","nth":2,"status":503}]})", false, nullptr, 1, 1,
        1, 0 },
    { "AdditionAnswers500Always", R"({"rules":[{"resource":"titles/add","from":1,"status":500}]})", false, nullptr, 1,
        0, 1, 0 },
    { "TitleUpdateAnswers503", R"({"rules":[{"resource":"titles/update","from":1,"status":503}]})", false, nullptr, 2,
        4, 0, 0 },
    { "StatusAnswers500", R"({"rules":[{"resource":"operations/set-status","from":1,"status":500}]})", false, nullptr,
        2, 4, 0, 0 },
    // Connections dropped without an answer, requests never answered. A document that left without an answer
    // may be on the platform: it is held in doubt, never sent again by the HTTP client on a new connection, and
    // the additions after it wait for the next cycle (one outage, one doubt).
    { "AdditionConnectionDroppedForGood", R"({"rules":[{"resource":"titles/add","from":2,"drop":true}]})", false,
        nullptr, 1, 1, 1, 0 },
    { "AdditionConnectionDroppedOnce", R"({"rules":[{"resource":"titles/add","nth":2,"drop":true}]})", false, nullptr,
        1, 1, 1, 0 },
    { "StatusConnectionDropped", R"({"rules":[{"resource":"operations/set-status","from":1,"drop":true}]})", false,
        nullptr, 2, 4, 0, 0 },
    { "LoginNeverAnswers", R"({"rules":[{"resource":"auth/login","nth":1,"hang":true}]})", false, "timed out", 0, 0, 0,
        0 },
    { "MerchantNeverAnswers", R"({"rules":[{"resource":"merchant","nth":1,"hang":true}]})", false, nullptr, 0, 4, 0,
        0 },
    { "AdditionNeverAnswered", R"({"rules":[{"resource":"titles/add","nth":2,"hang":true}]})", false, nullptr, 1, 1, 1,
        0 },
    // The platform took the addition, but its answer is lost on the way back: the agent's time-out comes first;
    // the connection closes before a byte of the answer; a gateway answers 502 or 504 for it.
    { "AdditionAnswerLostAfterAcceptance", R"({"rules":[{"resource":"titles/add","nth":2,"delay_ms":3000}]})", false,
        nullptr, 1, 1, 1, 2 },
    { "AdditionTakenThenConnectionClosed",
        R"({"rules":[{"resource":"titles/add","nth":2,"after_processing":true,"drop":true}]})", false, nullptr, 1, 1, 1,
        0 },
    { "AdditionTakenThenGateway502",
        R"({"rules":[{"resource":"titles/add","nth":2,"after_processing":true,"status":502}]})", false, nullptr, 1, 1,
        1, 0 },
    { "AdditionTakenThenGateway504",
        R"({"rules":[{"resource":"titles/add","nth":2,"after_processing":true,"status":504}]})", false, nullptr, 1, 1,
        1, 0 },
    // The platform process dies right after it stored the document: no answer, and no platform to send it to
    // again; each request of the feedback phases then finds nobody at the address (six "Erro: " boxes).
    { "AdditionTakenThenPlatformGone",
        R"({"rules":[{"resource":"titles/add","nth":2,"after_processing":true,"exit":true}]})", false, nullptr, 7, 1, 1,
        0 },
    // A gateway that lost the platform before it got the document: the agent cannot tell, and holds it too.
    { "AdditionNotTakenGateway504", R"({"rules":[{"resource":"titles/add","nth":2,"status":504}]})", false, nullptr, 1,
        1, 1, 0 },
    // Answers that are not what the agent expects.
    { "AdditionAnsweredWithHtml", R"({"rules":[{"resource":"titles/add","from":1,"html":true}]})", false, nullptr, 0, 0,
        0, 0 },
    { "TitleUpdateAnsweredWithHtml502", R"({"rules":[{"resource":"titles/update","from":1,"html":true,"status":502}]})",
        false, nullptr, 2, 4, 0, 0 },
    // The platform took the addition, but its answer does not hold the identifier where the agent first looks.
    { "AdditionAnswerWithMalformedIdentifier", R"({"rules":[{"resource":"titles/add","nth":1,"malformed_uuid":true}]})",
        false, nullptr, 0, 4, 0, 0 },
    // Logins.
    { "LoginRefused", "", true, "A plataforma recusou o login", 0, 0, 0, 0 },
    { "TokenExpiresMidRun", R"({"token_expires_after_uses":3})", false, nullptr, 0, 1, 0, 0 },
};

// Names the case in failure messages.
void PrintTo(const PlatformFault &c, std::ostream *out)
{
    *out << c.name;
}

class PlatformFaults : public ::testing::TestWithParam<PlatformFault> { };

} // namespace

TEST_P(PlatformFaults, NothingIsLostAndTheNextCycleCompletesWhatIsLeft)
{
    const PlatformFault &c = GetParam();
    FaultWorld world;
    world.startPlatform(QByteArray(c.script));
    if (c.refuseLogin)
        world.host.login.password = QStringLiteral("not the password");

    const std::optional<QString> failure = world.runCycle();
    if (c.endsRunWith) {
        ASSERT_TRUE(failure.has_value()) << "the faulty cycle was expected to end early";
        EXPECT_TRUE(failure->contains(QString::fromUtf8(c.endsRunWith))) << failure->toStdString();
    } else {
        EXPECT_FALSE(failure.has_value()) << failure.value_or(QString()).toStdString();
        EXPECT_EQ(countStartingWith(world.host.log, QStringLiteral("Total de Operações Sem Aditivos  : ")), 1);
    }
    EXPECT_EQ(world.host.messages.size(), c.errorBoxes) << world.host.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(countStartingWith(world.host.messages, QStringLiteral("Erro: ")), c.errorBoxes);
    const int pendingAfterFault = pendingCount(*world.checker);
    EXPECT_EQ(int(world.seeded.pendingReferences.size()) - pendingAfterFault, c.exportedByFaultyCycle);

    EXPECT_EQ(world.additionsInDoubt().size(), c.heldInDoubt);

    if (c.lateAddition) {
        ASSERT_TRUE(world.waitForRecorded(QStringLiteral("titles/add"), c.lateAddition));
    }
    world.startPlatform();
    // Without the operator, additions in doubt stay held, whatever the platform's state; the additions that the
    // doubt held back in the faulty cycle go out now.
    if (c.heldInDoubt > 0) {
        ASSERT_FALSE(world.runCycle().has_value());
        EXPECT_EQ(world.additionsInDoubt().size(), c.heldInDoubt);
        EXPECT_EQ(pendingCount(*world.checker), c.heldInDoubt);
    }
    const int pendingBeforeAnswers = pendingCount(*world.checker);
    const QSet<int> markedOnPlatform = world.answerAdditionsInDoubt();
    const std::optional<QString> recovery = world.runCycle();
    ASSERT_FALSE(recovery.has_value()) << recovery->toStdString();
    EXPECT_TRUE(world.host.messages.isEmpty()) << world.host.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(world.host.log.contains(
        QStringLiteral("Total de Aditivos Novos: %1").arg(pendingBeforeAnswers - markedOnPlatform.size())));

    // An addition the operator marked on the platform was never accepted in an answer here: no archive file.
    const Outcome outcome = world.checkNothingLost({ .archiveMayBeMissing = markedOnPlatform });
    EXPECT_TRUE(outcome.takenTwice.isEmpty()) << "the platform took an addition twice";
}

INSTANTIATE_TEST_SUITE_P(Table, PlatformFaults, ::testing::ValuesIn(platformFaults),
    [](const ::testing::TestParamInfo<PlatformFault> &info) { return std::string(info.param.name); });

// A status document that the platform refused because it did not accept the token (an expired token) never
// reached the platform's records: the operation must stay pending and be reported again.
TEST(StatusAcknowledgement, AStatusRefusedForWantOfAValidTokenIsNotTakenAsDone)
{
    FaultWorld world;
    world.startPlatform(R"({"token_expires_after_uses": 1})");
    ASSERT_FALSE(world.runCycle().has_value());

    const PlatformRecord platform = world.record();
    const QList<Reception> statuses = platform.of(QStringLiteral("operations/set-status"));
    ASSERT_FALSE(statuses.isEmpty());
    for (const Reception &r : statuses)
        EXPECT_EQ(r.status, 401) << r.answer.toStdString();
    const QMap<int, QString> marks = operationMarks(*world.checker);
    for (const SeededOperation &op : world.seeded.operations)
        EXPECT_TRUE(marks.value(op.id).isEmpty()) << "operation " << op.id << " was marked done";
}
