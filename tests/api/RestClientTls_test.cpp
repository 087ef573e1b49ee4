// HTTPS to the stand-in platform with a certificate from a test CA made at test time.
#include "api/AccessToken.h"
#include "api/PlatformSession.h"
#include "api/RequestError.h"
#include "api/RequestSequence.h"
#include "util/PlatformSim.h"

#include <gtest/gtest.h>

using namespace veltrano;
using testutil::PlatformSim;
using testutil::PlatformSimOptions;

namespace {

// The outcome of one GET "operations": the error message, or empty when an answer came.
QString outcomeOf(const PlatformSim &sim, const HttpOptions &options)
{
    PlatformSession rest(options);
    try {
        const PlatformAnswer answer
            = sendRequest(rest, sim.baseUrl(), { HttpMethod::Get, QStringLiteral("operations"), {}, {} });
        EXPECT_EQ(answer.statusCode, 401) << "an answer from the platform (no token was sent)";
    } catch (const RequestError &error) {
        return error.message();
    }
    return {};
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

    HttpOptions withTestCa;
    withTestCa.caFile = sim.caFile();
    EXPECT_EQ(outcomeOf(sim, withTestCa), QString());
    EXPECT_EQ(sim.journal().size(), 1) << "the refused handshake never reached the platform";
}

TEST(RestClientTls, CertificateForAnotherHostFailsEvenFromATrustedCa)
{
    PlatformSim sim(httpsFor(QStringLiteral("platform.example")));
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
