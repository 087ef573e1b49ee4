// The platform behind a real gateway (nginx, with and without kept-alive upstream connections, and Varnish, each
// the test's own instance on loopback) or a CDN: the upstream takes the second addition's document and then
// closes the connection, dies or stalls, and the agent hears the gateway's 502, 503 or 504 (or the CDN's 520 or
// 524, answered here by the stand-in itself). The built program runs its cycles as the service would; what
// counts is what the platform stored: the addition exactly once, held in doubt (listed by --status) and never
// posted again, and written back with the platform's identifier once the operator says it is there.

#include "faults/FaultSuiteSupport.h"
#include "faults/Gateway.h"
#include "faults/ProgramHome.h"
#include "util/ProgramRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace faults;

namespace {

struct GatewayCase {
    const char *name;
    std::optional<Gateway::Kind> gateway; // none: the agent talks to the stand-in, which answers as a CDN would
    const char *upstreamFault; // what the upstream does after it stored the document (members of a fault rule)
    int status; // what the agent hears
    const char *said; // what the reason of the doubt quotes of the answer
};

const GatewayCase gatewayCases[] = {
    { "NginxUpstreamCloses", Gateway::Kind::Nginx, R"("drop": true)", 502, R"(o servidor "nginx/)" },
    { "NginxKeptAliveUpstreamCloses", Gateway::Kind::NginxKeepAlive, R"("drop": true)", 502,
        R"(disse "502 Bad Gateway")" },
    { "NginxUpstreamDies", Gateway::Kind::Nginx, R"("exit": true)", 502, R"(disse "502 Bad Gateway")" },
    { "NginxUpstreamStalls", Gateway::Kind::Nginx, R"("hang": true)", 504, R"(disse "504 Gateway Time-out")" },
    { "VarnishUpstreamCloses", Gateway::Kind::Varnish, R"("drop": true)", 503,
        R"(o servidor "Varnish" disse "503 Backend fetch failed")" },
    { "VarnishUpstreamDies", Gateway::Kind::Varnish, R"("exit": true)", 503, R"(disse "503 Backend fetch failed")" },
    { "VarnishUpstreamStalls", Gateway::Kind::Varnish, R"("hang": true)", 503, R"(disse "503 Backend fetch failed")" },
    { "CdnAnswers520", std::nullopt, R"("html": true, "status": 520)", 520,
        R"(a resposta diz "520 Web Server Returned an Unknown Error")" },
    { "CdnAnswers524", std::nullopt, R"("status": 524)", 524, "A Timeout Occurred" },
};

void PrintTo(const GatewayCase &c, std::ostream *out)
{
    *out << c.name;
}

class Gateways : public ::testing::TestWithParam<GatewayCase> { };

// What every platform instance of the case received, in the order they ran.
PlatformRecord recordOf(const std::vector<std::unique_ptr<testutil::PlatformSim>> &platforms)
{
    QList<Reception> all;
    for (std::size_t i = 0; i < platforms.size(); ++i)
        all += readJournal(int(i), platforms[i]->folder() + QStringLiteral("/journal.jsonl"));
    return PlatformRecord(all);
}

// The addition number of the document the first platform received as its n-th "titles/add".
int referenceOfDocument(const PlatformRecord &platform, int ordinal)
{
    const QMap<int, QList<Taking>> takings = platform.takings();
    for (auto it = takings.begin(); it != takings.end(); ++it) {
        for (const Taking &t : it.value()) {
            if (t.reception.platform == 0 && t.reception.ordinal == ordinal)
                return it.key();
        }
    }
    return 0;
}

} // namespace

