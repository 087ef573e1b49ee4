// HTTPS to the stand-in platform with a certificate from a test CA made at test time.
#include "api/AccessToken.h"
#include "api/PlatformSession.h"
#include "api/RequestError.h"
#include "api/SessionRequests.h"
#include "api/TlsTrust.h"
#include "util/PlatformSim.h"

#include <QFile>

#include <gtest/gtest.h>

#include <thread>

using namespace veltrano;
using testutil::PlatformSim;
using testutil::PlatformSimOptions;

namespace {

// The outcome of one GET "operations": the error message, or empty when an answer came.
QString outcomeOf(PlatformSession &rest, const QString &baseUrl, const PlatformRequest &request)
{
    try {
        const PlatformAnswer answer = sendRequest(rest, baseUrl, request);
        EXPECT_EQ(answer.statusCode, 401) << "an answer from the platform (no token was sent)";
    } catch (const RequestError &error) {
        return error.message();
    }
    return {};
}

const PlatformRequest operationsList { HttpMethod::Get, QStringLiteral("operations"), {}, {} };

QString outcomeOf(const PlatformSim &sim, const HttpOptions &options)
{
    PlatformSession rest(options);
    return outcomeOf(rest, sim.baseUrl(), operationsList);
}

// A document that must never reach the platform twice: it travels on a connection of its own.
PlatformRequest additionDocument()
{
    PlatformRequest request { HttpMethod::Post, QStringLiteral("titles/add"), {}, QStringLiteral("{}") };
    request.sentAtMostOnce = true;
    return request;
}

HttpOptions trusting(const QString &caFile)
{
    HttpOptions options;
    options.caFile = caFile;
    return options;
}

PlatformSimOptions httpsFor(const QString &certificateName)
{
    PlatformSimOptions options;
    options.https = true;
    options.certificateName = certificateName;
    return options;
}

} // namespace

TEST(RestClientTls, CertificateFromAnUnknownCaFailsAndPassesWithThatCaAdded)
{
    PlatformSim sim(httpsFor(QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(sim.baseUrl().startsWith(QStringLiteral("https://")));

    const QString unknown = outcomeOf(sim, HttpOptions {});
    EXPECT_TRUE(unknown.startsWith(QStringLiteral("REST request failed: "))) << unknown.toStdString();
    EXPECT_TRUE(unknown.contains(QStringLiteral("certificate"), Qt::CaseInsensitive)) << unknown.toStdString();

    // The first call ended in the handshake, so the single journal entry expected below comes from
    // this second call.
    HttpOptions withTestCa;
    withTestCa.caFile = sim.caFile();
    EXPECT_EQ(outcomeOf(sim, withTestCa), QString());
    EXPECT_EQ(sim.journal().size(), 1) << "the refused handshake never reached the platform";
}

TEST(RestClientTls, CertificateForAnotherHostFailsEvenFromATrustedCa)
{
    PlatformSim sim(httpsFor(QStringLiteral("platform.example")));
    // With the test CA added the issuer is accepted, which leaves the host name as the only ground
    // for refusal.
    HttpOptions withTestCa;
    withTestCa.caFile = sim.caFile();
    const QString message = outcomeOf(sim, withTestCa);
    EXPECT_TRUE(message.startsWith(QStringLiteral("REST request failed: "))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("127.0.0.1")))
        << "names the host it expected: " << message.toStdString();
    EXPECT_TRUE(sim.journal().isEmpty());
}

TEST(RestClientTls, UnreadableCaFileIsReportedBeforeAnythingIsSent)
{
    PlatformSim sim(httpsFor(QStringLiteral("127.0.0.1")));
    const QStringList caFiles
        = { sim.folder() + QStringLiteral("/missing.pem"), sim.folder() + QStringLiteral("/not-pem.txt") };
    for (const QString &caFile : caFiles) {
        if (caFile.endsWith(QStringLiteral(".txt"))) {
            QFile notPem(caFile);
            ASSERT_TRUE(notPem.open(QIODevice::WriteOnly));
            notPem.write("not a certificate\n");
        }
        HttpOptions options;
        options.caFile = caFile;
        const QString message = outcomeOf(sim, options);
        EXPECT_TRUE(message.startsWith(QStringLiteral("REST request failed: o arquivo de certificados CA ")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(caFile)) << message.toStdString();
    }
    EXPECT_TRUE(sim.journal().isEmpty());
}

// An HTTPS platform that redirects the login to plain HTTP: the redirect is refused, the password stays in TLS.
TEST(RestClientTls, RedirectFromHttpsToHttpIsNotFollowed)
{
    // The plain platform starts first because its address goes into the redirect rule of the HTTPS
    // one. It stays alive to the end, so a followed redirect would find a listener and leave a
    // journal entry.
    PlatformSim plain;
    const QString target = plain.baseUrl() + QStringLiteral("auth/login");
    PlatformSimOptions options = httpsFor(QStringLiteral("127.0.0.1"));
    options.faults
        = R"({"rules": [{"resource": "auth/login", "status": 307, "location": ")" + target.toUtf8() + R"("}]})";
    PlatformSim sim(options);
    HttpOptions withTestCa;
    withTestCa.caFile = sim.caFile();
    PlatformSession rest(withTestCa);
    try {
        fetchAccessToken(rest, { sim.baseUrl(), PlatformSim::defaultEmail(), PlatformSim::defaultPassword() },
            RegionalSettings::brazilian());
        ADD_FAILURE() << "the login did not fail";
    } catch (const RequestError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("fora do seu endereço"))) << error.message().toStdString();
    }
    EXPECT_TRUE(plain.journal().isEmpty()) << "the password was posted in clear text";
}

