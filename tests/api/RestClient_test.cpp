// The platform client on the wire: what our requests look like to a real HTTP server over loopback (the
// stand-in platform's journal holds the bytes it received), and how answers and failures come back.
#include "api/AccessToken.h"
#include "api/PlatformAddress.h"
#include "api/PlatformSession.h"
#include "api/RequestError.h"
#include "api/SessionRequests.h"
#include "util/PlatformSim.h"
#include "util/SampleDocuments.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <optional>

using namespace veltrano;
using testutil::JournalEntry;
using testutil::PlatformSim;
using testutil::PlatformSimOptions;

namespace {

const RegionalSettings regional = RegionalSettings::brazilian();

PlatformLogin loginTo(const PlatformSim &sim)
{
    return { sim.baseUrl(), PlatformSim::defaultEmail(), PlatformSim::defaultPassword() };
}

// Faults are part of the options a platform is constructed with, so a case that needs another rule
// builds another PlatformSim.
PlatformSimOptions withFaults(const char *faults)
{
    PlatformSimOptions options;
    options.faults = faults;
    return options;
}

// The message of the RequestError that the call throws; fails the test when it throws none.
template <typename Call> QString requestErrorOf(Call call)
{
    // Only RequestError is caught; any other exception leaves the helper and GoogleTest reports it
    // as a failure of the test. When nothing is thrown, ADD_FAILURE records that without stopping,
    // and the empty string returned then goes through the caller's own checks on the message.
    try {
        call();
    } catch (const RequestError &error) {
        return error.message();
    }
    ADD_FAILURE() << "the request did not fail";
    return {};
}

// An empty journal is handled first because last() must not be called on an empty list. The
// failure is recorded and a default entry is returned, so the caller's comparisons still run,
// without a crash.
JournalEntry lastEntry(const PlatformSim &sim)
{
    const auto journal = sim.journal();
    if (journal.isEmpty()) {
        ADD_FAILURE() << "the platform recorded no request";
        return {};
    }
    return journal.last();
}

} // namespace

