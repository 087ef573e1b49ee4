// A long run under random faults: a thousand pending additions, automatic cycles one after the other, each with
// a fault script drawn from a seeded generator (error statuses, dropped connections, requests never answered,
// documents taken and then their connection closed or a gateway's 502, 503, 504, 520 or 524 answered, answers
// that come too late or without the identifier in its place, failed logins, expiring tokens) and, now and then,
// the database attachment ended while an addition is being sent. Then a cycle without faults. At the
// end every addition is written back once with its own identifier and the platform took none twice: an addition
// sent without an answer is held in doubt, and the operator answers for it after each cycle from what the
// platform shows.
//
// VELTRANO_SOAK_SEED and VELTRANO_SOAK_ADDITIONS change the seed (printed) and the size.

#include "faults/FaultSuiteSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <set>

using namespace faults;

namespace {

int environmentNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// The faults of one cycle, and what the soak needs to know of them afterwards.
struct CycleFaults {
    QByteArray script;
    std::set<int> lateAdditionAnswers; // ordinals of "titles/add" answered after the agent's time-out
};

CycleFaults drawFaults(std::mt19937 &random, int pending)
{
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
    auto between
        = [&](int low, int high) { return std::uniform_int_distribution<int>(low, std::max(low, high))(random); };

    CycleFaults faults;
    QJsonArray rules;
    std::map<QString, std::set<int>> taken; // one rule per request: the first one that catches it applies
    auto rule = [&](const QString &resource, int nth, QJsonObject what) -> bool {
        if (!taken[resource].insert(nth).second)
            return false;
        what.insert(QStringLiteral("resource"), resource);
        what.insert(QStringLiteral("nth"), nth);
        rules.append(what);
        return true;
    };
    // About one addition in forty meets a fault of its own; a few kinds come at most once a cycle.
    const int scale = std::max(1, pending / 40);
    const QString add = QStringLiteral("titles/add");
    for (int i = between(0, 2 * scale); i > 0; --i)
        rule(add, between(1, pending), { { QStringLiteral("status"), chance(0.5) ? 500 : 503 } });
    for (int i = chance(0.6) ? between(1, scale) : 0; i > 0; --i)
        rule(add, between(1, pending), { { QStringLiteral("drop"), true } });
    // The platform takes the document and the answer never reaches the agent, or a gateway answers for it: a
    // proxy's 502, 503 or 504, a CDN's 520 or 524.
    const int gatewayStatuses[] = { 502, 503, 504, 520, 524 };
    if (chance(0.4))
        rule(add, between(1, pending),
            { { QStringLiteral("after_processing"), true }, { QStringLiteral("drop"), true } });
    if (chance(0.3))
        rule(add, between(1, pending),
            { { QStringLiteral("after_processing"), true },
                { QStringLiteral("status"), gatewayStatuses[between(0, int(std::size(gatewayStatuses)) - 1)] } });
    if (chance(0.5))
        rule(add, between(1, pending), { { QStringLiteral("html"), true } });
    if (chance(0.4))
        rule(add, between(1, pending), { { QStringLiteral("malformed_uuid"), true } });
    if (chance(0.25)) {
        const int nth = between(1, pending);
        if (rule(add, nth, { { QStringLiteral("delay_ms"), 2600 } })) {
            faults.lateAdditionAnswers.insert(nth);
        }
    }
    if (chance(0.2))
        rule(add, between(1, pending), { { QStringLiteral("hang"), true } });
    for (int i = between(0, scale); i > 0; --i) {
        if (chance(0.5))
            rule(QStringLiteral("merchant"), between(1, pending), { { QStringLiteral("drop"), true } });
        else
            rule(QStringLiteral("merchant"), between(1, pending), { { QStringLiteral("status"), 503 } });
    }
    if (chance(0.06))
        rule(QStringLiteral("auth/login"), 1, { { QStringLiteral("status"), 503 } });
    else if (chance(0.15))
        rule(QStringLiteral("auth/login"), 2,
            { { QStringLiteral("status"), 500 } }); // the renewal before the 100th item
    if (chance(0.3))
        rule(QStringLiteral("titles/update"), 1, { { QStringLiteral("status"), 503 } });
    if (chance(0.3))
        rule(QStringLiteral("operations/set-status"), 1, { { QStringLiteral("drop"), true } });

    QJsonObject script { { QStringLiteral("rules"), rules } };
    if (chance(0.3))
        script.insert(QStringLiteral("token_expires_after_uses"), between(100, 220));
    faults.script = QJsonDocument(script).toJson(QJsonDocument::Compact);
    return faults;
}

} // namespace

