// The stand-in platform: what it accepts, what it refuses and how, and its fault script, seen through the
// platform client over loopback.
#include "api/FormEncoding.h"
#include "api/JsonMemberReader.h"
#include "api/PlatformSession.h"
#include "api/RequestError.h"
#include "api/SessionRequests.h"
#include "util/PlatformSim.h"
#include "util/SampleDocuments.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <gtest/gtest.h>

using namespace veltrano;
using testutil::PlatformSim;
using testutil::PlatformSimOptions;

namespace {

const RegionalSettings regional = RegionalSettings::brazilian();

// The platform's refusal of a merchant whose e-mail and CNPJ it already holds, as the agent compares it.
const QString duplicateMerchantMessage = QString::fromUtf8(
    R"({\"email\":\"O campo E-mail j\\u00e1 existe em nossa base de dados e deve ser \\u00fanico.\",)"
    R"(\"tax_document\":\"O campo CNPJ j\\u00e1 existe em nossa base de dados e deve ser \\u00fanico.\"})");
// Both texts are compared after the reader has decoded the answer once, and escapes are still left
// in them: a backslash before each quotation mark, two before u00e1. The answer therefore carries
// the message as an escaped string, not as a nested object.
const QString emailTakenMessage = QString::fromUtf8(
    R"({\"email\":\"O campo E-mail j\\u00e1 existe em nossa base de dados e deve ser \\u00fanico.\"})");

// Groups of 8, 4, 4, 4 and 12 lower-case hexadecimal digits with four hyphens make 36 characters,
// the length that identifierIn cuts out. The anchors make a cut that is shifted by one character
// fail.
const QRegularExpression identifierPattern(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));

// A running platform and a client session already logged in to it, with which each test but the
// last starts. Every test builds its own, so a merchant registered in one does not count as a
// duplicate in another.
class LoggedIn {
public:
    explicit LoggedIn(const PlatformSimOptions &options = {})
        : sim(options)
    {
        // The login goes through the platform client, and the token it leaves in the session is
        // the one later requests present. It needs the address of the running platform, so sim has
        // to be built before.
        renewToken(rest, { sim.baseUrl(), PlatformSim::defaultEmail(), PlatformSim::defaultPassword() }, regional);
    }

    PlatformAnswer postForm(const QString &resource, const testutil::FormFields &fields)
    {
        return sendRequest(rest, sim.baseUrl(), { HttpMethod::Post, resource, fields, {} });
    }

    PlatformAnswer sendDocument(const QString &resource, HttpMethod method, const QString &document)
    {
        return sendRequest(rest, sim.baseUrl(), { method, resource, {}, document });
    }

    // The body exactly as given, under the given content type.
    PlatformAnswer sendRaw(
        const QString &resource, HttpMethod method, const QString &contentType, const QByteArray &body)
    {
        // Decoded keeping a leading byte-order mark, so that the bytes on the wire are exactly these.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        // The body travels as the document even for forms, so that the client's own form encoding
        // cannot correct a deliberate mistake. It has to be valid UTF-8 to arrive unchanged, as
        // decoding replaces invalid bytes.
        PlatformRequest raw { method, resource, {}, utf8.decode(body) };
        raw.documentType = contentType;
        return sendRequest(rest, sim.baseUrl(), raw);
    }

    // The identifier the agent takes from an accepted addition: 36 characters from 8 after the "U" of "UUID".
    static QString identifierIn(const QString &answer)
    {
        // Counted from the "U", the 8 characters are the four letters, the closing quotation mark,
        // the colon, one blank and the opening quotation mark. Without that blank the cut starts
        // one character late and misses the first character of the identifier.
        const qsizetype at = answer.indexOf(QStringLiteral("UUID"));
        return at < 0 ? QString() : answer.mid(at + 8, 36);
    }

    // Declared before rest, so that it is built first and destroyed last: the session goes away
    // while the platform still stands.
    PlatformSim sim;
    PlatformSession rest;
};

// Works for answers that are a JSON object; other text, such as a list or an HTML page, gives an
// empty string.
QString member(const QString &answer, const char *name)
{
    return jsonMemberText(answer, QString::fromLatin1(name), regional);
}

} // namespace