TEST(RequestAddress, JoinsBaseAndResourceWithOneSlashAndDefaultsToHttp)
{
    const struct {
        const char *base;
        const char *expected;
    } cases[] = {
        { "https://platform.example/api/v1/", "https://platform.example/api/v1/merchant" },
        { "https://platform.example/api/v1", "https://platform.example/api/v1/merchant" },
        { "https://platform.example/api/v1///", "https://platform.example/api/v1/merchant" },
        { "platform.example:8080/api/v1/", "http://platform.example:8080/api/v1/merchant" },
        { "HTTP://platform.example/api/v1", "HTTP://platform.example/api/v1/merchant" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(RestClient::requestAddress(QString::fromUtf8(c.base), QStringLiteral("merchant")),
            QString::fromUtf8(c.expected))
            << c.base;
}

TEST(RestClientWire, BaseAddressWithOrWithoutTrailingSlashReachesTheSameResource)
{
    PlatformSim sim;
    PlatformSession rest;
    const QString withSlash = sim.baseUrl();
    QString withoutSlash = withSlash;
    // This relies on baseUrl() ending in exactly one slash; other tests append "auth/login"
    // straight to it for the same reason.
    withoutSlash.chop(1);
    QString withoutScheme = withoutSlash;
    withoutScheme.remove(QStringLiteral("http://"));
    for (const QString &base : { withSlash, withoutSlash, withoutScheme }) {
        sendRequest(rest, base, { HttpMethod::Get, QStringLiteral("operations"), {}, {} });
        // No login was made here, so only the path is compared, not the status.
        EXPECT_EQ(lastEntry(sim).path, QStringLiteral("/api/v1/operations")) << base.toStdString();
    }
}

TEST(RestClientWire, FormFieldsTravelAsLatin1PercentBytesInOrder)
{
    PlatformSim sim;
    PlatformSession rest;
    renewToken(rest, loginTo(sim), regional);
    const PlatformAnswer answer = sendRequest(rest, sim.baseUrl(),
        { HttpMethod::Post, QStringLiteral("merchant"),
            testutil::sampleMerchantForm(QStringLiteral("12345678901"), QStringLiteral("joao.silva@example.com.br")),
            {} });

    const JournalEntry entry = lastEntry(sim);
    EXPECT_EQ(entry.status, 200) << entry.body.toStdString() << "\n" << answer.content.toStdString();
    EXPECT_EQ(entry.method, QStringLiteral("POST"));
    EXPECT_EQ(entry.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(entry.header("Authorization"), "Bearer " + rest.bearerToken.accessToken().toUtf8());
    EXPECT_EQ(entry.body,
        "name=Com%E9rcio%20de%20Tecidos%20S%E3o%20Jo%E3o%20Ltda&tax_document=12345678901"
        "&email=joao.silva%40example.com.br&password=pass%20word%7E1&confirm_password=pass%20word%7E1"
        "&identity_registry=1042&birth_date=2019-07-01&zipcode=60110-001%20&address=Rua%20da%20Concei%E7%E3o"
        "&number=123-A&complement=&district=Aldeota&city=S%E3o%20Paulo&state=SP&area_code=85"
        "&phone_number=89898585&area_code_cellphone=&cellphone_number=");
}

TEST(RestClientWire, JsonDocumentTravelsAsUtf8WithoutByteOrderMark)
{
    PlatformSim sim;
    PlatformSession rest;
    renewToken(rest, loginTo(sim), regional);
    const QString document = testutil::sampleStatusDocument(QStringLiteral("cobrança-ç"), QStringLiteral("R"));
    const PlatformAnswer answer
        = sendRequest(rest, sim.baseUrl(), { HttpMethod::Put, QStringLiteral("operations/set-status"), {}, document });

    const JournalEntry entry = lastEntry(sim);
    EXPECT_EQ(entry.status, 200) << answer.content.toStdString();
    EXPECT_EQ(entry.method, QStringLiteral("PUT"));
    EXPECT_EQ(entry.header("Content-Type"), "application/json");
    EXPECT_EQ(entry.body, document.toUtf8());
    EXPECT_TRUE(entry.body.contains("cobran\xC3\xA7"
                                    "a-\xC3\xA7"));
    EXPECT_FALSE(entry.body.startsWith("\xEF\xBB\xBF"));
}

TEST(RestClientWire, LoginSendsItsFormWithoutAuthorizationAndGivesTheToken)
{
    PlatformSim sim;
    PlatformSession rest;
    rest.bearerToken.setAccessToken(QStringLiteral("old-token"));
    const QString token = fetchAccessToken(rest, loginTo(sim), regional).accessToken;

    EXPECT_EQ(token.size(), 48);
    EXPECT_EQ(rest.bearerToken.accessToken(), QStringLiteral("old-token")) << "the caller stores the token";
    const JournalEntry entry = lastEntry(sim);
    EXPECT_EQ(entry.method, QStringLiteral("POST"));
    EXPECT_EQ(entry.path, QStringLiteral("/api/v1/auth/login"));
    EXPECT_EQ(entry.body, "email=agent%40example.com&password=s3cret%20pass");
    EXPECT_EQ(entry.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(entry.header("Accept"), "application/json, text/plain; q=0.9, text/html;q=0.8,");
    EXPECT_EQ(entry.header("Accept-Charset"), "UTF-8, *;q=0.8");
    EXPECT_FALSE(entry.hasHeader("Authorization"));
}

TEST(RestClientWire, RefusedLoginGivesAnEmptyTokenWithoutError)
{
    PlatformSim sim;
    PlatformSession rest;
    const PlatformLogin wrongPassword { sim.baseUrl(), PlatformSim::defaultEmail(), QStringLiteral("s3cret pass ") };
    const LoginAnswer refused = fetchAccessToken(rest, wrongPassword, regional);
    EXPECT_EQ(refused.accessToken, QString());
    EXPECT_EQ(refused.answer.statusCode, 401);
    EXPECT_EQ(lastEntry(sim).body, "email=agent%40example.com&password=s3cret%20pass%20") << "sent as typed";

    // Requests then carry "Bearer " with nothing after it, and the platform refuses them.
    rest.bearerToken.setAccessToken(QString());
    EXPECT_EQ(
        sendRequest(rest, sim.baseUrl(), { HttpMethod::Get, QStringLiteral("operations"), {}, {} }).statusCode, 401);
    EXPECT_TRUE(lastEntry(sim).header("Authorization").startsWith("Bearer"));
}

TEST(RestClientWire, ServerErrorFailsWithTheStatusLine)
{
    PlatformSim sim(withFaults(R"({"rules": [{"resource": "auth/login", "status": 503}]})"));
    PlatformSession rest;
    const QString message = requestErrorOf([&] { fetchAccessToken(rest, loginTo(sim), regional); });
    EXPECT_EQ(message, QStringLiteral("HTTP/1.1 503 Service Unavailable"));
}

TEST(RestClientWire, NoAnswerFailsWithTheTransportsReason)
{
    const struct {
        const char *name;
        const char *faults;
        bool stopPlatform;
    } cases[] = {
        { "connection closed without an answer", R"({"rules": [{"resource": "operations", "from": 2, "drop": true}]})",
            false },
        { "nobody listening", "", true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PlatformSim sim(withFaults(c.faults));
        PlatformSession rest;
        renewToken(rest, loginTo(sim), regional);
        const PlatformRequest operations { HttpMethod::Get, QStringLiteral("operations"), {}, {} };
        ASSERT_EQ(sendRequest(rest, sim.baseUrl(), operations).statusCode, 200);

        if (c.stopPlatform) {
            ASSERT_EQ(sim.stop(), 0);
        }
        const QString message = requestErrorOf([&] { sendRequest(rest, sim.baseUrl(), operations); });
        EXPECT_TRUE(message.startsWith(QStringLiteral("REST request failed: "))) << message.toStdString();
        EXPECT_GT(message.size(), QStringLiteral("REST request failed: ").size());
    }
}

// A document whose duplicate matters: after a request that leaves the connection alive, the platform takes it
// and the answer never comes (the connection closes, the platform dies) or a gateway answers for it. The client
// never sends it a second time, and says that it may have arrived. Without the flag the HTTP layer itself sends
// it again on a new connection, and the platform stores it twice: the stand-in can show that duplicate.
TEST(RestClientWire, ADocumentSentAtMostOnceIsNeverSentAgainBelowUs)
{
    const struct {
        const char *name;
        const char *faults;
        bool atMostOnce;
        RequestError::Delivery delivery;
        int documentsStored;
    } cases[] = {
        { "taken, then the kept-alive connection closes",
            R"({"rules": [{"resource": "titles/add", "nth": 1, "after_processing": true, "drop": true}]})", true,
            RequestError::Delivery::Unknown, 1 },
        { "taken, then the platform dies",
            R"({"rules": [{"resource": "titles/add", "nth": 1, "after_processing": true, "exit": true}]})", true,
            RequestError::Delivery::Unknown, 1 },
        { "taken, then a gateway answers 502",
            R"({"rules": [{"resource": "titles/add", "nth": 1, "after_processing": true, "status": 502}]})", true,
            RequestError::Delivery::ServerError, 1 },
        { "a gateway answers 504 without the platform",
            R"({"rules": [{"resource": "titles/add", "nth": 1, "status": 504}]})", true,
            RequestError::Delivery::ServerError, 0 },
        { "the platform answers 503 itself", R"({"rules": [{"resource": "titles/add", "nth": 1, "status": 503}]})",
            true, RequestError::Delivery::ServerError, 0 },
        { "taken, then a CDN answers 520 with its page",
            R"({"rules": [{"resource": "titles/add", "nth": 1, "after_processing": true, "html": true,
                "status": 520}]})",
            true, RequestError::Delivery::ServerError, 1 },
        { "the platform answers 500 itself", R"({"rules": [{"resource": "titles/add", "nth": 1, "status": 500}]})",
            true, RequestError::Delivery::ServerError, 0 },
        { "without the flag, the same close",
            R"({"rules": [{"resource": "titles/add", "nth": 1, "after_processing": true, "drop": true}]})", false,
            RequestError::Delivery::Answered, 2 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PlatformSim sim(withFaults(c.faults));
        PlatformSession rest;
        renewToken(rest, loginTo(sim), regional);
        sendRequest(rest, sim.baseUrl(), { HttpMethod::Get, QStringLiteral("operations"), {}, {} });
        PlatformRequest document { HttpMethod::Post, QStringLiteral("titles/add"), {},
            testutil::sampleAdditionDocument(2) };
        document.sentAtMostOnce = c.atMostOnce;

        std::optional<RequestError::Delivery> delivery;
        try {
            sendRequest(rest, sim.baseUrl(), document);
        } catch (const RequestError &error) {
            delivery = error.delivery();
            EXPECT_EQ(error.mayHaveArrived(), c.delivery != RequestError::Delivery::Answered)
                << error.message().toStdString();
            // An answer of 500 or above is kept whole, so that what the peer said can be told.
            if (error.delivery() == RequestError::Delivery::ServerError) {
                ASSERT_TRUE(error.serverAnswer().has_value());
                EXPECT_TRUE(error.message().endsWith(error.serverAnswer()->statusWithReason()))
                    << error.message().toStdString();
                EXPECT_FALSE(error.serverAnswer()->gist(200).isEmpty());
            } else {
                EXPECT_FALSE(error.serverAnswer().has_value());
            }
        }
        if (c.atMostOnce) {
            ASSERT_TRUE(delivery.has_value()) << "the request did not fail";
            EXPECT_EQ(int(*delivery), int(c.delivery));
        } else {
            EXPECT_FALSE(delivery.has_value()) << "the second try below us was expected to get the answer";
        }
        int sent = 0;
        int stored = 0;
        for (const JournalEntry &entry : testutil::requestsTo(sim, QStringLiteral("titles/add"))) {
            ++sent;
            stored += entry.processed && entry.platformStatus == 200 ? 1 : 0;
        }
        EXPECT_EQ(sent, c.atMostOnce ? 1 : 2);
        EXPECT_EQ(stored, c.documentsStored);
    }
}

// A document none of whose body left is known not to have arrived: nobody listens at the address, or the
// platform's certificate is refused before the request is written.
TEST(RestClientWire, ADocumentRefusedBeforeItsBodyLeftDidNotArrive)
{
    for (const bool tls : { false, true }) {
        SCOPED_TRACE(tls ? "certificate refused" : "nobody listening");
        PlatformSimOptions options;
        options.https = tls;
        PlatformSim sim(options);
        PlatformSession rest; // without the test CA: the stand-in's certificate fails verification
        if (!tls) {
            ASSERT_EQ(sim.stop(), 0);
        }
        PlatformRequest document { HttpMethod::Post, QStringLiteral("titles/add"), {},
            testutil::sampleAdditionDocument(1) };
        document.sentAtMostOnce = true;
        try {
            sendRequest(rest, sim.baseUrl(), document);
            ADD_FAILURE() << "the request did not fail";
        } catch (const RequestError &error) {
            EXPECT_EQ(int(error.delivery()), int(RequestError::Delivery::NotDelivered))
                << error.message().toStdString();
            EXPECT_FALSE(error.mayHaveArrived());
        }
        EXPECT_TRUE(testutil::requestsTo(sim, QStringLiteral("titles/add")).isEmpty());
    }
}

TEST(RestClientWire, PeerThatNeverAnswersFailsAfterTheRequestTimeout)
{
    PlatformSim sim(withFaults(R"({"rules": [{"resource": "operations", "hang": true}]})"));
    HttpOptions options;
    options.requestTimeoutSeconds = 1;
    PlatformSession rest(options);
    QElapsedTimer timer;
    timer.start();
    const QString message = requestErrorOf([&] {
        sendRequest(rest, sim.baseUrl(), { HttpMethod::Get, QStringLiteral("operations"), {}, {} });
    });
    EXPECT_TRUE(message.startsWith(QStringLiteral("REST request failed: "))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("timed out"))) << message.toStdString();
    EXPECT_GE(timer.elapsed(), 900);
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(sim.stop(), 0) << "the platform stops cleanly with a request held";
}

TEST(RestClientWire, RedirectIsFollowedWithTheSameMethodAndBody)
{
    PlatformSim sim(withFaults(
        R"({"rules": [{"resource": "titles/update", "nth": 1, "status": 307, "location": "/api/v1/titles/update"}]})"));
    PlatformSession rest;
    renewToken(rest, loginTo(sim), regional);
    const QString document = testutil::sampleTitleUpdateDocument(2);
    const PlatformAnswer answer
        = sendRequest(rest, sim.baseUrl(), { HttpMethod::Put, QStringLiteral("titles/update"), {}, document });
    EXPECT_TRUE(answer.content.contains(QStringLiteral("UUID")));
    EXPECT_EQ(answer.statusCode, 200);

    const auto journal = sim.journal();
    ASSERT_EQ(journal.size(), 3);
    EXPECT_EQ(journal[1].status, 307);
    EXPECT_EQ(journal[2].method, QStringLiteral("PUT"));
    EXPECT_EQ(journal[2].path, QStringLiteral("/api/v1/titles/update"));
    EXPECT_EQ(journal[2].body, document.toUtf8());
    EXPECT_EQ(journal[2].status, 200);
}

// A redirect to another host or port is not followed: the login's password, or a document, never goes there.
TEST(RestClientWire, RedirectElsewhereFailsAndSendsNothingThere)
{
    // This platform listens throughout the test, so a request that followed the redirect to its
    // address would show up in its journal. The first target differs from the redirecting platform
    // in the port, the second in the host as well.
    PlatformSim elsewhere;
    const QString elsewhereLogin = elsewhere.baseUrl() + QStringLiteral("auth/login");
    QString otherHost = elsewhereLogin;
    otherHost.replace(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"));
    for (const QString &target : { elsewhereLogin, otherHost }) {
        SCOPED_TRACE(target.toStdString());
        const QByteArray faults
            = R"({"rules": [{"resource": "auth/login", "status": 307, "location": ")" + target.toUtf8() + R"("}]})";
        // The QByteArray has a name because withFaults takes a bare pointer, which is valid only
        // while the array lives.
        PlatformSim sim(withFaults(faults.constData()));
        PlatformSession rest;
        const QString message = requestErrorOf([&] { fetchAccessToken(rest, loginTo(sim), regional); });
        EXPECT_TRUE(message.startsWith(QStringLiteral("REST request failed: a plataforma redirecionou ")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(target)) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("BaseUrl"))) << message.toStdString();
        // The one entry is the login that was answered with the redirect.
        EXPECT_EQ(sim.journal().size(), 1);
    }
    EXPECT_TRUE(elsewhere.journal().isEmpty()) << "the password went to another address";
}

// Answers are capped: one past the cap fails the request and is dropped; one below it is read whole.
TEST(RestClientWire, AnswerPastTheSizeCapFailsTheRequest)
{
    const struct {
        qint64 padding;
        bool fails;
    } cases[] = { { RestClient::maxAnswerBytes + 1, true }, { RestClient::maxAnswerBytes - 1024, false } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.padding);
        const QByteArray answer = R"({"UUID": "3f0c", "pad": ")" + QByteArray(c.padding, 'x') + R"("})";
        const QByteArray faults = R"({"rules": [{"resource": "titles/add", "status": 200, "body": ")"
            + QByteArray(answer).replace('"', "\\\"") + R"("}]})";
        PlatformSim sim(withFaults(faults.constData()));
        PlatformSession rest;
        renewToken(rest, loginTo(sim), regional);
        const PlatformRequest addition { HttpMethod::Post, QStringLiteral("titles/add"), {},
            testutil::sampleAdditionDocument(1) };
        if (c.fails) {
            const QString message = requestErrorOf([&] { sendRequest(rest, sim.baseUrl(), addition); });
            EXPECT_TRUE(message.startsWith(QStringLiteral("REST request failed: a resposta de ")))
                << message.toStdString();
            EXPECT_TRUE(message.contains(QStringLiteral("passa de 4 MiB"))) << message.toStdString();
        } else {
            EXPECT_EQ(sendRequest(rest, sim.baseUrl(), addition).content.size(), answer.size());
        }
    }
}