TEST_P(Gateways, TheAdditionTheUpstreamTookIsStoredOnceHeldAndWrittenBackOnTheOperatorsAnswer)
{
    const GatewayCase &c = GetParam();
    std::vector<std::unique_ptr<testutil::PlatformSim>> platforms;
    testutil::PlatformSimOptions faulty;
    faulty.faults = QStringLiteral(R"({"rules": [{"resource": "titles/add", "nth": 2, "after_processing": true, %1}]})")
                        .arg(QLatin1String(c.upstreamFault))
                        .toUtf8();
    platforms.push_back(std::make_unique<testutil::PlatformSim>(faulty));
    const int platformPort = platforms.back()->port();
    std::unique_ptr<Gateway> gateway;
    if (c.gateway)
        gateway = std::make_unique<Gateway>(*c.gateway, platformPort);
    SeedPlan plan;
    plan.pendingAdditions = 3;
    ProgramHome home(*platforms.back(), plan);
    if (gateway)
        home.writeSettings(gateway->baseUrl());
    const auto run = [&](QStringList arguments) {
        testutil::ProgramRun::Options options;
        options.workingFolder = home.work();
        options.environment = home.environment();
        return testutil::runBuiltProgram(arguments << QStringLiteral("--home") << home.home(), options);
    };
    const auto gatewayLog = [&] { return gateway ? gateway->log().toStdString() : std::string(); };
    const QStringList cycle { QStringLiteral("--run"), QStringLiteral("cycle") };

    // The cycle whose second document the upstream takes without the agent hearing so.
    const testutil::ProgramRun first = run(cycle);
    EXPECT_EQ(first.exitCode, 0) << first.errText().toStdString();
    const int reference = referenceOfDocument(recordOf(platforms), 2);
    ASSERT_NE(reference, 0) << "the platform did not store the second document\n" << gatewayLog();
    const QStringList held = first.outLines().filter(QStringLiteral("em dúvida desde"));
    ASSERT_EQ(held.size(), 1) << first.outText().toStdString() << gatewayLog();
    EXPECT_TRUE(held.first().startsWith(QStringLiteral("Aditivo Nº: %1 ").arg(reference)))
        << held.first().toStdString();
    EXPECT_TRUE(held.first().contains(QStringLiteral("HTTP/1.1 %1 ").arg(c.status))) << held.first().toStdString();
    EXPECT_TRUE(held.first().contains(QString::fromUtf8(c.said))) << held.first().toStdString();

    // The platform comes back where the gateway expects it; the cycles that follow send the rest, never the doubt.
    platforms.back()->stop();
    testutil::PlatformSimOptions again;
    again.port = platformPort;
    platforms.push_back(std::make_unique<testutil::PlatformSim>(again));
    // Varnish sends nothing for a moment to a backend that refused connections (backend_remote_error_holddown).
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (int i = 0; i < 2; ++i) {
        const testutil::ProgramRun later = run(cycle);
        EXPECT_EQ(later.exitCode, 0) << later.outText().toStdString() << later.errText().toStdString() << gatewayLog();
    }
    PlatformRecord platform = recordOf(platforms);
    ASSERT_EQ(platform.takings().value(reference).size(), 1);
    EXPECT_EQ(platform.additionDocumentsSent(reference), 1);
    const QString identifier = platform.takings().value(reference).first().identifier;

    const testutil::ProgramRun status = run({ QStringLiteral("--status"), QStringLiteral("--json") });
    EXPECT_EQ(status.exitCode, 0) << status.errText().toStdString();
    const QJsonObject facts = QJsonDocument::fromJson(status.out).object();
    EXPECT_EQ(facts.value(QStringLiteral("additionsInDoubt")).toInt(), 1) << status.outText().toStdString();
    QString key;
    for (const QJsonValue record : facts.value(QStringLiteral("additionsInFlight")).toArray()) {
        if (record[QStringLiteral("state")].toString() == QLatin1String("in_doubt"))
            key = record[QStringLiteral("key")].toString();
    }
    ASSERT_EQ(key.section(QLatin1Char('/'), 1, 1), QString::number(reference)) << status.outText().toStdString();

    // The operator looked the addition up on the platform: it is there, under this identifier.
    const testutil::ProgramRun answer
        = run({ QStringLiteral("--addition-on-platform"), key, QStringLiteral("--uuid"), identifier });
    ASSERT_EQ(answer.exitCode, 0) << answer.errText().toStdString();
    const testutil::ProgramRun last = run(cycle);
    EXPECT_EQ(last.exitCode, 0) << last.errText().toStdString();

    platform = recordOf(platforms);
    EXPECT_EQ(platform.additionDocumentsSent(reference), 1) << "the addition was posted again";
    BackofficeConnection reader(home.database);
    const Outcome outcome = checkNothingLost(reader, home.home(), home.seeded, platform,
        { .archiveMayBeMissing = { reference } }); // never accepted in an answer here: no archive file
    EXPECT_TRUE(outcome.takenTwice.isEmpty()) << "the platform took an addition twice";
}

INSTANTIATE_TEST_SUITE_P(Table, Gateways, ::testing::ValuesIn(gatewayCases),
    [](const ::testing::TestParamInfo<GatewayCase> &info) { return std::string(info.param.name); });