TEST(Soak, AThousandAdditionsOverCyclesWithRandomFaults)
{
    const int seed = environmentNumber("VELTRANO_SOAK_SEED", 20240628);
    const int additions = environmentNumber("VELTRANO_SOAK_ADDITIONS", 1000);
    std::cout << "Soak seed " << seed << ", " << additions << " additions\n";
    std::mt19937 random { quint32(seed) };

    // A quarter of the additions wait at the start; the back office adds an eighth before each later cycle.
    WorldOptions options;
    options.seed.pendingAdditions = std::max(1, additions / 4);
    options.seed.merchants = 20;
    options.seed.buyers = 50;
    FaultWorld world(options);
    int inserted = options.seed.pendingAdditions;

    int heldInDoubt = 0; // additions held after a cycle, until the operator answered
    QSet<int> foundOnPlatform; // of those, the ones the operator found on the platform (no archive file here)
    int cycles = 0;
    int endedByFailure = 0;
    for (int pending = pendingCount(*world.checker); (pending > 0 || inserted < additions) && cycles < 20;
         pending = pendingCount(*world.checker)) {
        if (cycles > 0 && inserted < additions) {
            DemoDatabase rows(*world.checker);
            const int last = std::min(additions, inserted + std::max(1, additions / 8));
            world.seeded.pendingReferences += insertPendingAdditions(rows, options.seed, inserted + 1, last);
            inserted = last;
            pending = pendingCount(*world.checker);
        }
        ++cycles;
        const CycleFaults faults = drawFaults(random, pending);
        world.startPlatform(faults.script);

        world.host.faultHappened = false;
        world.host.whileDocument
            = std::bernoulli_distribution(0.5)(random) ? std::uniform_int_distribution<int>(1, pending)(random) : 0;
        world.host.fault = [&] { world.endAgentAttachments(); };

        const std::optional<QString> failure = world.runCycle();
        if (failure) {
            ++endedByFailure;
            EXPECT_FALSE(failure->trimmed().isEmpty()) << "a failure ended the cycle without a message";
        }
        // A late answer that the platform received is recorded at most 2.6 s after it came, so before this wait
        // ends; one that is not recorded by then was never asked for (the cycle did not get that far).
        for (int ordinal : faults.lateAdditionAnswers)
            world.waitForRecorded(QStringLiteral("titles/add"), ordinal, 4000);
        // The operator looks at what is held in doubt after each cycle and answers from what the platform shows.
        world.stopPlatform(); // a request it still holds is recorded as never processed
        heldInDoubt += int(world.additionsInDoubt().size());
        foundOnPlatform += world.answerAdditionsInDoubt();
    }

    world.host.whileDocument = 0;
    world.startPlatform();
    const std::optional<QString> last = world.runCycle();
    ASSERT_FALSE(last.has_value()) << last->toStdString();
    EXPECT_TRUE(world.host.messages.isEmpty()) << world.host.messages.join(QLatin1Char('\n')).toStdString();

    const PlatformRecord record = world.record();
    const Outcome outcome = world.checkNothingLost({ .archiveMayBeMissing = foundOnPlatform });

    std::cout << "Soak: " << cycles << " cycles with faults (" << endedByFailure
              << " ended by a failure) and one without; " << record.of(QStringLiteral("titles/add")).size()
              << " addition documents reached the platform.\n"
              << "Additions held in doubt: " << heldInDoubt << " (" << foundOnPlatform.size()
              << " found on the platform by the operator, the others released)\n"
              << "Additions the platform took more than once: " << outcome.takenTwice.size() << "\n"
              << "Operations whose status reached the platform more than once: " << outcome.statusDocumentsRepeated
              << "\n";
    EXPECT_TRUE(outcome.takenTwice.isEmpty())
        << "the platform took " << outcome.takenTwice.size() << " additions more than once";
    RecordProperty("takenTwice", int(outcome.takenTwice.size()));
}
