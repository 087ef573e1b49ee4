#include "api/LoginRefusals.h"
#include "api/RequestError.h"
#include "context/CycleState.h"
#include "cycle/ProcessingCycle.h"
#include "export/ExportTestSupport.h"
#include "util/QtPrinters.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace veltrano;
using namespace exporttest;

TEST(ProcessingCycle, NothingPendingInManualModeWritesTheFrameLinesAndStillLogsIn)
{
    testutil::JobFixture f;
    runCycle(*f.ctx, CycleMode::Manual);

    const QString rule(91, QLatin1Char('-'));
    EXPECT_EQ(f.host.log,
        (QStringList {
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
    EXPECT_EQ(resourcesCalled(*f.sim), QStringList { QStringLiteral("auth/login") });
    EXPECT_TRUE(f.rest->bearerToken.hasToken());
}

TEST(ProcessingCycle, ALoginWithoutAnswerEndsTheRunAndLeavesEverythingPending)
{
    testutil::JobFixtureOptions options;
    options.platform.faults = R"({"rules": [{"resource": "auth/login", "from": 1, "drop": true}]})";
    testutil::JobFixture f(options);
    f.rows->insert(activeMerchant(1));
    f.rows->insert(pendingAddition(5, 1, 1));

    try {
        runCycle(*f.ctx, CycleMode::Automatic);
        FAIL() << "the run should have ended with the login's failure";
    } catch (const RequestError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("REST request failed: "))) << e.what();
    }
    EXPECT_EQ(f.host.log,
        (QStringList { QStringLiteral("Lendo tabelas de Aditivos"), QStringLiteral("Retornando Token..") }));
    EXPECT_FALSE(resourcesCalled(*f.sim).contains(QStringLiteral("titles/add")));
    EXPECT_TRUE(additionState(f, 5, 1).uuidIsNull);
    // The figures of a run that failed: what it had counted before the failure.
    EXPECT_EQ(f.host.cycleFigures().pendingLeft(), std::optional<int>(1));
    EXPECT_EQ(f.host.cycleFigures().additionsInDoubt, std::optional<int>(0)) << "settled before the login";
}

namespace {

// The message of the LoginRefused that ends the run, or empty when the run ended otherwise.
QString refusalOf(testutil::JobFixture &f)
{
    try {
        runCycle(*f.ctx, CycleMode::Automatic);
    } catch (const LoginRefused &e) {
        return e.message();
    }
    return {};
}

} // namespace

int loginsMade(const testutil::PlatformSim &sim)
{
    return int(resourcesCalled(sim).count(QStringLiteral("auth/login")));
}

// Clocks that read `now` as the wall clock, and a monotonic clock that moves as far as `now` moved since the start.
LoginRefusals::Clock clocksAt(const QDateTime &now)
{
    return { [&now] { return now; },
        [&now, start = now] {
            return std::chrono::steady_clock::time_point(std::chrono::seconds(start.secsTo(now)));
        } };
}

// A refused login ends the run with one message naming the settings to check and the time of the next login;
// nothing else goes to the platform. Automatic runs then wait a pause that grows with the refusals (1, 2, 5, 10, 20,
// then 30 minutes) and make one login when it ends, never none for good; a run the operator starts tries at once.
// The pause is written in the program's folder for --status, and gone once a login is accepted.
TEST(ProcessingCycle, ARefusedLoginMakesAutomaticRunsWaitAGrowingPauseAndOneLoginAfterEach)
{
    testutil::JobFixture f;
    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());
    f.rest->loginRefusals.setClock(clocksAt(now));
    const QString record = LoginRefusals::recordPath(f.programFolder());
    const QString rightPassword = f.host.login.password;
    f.host.login.password = QStringLiteral("wrong password");
    f.rows->insert(activeMerchant(1));
    f.rows->insert(pendingAddition(5, 1, 1));

    const QString first = refusalOf(f);
    EXPECT_TRUE(first.startsWith(QStringLiteral("A plataforma recusou o login (auth/login respondeu 401 Unauthorized; "
                                                "1 vez seguida)")))
        << first.toStdString();
    for (const QString &part :
        { QStringLiteral("EmailAut"), QStringLiteral("PassAut"), LoginRefusals::timeText(now.addSecs(60)) })
        EXPECT_TRUE(first.contains(part)) << part.toStdString() << "\n" << first.toStdString();
    EXPECT_EQ(resourcesCalled(*f.sim), QStringList { QStringLiteral("auth/login") });
    EXPECT_FALSE(f.host.log.contains(QStringLiteral("Atualizando tabelas de Aditivos")));
    EXPECT_FALSE(f.rest->bearerToken.hasToken());
    std::optional<LoginRefusals::Record> written = LoginRefusals::readRecord(record);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->refusals, 1);
    EXPECT_EQ(written->nextLogin, now.addSecs(60));
    EXPECT_EQ(written->answer, QStringLiteral("401 Unauthorized"));

    // Within the pause an automatic run knocks no more; a run the operator starts tries at once, and its refusal
    // counts: the second pause is 2 minutes from it.
    now = now.addSecs(59);
    const QString held = refusalOf(f);
    EXPECT_TRUE(held.startsWith(QStringLiteral("Login não tentado"))) << held.toStdString();
    EXPECT_TRUE(held.contains(LoginRefusals::timeText(now.addSecs(1)))) << held.toStdString();
    EXPECT_EQ(loginsMade(*f.sim), 1);
    EXPECT_THROW(runCycle(*f.ctx, CycleMode::Manual), LoginRefused);
    EXPECT_EQ(loginsMade(*f.sim), 2);
    EXPECT_EQ(LoginRefusals::readRecord(record)->nextLogin, now.addSecs(120));

    // One login when each pause ends, none a second before.
    int logins = 2;
    for (const int minutes : { 5, 10, 20, 30, 30 }) {
        SCOPED_TRACE(minutes);
        const QDateTime end = LoginRefusals::readRecord(record)->nextLogin;
        now = end.addSecs(-1);
        EXPECT_TRUE(refusalOf(f).startsWith(QStringLiteral("Login não tentado")));
        EXPECT_EQ(loginsMade(*f.sim), logins);
        now = end;
        EXPECT_TRUE(refusalOf(f).startsWith(QStringLiteral("A plataforma recusou o login")));
        EXPECT_EQ(loginsMade(*f.sim), ++logins);
        EXPECT_EQ(LoginRefusals::readRecord(record)->nextLogin, now.addSecs(60 * minutes));
    }

    // A changed password is tried at once, pause or not; accepted, it ends the refusals and their record.
    f.host.login.password = rightPassword;
    EXPECT_EQ(refusalOf(f), QString());
    EXPECT_TRUE(f.host.log.contains(QStringLiteral("Total de Aditivos Novos: 1")));
    EXPECT_FALSE(additionState(f, 5, 1).uuidIsNull);
    EXPECT_FALSE(QFile::exists(record));
}

