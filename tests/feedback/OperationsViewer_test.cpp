// The operations viewer: the GET on the wire, the answer in the JSON view, the accepted type that stays for the
// rest of the run, and a failed request ending the job.

#include "feedback/OperationsViewer.h"

#include "api/RequestError.h"
#include "api/SessionRequests.h"
#include "feedback/FeedbackTestSupport.h"
#include "util/SampleDocuments.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace feedbacktest;
using namespace veltrano;

namespace {

// Sends a sample addition through the shared session and gives the identifier the platform answered.
QString sendSampleAddition(testutil::JobFixture &f)
{
    // The call goes through the fixture's shared request object, so a header that another job left
    // on it shows up on this POST too.
    const PlatformAnswer sent = sendRequest(
        *f.rest, f.host.login.baseUrl, { HttpMethod::Post, u"titles/add"_s, {}, testutil::sampleAdditionDocument(2) });
    const auto answer = nlohmann::json::parse(sent.content.toStdString());
    return QString::fromStdString(answer.at("UUID").get<std::string>());
}

} // namespace

TEST(OperationsViewer, ShowsThePlatformsOperationsAndAsksForJsonFromThenOn)
{
    testutil::JobFixture f;
    ensureToken(*f.rest, f.host.login, f.env.regional);
    const QString uuid = sendSampleAddition(f);

    showPlatformOperations(*f.ctx);

    const auto gets = requestsTo(*f.sim, u"operations"_s);
    ASSERT_EQ(gets.size(), 1);
    EXPECT_EQ(gets[0].method, u"GET"_s);
    EXPECT_EQ(gets[0].path, u"/api/v1/operations"_s) << "no parameters";
    EXPECT_EQ(gets[0].header("Accept"), "application/json");
    EXPECT_EQ(gets[0].header("Content-Type"), "application/json");
    EXPECT_TRUE(gets[0].body.isEmpty());
    EXPECT_EQ(gets[0].header("Authorization"), "Bearer " + f.rest->bearerToken.accessToken().toUtf8());
    EXPECT_EQ(requestsTo(*f.sim, u"auth/login"_s).size(), 1) << "the held token is reused";

    EXPECT_EQ(f.host.jsonView, gets[0].answer) << "the answer as the platform sent it";
    const auto shown = parseStrictly(f.host.jsonView.toUtf8());
    ASSERT_TRUE(shown.is_array());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]["uuid"], uuid.toStdString());

    sendSampleAddition(f);
    const auto additions = requestsTo(*f.sim, u"titles/add"_s);
    ASSERT_EQ(additions.size(), 2);
    EXPECT_EQ(additions[0].header("Accept"), AcceptedTypes::usualList().toUtf8());
    EXPECT_EQ(additions[1].header("Accept"), "application/json") << "the viewer's accepted type stays";
    EXPECT_EQ(additions[1].header("Content-Type"), "application/json");
}

TEST(OperationsViewer, LogsInWhenNoTokenIsHeld)
{
    // Unlike the test above, nothing logs in here, so the job has to fetch the token before its
    // GET.
    testutil::JobFixture f;

    showPlatformOperations(*f.ctx);

    QStringList order;
    // Section 3 drops the prefix: "/api/v1/operations" splits into "", "api", "v1" and
    // "operations". With no end given it runs to the end of the path, so "auth/login" keeps its
    // slash.
    for (const auto &entry : f.sim->journal())
        order << entry.path.section(u'/', 3);
    EXPECT_EQ(order, QStringList({ u"auth/login"_s, u"operations"_s }));
    // No addition was sent, so the platform lists nothing and the view gets the empty array as it
    // came.
    EXPECT_EQ(f.host.jsonView, u"[]"_s);
}

TEST(OperationsViewer, FailedRequestEndsTheJobAndLeavesTheViewAsItWas)
{
    testutil::JobFixtureOptions options;
    // The fault names only "operations", so the login still succeeds and the 502 hits the viewer's
    // own GET.
    options.platform.faults = R"({"rules": [{"resource": "operations", "status": 502}]})";
    testutil::JobFixture f(options);
    f.host.jsonView = u"the previous document"_s;

    try {
        showPlatformOperations(*f.ctx);
        // Reached only when nothing was thrown; without it a job that swallowed the failure would
        // pass the message check unnoticed.
        ADD_FAILURE() << "the job did not fail";
    } catch (const RequestError &failure) {
        EXPECT_EQ(failure.message(), u"HTTP/1.1 502 Bad Gateway"_s);
    }
    EXPECT_EQ(f.host.jsonView, u"the previous document"_s);
}

// The list of every operation so far only grows: it is read whole well past the cap of the platform's other
// answers, and beyond its own cap the job fails saying so, the view left as it was. The cap stays the list's:
// the next request on the same connection has the usual one again.
TEST(OperationsViewer, AListPastTheUsualAnswerCapIsReadAndOnePastItsOwnCapFailsSayingSo)
{
    const auto listOf = [](qint64 bytes) -> QByteArray {
        return QByteArray(R"([{"id": 1, "uuid": "3f0c", "pad": ")") + QByteArray(bytes, 'x') + QByteArray(R"("}])");
    };
    const auto answering = [](const QByteArray &resource, const QByteArray &body) -> QByteArray {
        return QByteArray(R"({"resource": ")") + resource + R"(", "status": 200, "body": ")"
            + QByteArray(body).replace('"', "\\\"") + R"("})";
    };
    const QByteArray sixMiB = listOf(6 * 1024 * 1024);
    {
        testutil::JobFixtureOptions options;
        options.platform.faults = QByteArray("{\"rules\": [") + answering("operations", sixMiB) + ", "
            + answering("titles/add", listOf(5 * 1024 * 1024)) + "]}";
        testutil::JobFixture f(options);

        showPlatformOperations(*f.ctx);
        EXPECT_EQ(f.host.jsonView.toUtf8(), sixMiB);

        try {
            sendSampleAddition(f);
            ADD_FAILURE() << "a 5 MiB answer to titles/add was taken";
        } catch (const RequestError &failure) {
            EXPECT_TRUE(failure.message().contains(u"passa de 4 MiB"_s)) << failure.message().toStdString();
        }
    }
    {
        testutil::JobFixtureOptions options;
        options.platform.faults
            = QByteArray("{\"rules\": [") + answering("operations", listOf(operationsAnswerBytes + 1)) + "]}";
        testutil::JobFixture f(options);
        f.host.jsonView = u"the previous document"_s;
        try {
            showPlatformOperations(*f.ctx);
            ADD_FAILURE() << "the job did not fail";
        } catch (const RequestError &failure) {
            EXPECT_TRUE(failure.message().contains(u"/operations passa de 64 MiB"_s))
                << failure.message().toStdString();
        }
        EXPECT_EQ(f.host.jsonView, u"the previous document"_s);
    }
}