TEST(RestClientWire, AcceptedTypeSetOnceStaysForLaterRequestsButNotForTheLogin)
{
    PlatformSim sim;
    PlatformSession rest;
    renewToken(rest, loginTo(sim), regional);

    rest.accepted.jsonOnlyFromNowOn();
    sendRequest(rest, sim.baseUrl(), { HttpMethod::Get, QStringLiteral("operations"), {}, {} });
    const JournalEntry viewer = lastEntry(sim);
    EXPECT_EQ(viewer.header("Accept"), "application/json");
    EXPECT_EQ(viewer.header("Content-Type"), "application/json") << "a GET carries the client's content type";
    EXPECT_TRUE(viewer.body.isEmpty());

    sendRequest(rest, sim.baseUrl(),
        { HttpMethod::Post, QStringLiteral("titles/add"), {}, testutil::sampleAdditionDocument(1) });
    const JournalEntry addition = lastEntry(sim);
    EXPECT_EQ(addition.status, 200);
    EXPECT_EQ(addition.header("Accept"), "application/json");

    fetchAccessToken(rest, loginTo(sim), regional);
    EXPECT_EQ(lastEntry(sim).header("Accept"), "application/json, text/plain; q=0.9, text/html;q=0.8,");
}

TEST(RestClientWire, SharedClientSendsItsCookiesBackAndTheLoginStartsWithout)
{
    PlatformSim sim;
    PlatformSession rest;
    const PlatformRequest operations { HttpMethod::Get, QStringLiteral("operations"), {}, {} };
    const QString setCookie = sendRequest(rest, sim.baseUrl(), operations).header(QStringLiteral("Set-Cookie"));
    ASSERT_TRUE(setCookie.startsWith(QStringLiteral("platform_session="))) << setCookie.toStdString();
    const QByteArray cookie = setCookie.section(QLatin1Char(';'), 0, 0).toUtf8();
    EXPECT_FALSE(lastEntry(sim).hasHeader("Cookie"));

    sendRequest(rest, sim.baseUrl(), operations);
    EXPECT_EQ(lastEntry(sim).header("Cookie"), cookie);

    fetchAccessToken(rest, loginTo(sim), regional);
    EXPECT_FALSE(lastEntry(sim).hasHeader("Cookie"));

    sendRequest(rest, sim.baseUrl(), operations);
    EXPECT_EQ(lastEntry(sim).header("Cookie"), cookie) << "the login's cookies stay with its own client";
}