// The pause runs on a monotonic clock: a wall clock stepped back an hour holds no login past the pause, and one
// stepped forward ends no pause early. The times people read stay the wall clock's.
TEST(ProcessingCycle, ARefusedLoginPauseIsTimedOnAMonotonicClock)
{
    testutil::JobFixture f;
    QDateTime wall = QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());
    std::chrono::steady_clock::time_point monotonic {};
    f.rest->loginRefusals.setClock({ [&] { return wall; }, [&] { return monotonic; } });
    f.host.login.password = QStringLiteral("wrong password");

    EXPECT_TRUE(refusalOf(f).startsWith(QStringLiteral("A plataforma recusou o login")));
    EXPECT_EQ(LoginRefusals::readRecord(LoginRefusals::recordPath(f.programFolder()))->nextLogin, wall.addSecs(60));

    // Stepped back an hour, 30 s later: held, and the message gives the next login in the wall clock's time now.
    wall = wall.addSecs(-3600 + 30);
    monotonic += std::chrono::seconds(30);
    const QString held = refusalOf(f);
    EXPECT_TRUE(held.startsWith(QStringLiteral("Login não tentado"))) << held.toStdString();
    EXPECT_TRUE(held.contains(LoginRefusals::timeText(wall.addSecs(30)))) << held.toStdString();
    EXPECT_EQ(loginsMade(*f.sim), 1);
    // The minute is over by the monotonic clock: the login is made, though the wall clock is an hour behind.
    wall = wall.addSecs(30);
    monotonic += std::chrono::seconds(30);
    EXPECT_TRUE(refusalOf(f).startsWith(QStringLiteral("A plataforma recusou o login")));
    EXPECT_EQ(loginsMade(*f.sim), 2);

    // Stepped forward a day: the two-minute pause is not over.
    wall = wall.addDays(1);
    monotonic += std::chrono::seconds(60);
    EXPECT_TRUE(refusalOf(f).startsWith(QStringLiteral("Login não tentado")));
    EXPECT_EQ(loginsMade(*f.sim), 2);
    monotonic += std::chrono::seconds(60);
    EXPECT_TRUE(refusalOf(f).startsWith(QStringLiteral("A plataforma recusou o login")));
    EXPECT_EQ(loginsMade(*f.sim), 3);
}