TEST(PlatformSim, RefusesAKnownMerchantWithTheExactDuplicateMessage)
{
    ASSERT_EQ(duplicateMerchantMessage.size(), 190);
    ASSERT_EQ(duplicateMerchantMessage.count(QLatin1Char('"')), 8);
    ASSERT_EQ(duplicateMerchantMessage.count(QLatin1Char('\\')), 16);

    LoggedIn platform;
    // The first registration must succeed, since the two refusals below rest on the e-mail and the
    // CNPJ it leaves with the platform.
    const QString registered
        = platform
              .postForm(QStringLiteral("merchant"),
                  testutil::sampleMerchantForm(QStringLiteral("12345678000195"), QStringLiteral("loja@example.com")))
              .content;
    EXPECT_EQ(member(registered, "status"), QStringLiteral("200"));

    const PlatformAnswer duplicate = platform.postForm(QStringLiteral("merchant"),
        testutil::sampleMerchantForm(QStringLiteral("12345678000195"), QStringLiteral("loja@example.com")));
    // A 401 comes back as an ordinary answer whose body can be read; it is not raised as a
    // RequestError, as the 503 of the fault script is.
    EXPECT_EQ(duplicate.statusCode, 401);
    EXPECT_EQ(member(duplicate.content, "status"), QStringLiteral("401"));
    EXPECT_EQ(member(duplicate.content, "messages"), duplicateMerchantMessage);

    // A new CNPJ with the known e-mail: the message must name the e-mail alone, so the two fields
    // have to be checked separately.
    const QString emailOnly
        = platform
              .postForm(QStringLiteral("merchant"),
                  testutil::sampleMerchantForm(QStringLiteral("98765432000110"), QStringLiteral("loja@example.com")))
              .content;
    EXPECT_EQ(member(emailOnly, "status"), QStringLiteral("401"));
    EXPECT_EQ(member(emailOnly, "messages"), emailTakenMessage);

    const QString person
        = platform
              .postForm(QStringLiteral("merchant"),
                  testutil::sampleMerchantForm(QStringLiteral("12345678909"), QStringLiteral("ana@example.com")))
              .content;
    EXPECT_EQ(member(person, "status"), QStringLiteral("200")) << person.toStdString();
}

TEST(PlatformSim, AcceptsTheDocumentsAndAnswersAdditionsWithAFreshIdentifier)
{
    LoggedIn platform;
    const QString first
        = platform.sendDocument(QStringLiteral("titles/add"), HttpMethod::Post, testutil::sampleAdditionDocument(3))
              .content;
    const QString second
        = platform.sendDocument(QStringLiteral("titles/add"), HttpMethod::Post, testutil::sampleAdditionDocument(0))
              .content;
    for (const QString &answer : { first, second }) {
        EXPECT_TRUE(answer.contains(QStringLiteral("\"UUID\": \""))) << answer.toStdString();
        EXPECT_TRUE(identifierPattern.match(LoggedIn::identifierIn(answer)).hasMatch()) << answer.toStdString();
    }
    EXPECT_NE(LoggedIn::identifierIn(first), LoggedIn::identifierIn(second));

    const QString update
        = platform
              .sendDocument(QStringLiteral("titles/update"), HttpMethod::Put, testutil::sampleTitleUpdateDocument(2))
              .content;
    EXPECT_TRUE(update.contains(QStringLiteral("UUID"))) << update.toStdString();
    // Needs the identifier of the first addition, so it can only be sent after that one was
    // accepted.
    const PlatformAnswer status = platform.sendDocument(QStringLiteral("operations/set-status"), HttpMethod::Put,
        testutil::sampleStatusDocument(LoggedIn::identifierIn(first), QStringLiteral("D")));
    EXPECT_EQ(status.statusCode, 200) << status.content.toStdString();
    const PlatformAnswer buyer
        = platform.postForm(QStringLiteral("buyer"), testutil::sampleBuyerForm(QStringLiteral("11222333000181")));
    EXPECT_EQ(buyer.content.isEmpty(), false);
    EXPECT_EQ(buyer.statusCode, 200) << buyer.content.toStdString();

    const QString operations = sendRequest(platform.rest, platform.sim.baseUrl(),
        { HttpMethod::Get, QStringLiteral("operations"), {},
            {} }).content;
    // The list is a JSON array, for which jsonMemberText gives empty text, so these checks search
    // the raw answer.
    EXPECT_TRUE(operations.startsWith(QLatin1Char('['))) << operations.toStdString();
    EXPECT_TRUE(operations.contains(LoggedIn::identifierIn(first)));
    EXPECT_TRUE(operations.contains(LoggedIn::identifierIn(second)));
    EXPECT_TRUE(operations.contains(QStringLiteral("accepted")));
}