TEST(RestClientWire, ContentIsDecodedByTheCharsetTheAnswerNames)
{
    const struct {
        const char *contentType;
        QString expected;
    } cases[] = {
        { "text/plain", QStringLiteral("preço €") },
        { "text/plain; charset=UTF-8", QStringLiteral("preço €") },
        { "text/plain; charset=\\\"utf-8\\\"", QStringLiteral("preço €") },
        // The same bytes (ç = C3 A7, € = E2 82 AC) read as one byte per character.
        { "text/plain; charset=ISO-8859-1", QString::fromUtf16(u"pre\u00C3\u00A7o \u00E2\u0082\u00AC") },
        { "text/plain; charset=windows-1252", QString::fromUtf16(u"pre\u00C3\u00A7o \u00E2\u201A\u00AC") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.contentType);
        const QByteArray faults
            = QByteArray(R"({"rules": [{"resource": "operations", "body": "preço €", "content_type": ")")
            + c.contentType + "\"}]}";
        PlatformSimOptions options;
        options.faults = faults;
        PlatformSim sim(options);
        PlatformSession rest;
        const PlatformAnswer answer
            = sendRequest(rest, sim.baseUrl(), { HttpMethod::Get, QStringLiteral("operations"), {}, {} });
        EXPECT_EQ(answer.content, c.expected);
        EXPECT_EQ(answer.rawContent, QByteArray("pre\xC3\xA7o \xE2\x82\xAC"));
    }
}