// Only 401 and 403 refuse the credentials. Any other answer without a token is the platform's outage: the run ends
// with a RequestError, nothing is counted, and the next run logs in at once.
TEST(ProcessingCycle, ALoginAnswerThatIsNotARefusalOfTheCredentialsIsAnOutageTriedAgainAtTheNextRun)
{
    struct Case {
        const char *rule;
        bool refusal;
        const char *messagePart;
    };
    const Case cases[] = {
        { R"("status": 503)", false, "503" },
        { R"("status": 429)", false, "auth/login respondeu 429 Too Many Requests sem \"access_token\"" },
        { R"("status": 404)", false, "auth/login respondeu 404 Not Found" },
        { R"("html": true)", false, "(uma página HTML)" },
        { R"("body": "{\"status\": 200}")", false, "auth/login respondeu 200 OK sem" },
        { R"("status": 403)", true, "auth/login respondeu 403 Forbidden" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule);
        testutil::JobFixtureOptions options;
        options.platform.faults = QStringLiteral(R"({"rules": [{"resource": "auth/login", "nth": 1, %1}]})")
                                      .arg(QString::fromUtf8(c.rule))
                                      .toUtf8();
        testutil::JobFixture f(options);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        f.rest->loginRefusals.setClock(clocksAt(now));

        QString message;
        bool refused = false;
        try {
            runCycle(*f.ctx, CycleMode::Automatic);
        } catch (const LoginRefused &e) {
            refused = true;
            message = e.message();
        } catch (const RequestError &e) {
            message = e.message();
        }
        EXPECT_EQ(refused, c.refusal) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.messagePart))) << message.toStdString();
        EXPECT_EQ(QFile::exists(LoginRefusals::recordPath(f.programFolder())), c.refusal);

        // The same instant: an outage is tried again at once, a refusal waits.
        const QString next = refusalOf(f);
        EXPECT_EQ(loginsMade(*f.sim), c.refusal ? 1 : 2);
        EXPECT_EQ(next.isEmpty(), !c.refusal) << next.toStdString();
    }
}

// No login is ever made with an empty password or with one the settings could not read.
TEST(ProcessingCycle, NoLoginIsMadeWithoutAPasswordThatMayBeSent)
{
    testutil::JobFixture f;
    const QString unreadable = QStringLiteral("\"PassAut\" em Veltrano.ini: a senha está no chaveiro da sessão");
    struct Case {
        QString password;
        QString unusable;
        QString messagePart;
    };
    const Case cases[] = {
        { QString(), QString(), QStringLiteral("PassAut) está vazia") },
        { QString(), unreadable, unreadable },
        { QStringLiteral("x"), unreadable, unreadable },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.messagePart.toStdString());
        f.host.login.password = c.password;
        f.host.login.passwordUnusable = c.unusable;
        for (const CycleMode mode : { CycleMode::Automatic, CycleMode::Manual }) {
            try {
                runCycle(*f.ctx, mode);
                ADD_FAILURE() << "the run logged in";
            } catch (const LoginRefused &e) {
                EXPECT_TRUE(e.message().startsWith(QStringLiteral("Login não tentado: "))) << e.what();
                EXPECT_TRUE(e.message().contains(c.messagePart)) << e.what();
            }
        }
    }
    EXPECT_EQ(loginsMade(*f.sim), 0);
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
    QList<int> loginsBeforeAddition;
    for (const QString &resource : resourcesCalled(*f.sim)) {
        if (resource == QLatin1String("auth/login"))
            loginsBeforeAddition << additionsSent + 1;
        else if (resource == QLatin1String("titles/add"))
            ++additionsSent;
    }
    EXPECT_EQ(additionsSent, 250);
    EXPECT_EQ(loginsBeforeAddition, (QList<int> { 1, 100, 199 }));
    EXPECT_TRUE(f.host.log.contains(QStringLiteral("Total de Aditivos Novos: 250")));
    EXPECT_EQ(f.host.progress.back(), std::make_pair(250, 250));
}

TEST(ProcessingCycle, AStopRequestEndsTheRunBeforeTheNextAddition)
{
    testutil::JobFixture f;
    f.rows->insert(activeMerchant(1));
    f.rows->insert(pendingAddition(5, 1, 1));
    f.host.stop = true;
    runCycle(*f.ctx, CycleMode::Automatic);
    EXPECT_FALSE(resourcesCalled(*f.sim).contains(QStringLiteral("titles/add")));
    EXPECT_TRUE(f.host.log.last().startsWith(QStringLiteral("Processamento interrompido")));
    EXPECT_TRUE(additionState(f, 5, 1).uuidIsNull);
}