TEST(PlatformSim, RefusesMalformedRequestsWithTheReason)
{
    // A form that the platform takes, the starting point of the cases about a person. Each case
    // alters a copy, as QByteArray::replace works in place. If a replacement finds nothing, the
    // form goes out unaltered and the case fails on its status instead of passing unnoticed.
    const QByteArray person = encodeFormBody(
        testutil::sampleMerchantForm(QStringLiteral("12345678909"), QStringLiteral("ana@example.com")));
    const QByteArray addition = testutil::sampleAdditionDocument(1).toUtf8();
    const QByteArray form = "application/x-www-form-urlencoded";
    const QByteArray json = "application/json";
    // The status is expected both over HTTP and in the answer's "status" member; the reason is a
    // fragment of "messages". Where a body breaks two rules, the reason settles which one is
    // reported: turning "paid" into "iof" leaves "iof" twice and "paid" missing, and "twice" is
    // expected.
    const struct {
        const char *name;
        const char *resource;
        HttpMethod method;
        QByteArray contentType;
        QByteArray body;
        int status;
        const char *reason;
    } cases[] = {
        { "'+' for a blank", "merchant", HttpMethod::Post, form, QByteArray(person).replace("%20", "+"), 400,
            "unencoded" },
        { "lower-case hexadecimal", "merchant", HttpMethod::Post, form, QByteArray(person).replace("%E3", "%e3"), 400,
            "upper-case" },
        { "fields out of order", "merchant", HttpMethod::Post, form,
            QByteArray(person).replace(
                "tax_document=12345678909&email=ana%40example.com", "email=ana%40example.com&tax_document=12345678909"),
            400, "in this order" },
        { "a person with a company's number", "merchant", HttpMethod::Post, form,
            QByteArray(person).replace("tax_document=12345678909", "tax_document=12345678000195"), 400,
            "names a company" },
        { "buyer number other than 0", "buyer", HttpMethod::Post, form,
            encodeFormBody(testutil::sampleBuyerForm(QStringLiteral("12345678909"))).replace("number=0", "number=1"),
            400, "number must be" },
        { "login fields swapped", "auth/login", HttpMethod::Post, form, "password=x&email=a%40b.c", 400,
            "email and then password" },
        { "form under a charset parameter", "merchant", HttpMethod::Post, form + "; charset=UTF-8", person, 400,
            "Content-Type" },
        { "truncated JSON", "titles/add", HttpMethod::Post, json, addition.left(addition.size() / 2), 400,
            "not valid JSON" },
        { "byte-order mark", "titles/add", HttpMethod::Post, json, "\xEF\xBB\xBF" + addition, 400, "byte-order mark" },
        { "member twice", "titles/add", HttpMethod::Post, json, QByteArray(addition).replace("\"paid\"", "\"iof\""),
            400, "twice" },
        { "member missing", "titles/add", HttpMethod::Post, json,
            QByteArray(addition).replace("     \"paid\":\"14700,00\",\r\n", ""), 400, "must hold the members" },
        { "number instead of string", "titles/add", HttpMethod::Post, json,
            QByteArray(addition).replace("\"iss\":\"3,15\"", "\"iss\":3.15"), 400, "must be a string" },
        { "amount with one decimal", "titles/add", HttpMethod::Post, json,
            QByteArray(addition).replace("\"iss\":\"3,15\"", "\"iss\":\"3,1\""), 400, "amount form" },
        { "JSON under a charset parameter", "titles/add", HttpMethod::Post, json + "; charset=utf-8", addition, 400,
            "Content-Type" },
        { "JSON sent as a form", "titles/add", HttpMethod::Post, form, addition, 400, "Content-Type" },
        { "status other than R or D", "operations/set-status", HttpMethod::Put, json,
            testutil::sampleStatusDocument(QStringLiteral("u"), QStringLiteral("X")).toUtf8(), 400, "status must be" },
        { "update by POST", "titles/update", HttpMethod::Post, json, testutil::sampleTitleUpdateDocument(1).toUtf8(),
            405, "takes PUT" },
        { "unknown resource", "titles/remove", HttpMethod::Post, json, addition, 404, "no resource" },
    };
    // One platform serves all the cases. Each should be refused, so none should leave a merchant
    // behind that a later case would collide with.
    LoggedIn platform;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PlatformAnswer reply
            = platform.sendRaw(QString::fromLatin1(c.resource), c.method, QString::fromLatin1(c.contentType), c.body);
        const QString &answer = reply.content;
        EXPECT_EQ(reply.statusCode, c.status) << answer.toStdString();
        EXPECT_EQ(member(answer, "status"), QString::number(c.status));
        EXPECT_TRUE(member(answer, "messages").contains(QString::fromLatin1(c.reason))) << answer.toStdString();
        // identifierIn searches for this word, so a refusal that held it would yield a false
        // identifier.
        EXPECT_FALSE(answer.contains(QStringLiteral("UUID")));
        EXPECT_EQ(platform.sim.journal().last().status, c.status);
    }
}