TEST(RestClientWire, RequestsThatCannotBeSentAsTheyAreFailBeforeTheWire)
{
    PlatformSim sim;
    PlatformSession rest;
    const struct {
        const char *name;
        PlatformRequest request;
        const char *reason;
    } cases[] = {
        { "a document beside form fields",
            { HttpMethod::Post, QStringLiteral("titles/add"), { { QStringLiteral("a"), QStringLiteral("b") } },
                QStringLiteral("{}") },
            "only one of them" },
        { "a GET with a document", { HttpMethod::Get, QStringLiteral("operations"), {}, QStringLiteral("{}") },
            "cannot carry a document" },
    };
    for (const auto &c : cases)
        EXPECT_TRUE(requestErrorOf([&] {
            sendRequest(rest, sim.baseUrl(), c.request);
        }).contains(QString::fromLatin1(c.reason)))
            << c.name;

    rest.bearerToken.setAccessToken(QStringLiteral("token\r\nX-Injected: yes"));
    EXPECT_TRUE(requestErrorOf([&] {
        sendRequest(rest, sim.baseUrl(), { HttpMethod::Post, QStringLiteral("titles/add"), {}, QStringLiteral("{}") });
    }).contains(QStringLiteral("quebra de linha")));

    EXPECT_TRUE(sim.journal().isEmpty());
}

