/*
 * Runs whole processing cycles against a demo database and a simulated platform, and judges them
 * by the host's log, the platform's journal of requests and the stored additions. A normal run
 * logs that it reads the additions, fetches a token, sends each pending addition to "titles/add"
 * and ends with the totals. The tests cut that path at different points: no work, a lost or
 * refused login, a used-up token, a stop request. What a refused login leaves behind must last
 * between runs, so the test that repeats runs keeps one fixture throughout.
 */
#include "api/LoginRefusals.h"
#include "api/RequestError.h"
#include "export/ExportTestSupport.h"
#include "export/ProcessingCycle.h"
#include "jobs/CycleState.h"
#include "util/QtPrinters.h"

#include <gtest/gtest.h>

using namespace veltrano;
using namespace exporttest;

TEST(ProcessingCycle, NothingPendingInManualModeWritesTheFrameLinesAndStillLogsIn)
{
    testutil::JobFixture f;
    runCycle(*f.ctx, CycleMode::Manual);

    const QString rule(91, QLatin1Char('-'));
    // The whole log is compared, so an extra, missing or reordered line fails the test, including
    // the empty line after the first rule.
    EXPECT_EQ(f.host.log, (QStringList{
                              QStringLiteral("Lendo tabelas de Aditivos"),
                              QStringLiteral("Retornando Token.."),
                              QStringLiteral("Atualizando tabelas de Aditivos"),
                              QStringLiteral("Total de Aditivos Novos: 0"),
                              rule,
                              QString(),
                              QStringLiteral("Total de Operações Com Aditivos  : 0"),
                              rule,
                              QStringLiteral("Total de Operações Sem Aditivos  : 0"),
                              rule,
                          }));
    EXPECT_EQ(f.host.logClears, 1);
    // This has to be an ASSERT: calling back() on an empty container is undefined, so the test
    // must stop here if no progress was reported.
    ASSERT_FALSE(f.host.progress.empty());
    EXPECT_EQ(f.host.progress.back(), std::make_pair(0, 0));
    EXPECT_EQ(resourcesCalled(*f.sim), QStringList{QStringLiteral("auth/login")});
    EXPECT_TRUE(f.rest->authenticator.hasToken());
}

TEST(ProcessingCycle, ALoginWithoutAnswerEndsTheRunAndLeavesEverythingPending)
{
    testutil::JobFixtureOptions options;
    // The rule applies from the first login onwards, so a repeated attempt within the run would
    // get no answer either.
    options.platform.faults = R"({"rules": [{"resource": "auth/login", "from": 1, "drop": true}]})";
    testutil::JobFixture f(options);
    f.rows->insert(activeMerchant(1));
    f.rows->insert(pendingAddition(5, 1, 1));

    try {
        runCycle(*f.ctx, CycleMode::Automatic);
        // FAIL() returns from the test, so a cycle that ends normally never reaches the checks
        // below.
        FAIL() << "the run should have ended with the login's failure";
    } catch (const RequestError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("REST request failed: "))) << e.what();
    }
    // The log stops after the token line: the run ended before "Atualizando tabelas de Aditivos",
    // so no addition was started.
    EXPECT_EQ(f.host.log, (QStringList{QStringLiteral("Lendo tabelas de Aditivos"), QStringLiteral("Retornando Token..")}));
    EXPECT_FALSE(resourcesCalled(*f.sim).contains(QStringLiteral("titles/add")));
    EXPECT_TRUE(additionState(f, 5, 1).uuidIsNull);
}

namespace {

// The message of the LoginRefused that ends the run, or empty when the run ended otherwise.
QString refusalOf(testutil::JobFixture &f)
{
    // Only LoginRefused is caught. Any other exception passes through and fails the calling test,
    // so an empty result means that runCycle returned normally.
    try {
        runCycle(*f.ctx, CycleMode::Automatic);
    } catch (const LoginRefused &e) {
        return e.message();
    }
    return {};
}

} // namespace