TEST(PlatformSim, TakesEveryCharacterTheFormEncodingCarries)
{
    // A back-office text may hold any character from U+0000 to U+00FF, control characters included; the form
    // encoding sends each as one percent byte, and the platform takes them.
    QString name = QStringLiteral("Gr\u00e3o ");
    // The 16-bit counter can pass 0xFF and end the loop; an 8-bit one would wrap to 0 and never
    // finish.
    for (char16_t code = 0; code <= 0xFF; ++code)
        name += QChar(code);
    auto fields = testutil::sampleMerchantForm(QStringLiteral("12345678909"), QStringLiteral("ana@example.com"));
    for (auto &field : fields) {
        if (field.first == QLatin1String("name"))
            field.second = name;
    }
    const QByteArray body = encodeFormBody(fields);
    // Checks the input before the platform is asked: %00%01 shows that the text is not cut at the
    // NUL, %7F%80 that U+0080 goes out as one byte and not as the two of UTF-8.
    ASSERT_TRUE(body.contains("%00%01") && body.contains("%1F") && body.contains("%7F%80") && body.contains("%9F"));

    LoggedIn platform;
    // sendRaw sends the very bytes just checked; they are percent-encoded ASCII, so its UTF-8
    // decoding does not change them.
    const QString answer = platform
                               .sendRaw(QStringLiteral("merchant"), HttpMethod::Post,
                                   QStringLiteral("application/x-www-form-urlencoded"), body)
                               .content;
    EXPECT_EQ(platform.sim.journal().last().status, 200) << answer.toStdString();
}

TEST(PlatformSim, RefusesRequestsWithoutATokenItIssued)
{
    LoggedIn platform;
    const struct {
        const char *name;
        const char *token;
        const char *message;
    } cases[] = {
        { "empty token", "", "Unauthenticated." },
        { "token it never issued", "0123456789abcdef", "Token is invalid." },
    };
    for (const auto &c : cases) {
        // Overwrites the token obtained at login. The document sent below is one the platform
        // takes, which leaves the token as the ground for refusal.
        platform.rest.bearerToken.setAccessToken(QString::fromLatin1(c.token));
        const PlatformAnswer answer = platform.sendDocument(
            QStringLiteral("titles/add"), HttpMethod::Post, testutil::sampleAdditionDocument(1));
        EXPECT_EQ(answer.statusCode, 401) << c.name;
        EXPECT_EQ(member(answer.content, "messages"), QString::fromLatin1(c.message)) << c.name;
    }
}

TEST(PlatformSim, PlaysItsFaultScript)
{
    PlatformSimOptions options;
    // nth counts the requests to that resource, including those answered by a fault; the login
    // goes elsewhere and does not count. The five sends therefore give: accepted, 503, HTML page,
    // malformed identifier, expired token.
    options.faults = R"({"token_expires_after_uses": 2, "rules": [
        {"resource": "titles/add", "nth": 2, "status": 503},
        {"resource": "titles/add", "nth": 3, "html": true},
        {"resource": "titles/add", "nth": 4, "malformed_uuid": true}]})";
    LoggedIn platform(options);
    const QString document = testutil::sampleAdditionDocument(1);
    const auto send = [&] { return platform.sendDocument(QStringLiteral("titles/add"), HttpMethod::Post, document); };

    EXPECT_TRUE(identifierPattern.match(LoggedIn::identifierIn(send().content)).hasMatch());
    try {
        send();
        ADD_FAILURE() << "the second addition should fail";
    } catch (const RequestError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("HTTP/1.1 503 Service Unavailable"));
    }
    // Unlike the 503, an HTML page is handed back as content. With no "UUID" in it, identifierIn
    // gives an empty string.
    const QString page = send().content;
    EXPECT_TRUE(page.startsWith(QStringLiteral("<!DOCTYPE html>"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("UUID")));
    const QString malformed = send().content;
    // There is no blank after the colon here, so the fixed offset of 8 lands one character inside
    // the value and the pattern no longer fits.
    EXPECT_TRUE(malformed.contains(QStringLiteral("\"UUID\":\""))) << malformed.toStdString();
    EXPECT_FALSE(identifierPattern.match(LoggedIn::identifierIn(malformed)).hasMatch());

    // Requests answered by a fault never reach the token check: the token served the first and the fourth.
    const PlatformAnswer expired = send();
    EXPECT_EQ(member(expired.content, "messages"), QStringLiteral("Token has expired."));
    EXPECT_EQ(expired.statusCode, 401);
}

TEST(PlatformSim, RefusesToStartWithABadFaultScript)
{
    // A rule with two effects at once, a rule with an unknown key and a text that is not JSON.
    // Were they ignored, a test could pass without its fault ever being played.
    for (const char *faults : { R"({"rules": [{"resource": "merchant", "drop": true, "status": 500}]})",
             R"({"rules": [{"resource": "merchant", "explode": true}]})", "not json" }) {
        PlatformSimOptions options;
        options.faults = faults;
        EXPECT_THROW(PlatformSim sim(options), std::runtime_error) << faults;
    }
}