// A 429 or 503 with Retry-After holds every request of the session back until then, the login's included, capped
// at 30 minutes; nothing reaches the platform meanwhile, and the refusal says until when.
TEST(RestClientWire, RetryAfterOnA429Or503HoldsTheNextRequestsBack)
{
    for (const char *status : { "429", "503" }) {
        SCOPED_TRACE(status);
        const QByteArray faults = QByteArray(R"({"rules": [{"resource": "operations", "nth": 1, "status": )") + status
            + R"(, "retry_after": 2}]})";
        PlatformSim sim(withFaults(faults.constData()));
        PlatformSession rest;
        const PlatformRequest list { HttpMethod::Get, QStringLiteral("operations") };
        const auto send = [&] { return sendRequest(rest, sim.baseUrl(), list); };
        if (QByteArray(status) == "503")
            EXPECT_TRUE(requestErrorOf(send).startsWith(QStringLiteral("HTTP/1.1 503")));
        else
            EXPECT_EQ(send().statusCode, 429);
        const QString held = requestErrorOf(send);
        EXPECT_TRUE(held.contains(QStringLiteral("pediu (Retry-After) que nenhum pedido fosse feito antes de")))
            << held.toStdString();
        EXPECT_TRUE(held.contains(QStringLiteral("daqui a 2 s"))) << held.toStdString();
        // The login's own client keeps the same pace.
        EXPECT_TRUE(requestErrorOf([&] {
            fetchAccessToken(rest, loginTo(sim), regional);
        }).contains(QStringLiteral("Retry-After")));
        EXPECT_EQ(sim.journal().size(), 1);
        QThread::msleep(2100);
        EXPECT_NO_THROW(send());
        EXPECT_EQ(sim.journal().size(), 2);
    }

    // A day asked for is 30 minutes; a date in the past or a word asks for nothing.
    const QDateTime now = QDateTime(QDate(2027, 1, 3), QTime(12, 0), QTimeZone::utc());
    EXPECT_EQ(RequestPace::requestedWait(QStringLiteral("86400"), now), std::chrono::minutes(30));
    EXPECT_EQ(
        RequestPace::requestedWait(QStringLiteral("Sun, 03 Jan 2027 12:05:00 GMT"), now), std::chrono::minutes(5));
    EXPECT_LT(RequestPace::requestedWait(QStringLiteral("soon"), now).count(), 0);
    EXPECT_EQ(RequestPace::requestedWait(QStringLiteral("Sun, 03 Jan 2027 11:00:00 GMT"), now).count(), 0);
}

