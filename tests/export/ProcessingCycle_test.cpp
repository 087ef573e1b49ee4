#include "api/CycleState.h"
#include "api/RequestError.h"
#include "export/ProcessingCycle.h"
#include "export/ExportTestSupport.h"
#include "util/QtPrinters.h"

#include <gtest/gtest.h>

using namespace veltrano;
using namespace exporttest;

TEST(ProcessingCycle, NothingPendingInManualModeWritesTheFrameLinesAndStillLogsIn)
{
    testutil::JobFixture f;
    GravaAditivoGeral(*f.ctx, false);

    const QString rule(91, QLatin1Char('-'));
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
    ASSERT_FALSE(f.host.progress.empty());
    EXPECT_EQ(f.host.progress.back(), std::make_pair(0, 0));
    EXPECT_EQ(resourcesCalled(*f.sim), QStringList{QStringLiteral("auth/login")});
    EXPECT_TRUE(f.rest->authenticator.hasToken());
}

TEST(ProcessingCycle, ALoginWithoutAnswerEndsTheRunAndLeavesEverythingPending)
{
    testutil::JobFixtureOptions options;
    options.platform.faults = R"({"rules": [{"resource": "auth/login", "from": 1, "drop": true}]})";
    testutil::JobFixture f(options);
    f.rows->insert(activeMerchant(1));
    f.rows->insert(pendingAddition(5, 1, 1));

    try {
        GravaAditivoGeral(*f.ctx, true);
        FAIL() << "the run should have ended with the login's failure";
    } catch (const RequestError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("REST request failed: "))) << e.what();
    }
    EXPECT_EQ(f.host.log, (QStringList{QStringLiteral("Lendo tabelas de Aditivos"), QStringLiteral("Retornando Token..")}));
    EXPECT_FALSE(resourcesCalled(*f.sim).contains(QStringLiteral("titles/add")));
    EXPECT_TRUE(additionState(f, 5, 1).uuidIsNull);
}

TEST(ProcessingCycle, ARefusedLoginGoesOnWithAnEmptyTokenAndNothingIsTaken)
{
    testutil::JobFixture f;
    f.host.login.password = QStringLiteral("wrong password");
    f.rows->insert(activeMerchant(1));
    f.rows->insert(pendingAddition(5, 1, 1));
    f.rows->insert(pendingAddition(5, 2, 1));

    GravaAditivoGeral(*f.ctx, false);

    EXPECT_FALSE(f.rest->authenticator.hasToken());
    EXPECT_EQ(f.host.log.count(QStringLiteral("Titulos   : 0")), 2) << f.host.log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(f.host.log.contains(QStringLiteral("Total de Aditivos Novos: 0")));
    for (const testutil::JournalEntry &e : f.sim->journal()) {
        if (e.path.endsWith(QLatin1String("titles/add"))) {
            EXPECT_EQ(e.header("Authorization").trimmed(), QByteArray("Bearer")); // the server drops trailing blanks
        }
    }
    EXPECT_TRUE(additionState(f, 5, 1).uuidIsNull);
    EXPECT_TRUE(additionState(f, 5, 2).uuidIsNull);
}

// Each token serves 99 additions: with 250 pending, logins come before the 1st, the 100th and the 199th.
TEST(ProcessingCycle, TheTokenIsFetchedAgainBeforeThe100thAndThe199thAddition)
{
    testutil::JobFixture f;
    f.rows->insert(activeMerchant(1));
    for (int n = 1; n <= 250; ++n)
        f.rows->insert(pendingAddition(9, n, 1));

    GravaAditivoGeral(*f.ctx, false);

    int additionsSent = 0;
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
    f.host.stop = true;
    GravaAditivoGeral(*f.ctx, true);
    EXPECT_FALSE(resourcesCalled(*f.sim).contains(QStringLiteral("titles/add")));
    EXPECT_TRUE(f.host.log.last().startsWith(QStringLiteral("Processamento interrompido")));
    EXPECT_TRUE(additionState(f, 5, 1).uuidIsNull);
}