// The trust is built once per run and CA file and shared by every client after that, so a connection that does not
// trust the server's CA, or reaches it by a name its certificate does not hold, must fail although another client
// of the same run holds a TLS session with that very server.
TEST(RestClientTls, FreshConnectionsBesideATrustedSessionStillCheckCaAndHostName)
{
    PlatformSimOptions options = httpsFor(QStringLiteral("localhost"));
    PlatformSim sim(options);
    QString byName = sim.baseUrl();
    byName.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    QString byAddress = sim.baseUrl();

    PlatformSession trusted(trusting(sim.caFile()));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(outcomeOf(trusted, byName, additionDocument()), QString()) << "document " << i;
        EXPECT_EQ(outcomeOf(trusted, byName, operationsList), QString()) << "list " << i;
    }
    ASSERT_EQ(sim.journal().size(), 4);

    const QString wrongName = outcomeOf(trusted, byAddress, additionDocument());
    EXPECT_TRUE(wrongName.startsWith(QStringLiteral("REST request failed: "))) << wrongName.toStdString();
    EXPECT_TRUE(wrongName.contains(QStringLiteral("127.0.0.1"))) << wrongName.toStdString();

    PlatformSession systemOnly { HttpOptions {} };
    for (const PlatformRequest &request : { additionDocument(), operationsList }) {
        const QString unknownCa = outcomeOf(systemOnly, byName, request);
        EXPECT_TRUE(unknownCa.contains(QStringLiteral("certificate"), Qt::CaseInsensitive)) << unknownCa.toStdString();
    }
    // The trusted client goes on as before after the failures.
    EXPECT_EQ(outcomeOf(trusted, byName, additionDocument()), QString());
    EXPECT_EQ(sim.journal().size(), 5) << "nothing of the refused connections reached the platform";
}

TEST(RestClientTls, TrustHoldsTheSystemBundleAndTheCaFileAndIsBuiltOncePerCaFile)
{
    PlatformSim sim(httpsFor(QStringLiteral("127.0.0.1")));
    const QString systemBundle = TlsTrust::systemBundlePath();
    ASSERT_FALSE(systemBundle.isEmpty());
    QFile bundle(systemBundle);
    ASSERT_TRUE(bundle.open(QIODevice::ReadOnly));
    const int systemCertificates = int(bundle.readAll().count("-----BEGIN CERTIFICATE-----"));

    const std::shared_ptr<TlsTrust> systemOnly = TlsTrust::forCaFile(QString());
    const std::shared_ptr<TlsTrust> withTestCa = TlsTrust::forCaFile(sim.caFile());
    EXPECT_GT(systemCertificates, 0);
    EXPECT_EQ(systemOnly->certificateCount(), systemCertificates);
    EXPECT_EQ(withTestCa->certificateCount(), systemCertificates + 1);
    EXPECT_EQ(TlsTrust::forCaFile(sim.caFile()), withTestCa);
    EXPECT_EQ(TlsTrust::forCaFile(QString()), systemOnly);
    EXPECT_NE(withTestCa->sessionShare(), systemOnly->sessionShare()) << "sessions only among the same trust";
}

// Clients on several threads share one trust and one session cache.
TEST(RestClientTls, ClientsOnSeveralThreadsShareTheTrust)
{
    PlatformSim sim(httpsFor(QStringLiteral("127.0.0.1")));
    constexpr int threads = 4;
    constexpr int requestsEach = 5;
    QStringList failures[threads];
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            PlatformSession rest(trusting(sim.caFile()));
            for (int i = 0; i < requestsEach; ++i) {
                const QString outcome = outcomeOf(rest, sim.baseUrl(), i % 2 ? operationsList : additionDocument());
                if (!outcome.isEmpty())
                    failures[t].append(outcome);
            }
        });
    for (std::thread &thread : running)
        thread.join();
    for (int t = 0; t < threads; ++t)
        EXPECT_TRUE(failures[t].isEmpty()) << failures[t].join(u'\n').toStdString();
    EXPECT_EQ(sim.journal().size(), threads * requestsEach);
}