// A header line larger than the client takes fails the request saying so, not "Out of memory".
TEST(RestClientWire, AHugeHeaderLineIsSaidToBeTooLarge)
{
    PlatformSim sim(withFaults(R"({"rules": [{"resource": "operations", "status": 200, "body": "[]",
        "header_bytes": 3000000}]})"));
    PlatformSession rest;
    const QString message = requestErrorOf([&] {
        sendRequest(rest, sim.baseUrl(), { HttpMethod::Get, QStringLiteral("operations") });
    });
    EXPECT_TRUE(message.contains(QStringLiteral("cabeçalho"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("memory"), Qt::CaseInsensitive)) << message.toStdString();
}

TEST(PlatformAddress, APasswordWrittenInTheAddressIsLeftOutOfWhatPeopleRead)
{
    const struct {
        const char *address;
        const char *shown;
    } cases[] = {
        { "https://agent:s3cret@platform.example/api/v1/", "https://agent:***@platform.example/api/v1/" },
        { "http://agent:p@ss:w@127.0.0.1:8080/a?b=c@d", "http://agent:***@127.0.0.1:8080/a?b=c@d" },
        { "https://agent@platform.example/api/v1/", "https://agent@platform.example/api/v1/" },
        { "platform.example/api/v1/x@y", "platform.example/api/v1/x@y" },
        { "user:pw@platform.example/api", "user:***@platform.example/api" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(PlatformAddress::forPeople(QString::fromUtf8(c.address)), QString::fromUtf8(c.shown)) << c.address;
    for (const char *host : { "localhost", "LOCALHOST", "127.0.0.1", "127.8.9.10", "::1", "::ffff:127.0.0.1" })
        EXPECT_TRUE(PlatformAddress::isLoopbackHost(QString::fromUtf8(host))) << host;
    for (const char *host : { "10.0.0.1", "platform.example", "localhost.example", "::2", "128.0.0.1" })
        EXPECT_FALSE(PlatformAddress::isLoopbackHost(QString::fromUtf8(host))) << host;
}