// A refused login ends the run with one message naming the settings to check; nothing else goes to the platform.
// The next run tries again once; after a second refusal the same login is not tried again until it changes.
TEST(ProcessingCycle, ARefusedLoginEndsTheRunAndIsTriedAgainOnce)
{
    testutil::JobFixture f;
    // Kept so that the last run can use the login the platform accepts.
    const QString rightPassword = f.host.login.password;
    f.host.login.password = QStringLiteral("wrong password");
    f.rows->insert(activeMerchant(1));
    f.rows->insert(pendingAddition(5, 1, 1));
    f.rows->insert(pendingAddition(5, 2, 1));

    const QString first = refusalOf(f);
    EXPECT_TRUE(first.startsWith(QStringLiteral("A plataforma recusou o login (auth/login respondeu 401 Unauthorized)")))
        << first.toStdString();
    for (const QString &setting : { QStringLiteral("EmailAut"), QStringLiteral("PassAut") })
        EXPECT_TRUE(first.contains(setting)) << first.toStdString();
    EXPECT_EQ(resourcesCalled(*f.sim), QStringList { QStringLiteral("auth/login") });
    EXPECT_FALSE(f.host.log.contains(QStringLiteral("Atualizando tabelas de Aditivos")));
    EXPECT_FALSE(f.rest->authenticator.hasToken());

    const QString second = refusalOf(f);
    EXPECT_TRUE(second.contains(QStringLiteral("não será tentado de novo"))) << second.toStdString();
    const QString third = refusalOf(f);
    EXPECT_TRUE(third.startsWith(QStringLiteral("Login não tentado"))) << third.toStdString();
    // The first and second runs each sent one login and the third sent none, which leaves two
    // entries in the journal after three runs.
    EXPECT_EQ(resourcesCalled(*f.sim), QStringList(2, QStringLiteral("auth/login"))) << "the third run knocked again";

    // Once the password is put right, the next run logs in and sends both additions.
    f.host.login.password = rightPassword;
    // Changing the password is enough to lift the block: the fixture is the same one whose third
    // run did not even try to log in.
    EXPECT_EQ(refusalOf(f), QString());
    EXPECT_TRUE(f.host.log.contains(QStringLiteral("Total de Aditivos Novos: 2")));
    EXPECT_FALSE(additionState(f, 5, 1).uuidIsNull);
    EXPECT_FALSE(additionState(f, 5, 2).uuidIsNull);
}

// Each token serves 99 additions: with 250 pending, logins come before the 1st, the 100th and the 199th.
TEST(ProcessingCycle, TheTokenIsFetchedAgainBeforeThe100thAndThe199thAddition)
{
    testutil::JobFixture f;
    f.rows->insert(activeMerchant(1));
    for (int n = 1; n <= 250; ++n)
        f.rows->insert(pendingAddition(9, n, 1));

    runCycle(*f.ctx, CycleMode::Manual);

    int additionsSent = 0;
    // Holds, for each login, the number of the addition that follows it. A login seen after 99
    // sent additions is recorded as 100, and one after 198 as 199; the third token then serves the
    // remaining 52. Requests to other resources are passed over.
    QList<int> loginsBeforeAddition;
    for (const QString &resource : resourcesCalled(*f.sim)) {
        if (resource == QLatin1String("auth/login"))
            loginsBeforeAddition << additionsSent + 1;
        else if (resource == QLatin1String("titles/add"))
            ++additionsSent;
    }
    EXPECT_EQ(additionsSent, 250);
    EXPECT_EQ(loginsBeforeAddition, (QList<int>{1, 100, 199}));
    EXPECT_TRUE(f.host.log.contains(QStringLiteral("Total de Aditivos Novos: 250")));
    EXPECT_EQ(f.host.progress.back(), std::make_pair(250, 250));
}

TEST(ProcessingCycle, AStopRequestEndsTheRunBeforeTheNextAddition)
{
    testutil::JobFixture f;
    f.rows->insert(activeMerchant(1));
    f.rows->insert(pendingAddition(5, 1, 1));
    // The request is already set when the run starts, so the cycle has to notice it before the
    // first addition, not just between two of them.
    f.host.stop = true;
    runCycle(*f.ctx, CycleMode::Automatic);
    EXPECT_FALSE(resourcesCalled(*f.sim).contains(QStringLiteral("titles/add")));
    // The interruption notice must be the last line, so no totals may follow it.
    EXPECT_TRUE(f.host.log.last().startsWith(QStringLiteral("Processamento interrompido")));
    EXPECT_TRUE(additionState(f, 5, 1).uuidIsNull);
}
