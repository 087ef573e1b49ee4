/*
 * Checks that text is cleared of secrets, each replaced by ***. A scrubber masks in two ways: it
 * looks for the secrets it was given by name, in the encodings a peer may echo, and it recognises
 * tokens and authorization data by the text around them. It also remembers long enough tokens it
 * has seen, so the order of scrub calls on one object matters. A table covers single texts, and
 * separate tests cover remembering, replacing and overlapping secrets.
 */
#include "app/InstallationSettings.h"
#include "app/SecretScrubber.h"

#include "util/QtPrinters.h"

#include <gtest/gtest.h>

using veltrano::SecretScrubber;

namespace {

QString s(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

struct ScrubCase {
    // Also becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    const char *text;
    const char *expected;
};

// Names the case in failure messages.
void PrintTo(const ScrubCase &c, std::ostream *out)
{
    *out << c.name;
}

// The scrubber knows the platform password "s3cret pass" and the database password "Db/Pa\"ss".
class Scrubbing : public ::testing::TestWithParam<ScrubCase> { };

// The later rows set the limits of recognition. A header is masked up to its line end, or up to
// the closing quote inside JSON. With {"token":"1"} 1 + 1 the value goes but the digits after it
// stay. token_type, mytoken and tokens are not token fields, so their values remain.
const ScrubCase scrubCases[] = {
    { "PasswordAsItIs", "login refused for s3cret pass!", "login refused for ***!" },
    { "PasswordFormEncoded", "email=a%40b.c&password=s3cret%20pass", "email=a%40b.c&password=***" },
    { "PasswordFormEncodedInOtherText", "body: s3cret%20pass", "body: ***" },
    { "DatabasePasswordJsonEscaped", R"({"detail":"Db/Pa\"ss"})", R"({"detail":"***"})" },
    { "DatabasePasswordWithEscapedSlash", R"(x Db\/Pa\"ss y)", "x *** y" },
    { "AccessTokenMember", R"({"access_token": "eyJhbGciOi.abc-def", "token_type":"bearer"})",
        R"({"access_token": "***", "token_type":"bearer"})" },
    { "TokenMemberWithEscapedQuote", R"({"token":"ab\"cdefgh","x":1})", R"({"token":"***","x":1})" },
    { "MemberNamesWithoutRegardToCase", R"({"Access_Token":"0123456789"})", R"({"Access_Token":"***"})" },
    { "TokenInAFormOrQuery", "GET /x?token=abcdef0123&page=2", "GET /x?token=***&page=2" },
    { "BearerToken", "sent with Bearer abc.DEF-123_x/y+z= and refused", "sent with Bearer *** and refused" },
    { "AuthorizationHeaderLine", "Authorization: Basic dXNlcjpwdw==\r\nHost: x", "Authorization: ***\r\nHost: x" },
    { "AuthorizationHeaderInsideJsonText", R"({"error":"Authorization: Bearer zz99zz99zz refused"})",
        R"({"error":"Authorization: ***"})" },
    { "AuthorizationMember", R"({"Authorization":"Bearer qq"})", R"({"Authorization":"***"})" },
    { "ShortTokenValueIsMaskedWhereItStands", R"({"token":"1"} 1 + 1)", R"({"token":"***"} 1 + 1)" },
    { "OrdinaryTextUntouched", "Total de Aditivos Novos: 3\r token_type=bearer",
        "Total de Aditivos Novos: 3\r token_type=bearer" },
    { "WordsThatMerelyHoldTokenAreNoFields", "mytoken=abc tokens=2", "mytoken=abc tokens=2" },
};

TEST_P(Scrubbing, TakesOutEverySecretItKnowsOrSees)
{
    // A new scrubber for each row, since one that had learnt a token from an earlier row could
    // mask text for the wrong reason.
    SecretScrubber scrubber;
    scrubber.setSecret(s("PassAut"), s("s3cret pass"));
    scrubber.setSecret(s("DbPassword"), s(R"(Db/Pa"ss)"));
    EXPECT_EQ(scrubber.scrub(s(GetParam().text)), s(GetParam().expected));
}

// Without this function the rows would be numbered in the test names; with it a failing row can be
// found and run by name.
INSTANTIATE_TEST_SUITE_P(Table, Scrubbing, ::testing::ValuesIn(scrubCases),
    [](const ::testing::TestParamInfo<ScrubCase> &info) { return std::string(info.param.name); });

TEST(SecretScrubber, ATokenSeenOnceIsTakenOutOfLaterTextWhereItStandsAlone)
{
    SecretScrubber scrubber;
    const QString token = s("tok-5f2c9a0e7b");
    // The field's name gives the token away here, and this call is what teaches it to the
    // scrubber.
    EXPECT_EQ(scrubber.scrub(s(R"({"access_token":"tok-5f2c9a0e7b"})")), s(R"({"access_token":"***"})"));
    // Nothing in this text marks the value as a token, as there is neither an equals sign nor a
    // quoted name, so it is masked from memory alone.
    EXPECT_EQ(scrubber.scrub(u"token " + token + u" expired"), s("token *** expired"));
    // A value too short to be a token is not learnt: numbers in later records stay.
    scrubber.scrub(s(R"({"token":"42"})"));
    EXPECT_EQ(scrubber.scrub(s("Titulos   : 42")), s("Titulos   : 42"));
}

TEST(SecretScrubber, InstallationSecretsAreKnownByNameAndCanBeReplaced)
{
    veltrano::InstallationSettings installation;
    installation.dbPassword = s("masterkey");
    installation.fallbackPassword = s("fallback-pw");
    installation.defaultPassword = s("default-pw");
    SecretScrubber scrubber;
    // Takes over the three passwords in one call; PassAut is not among them and is set separately.
    scrubber.setInstallationSecrets(installation);
    scrubber.setSecret(s("PassAut"), s("first"));
    EXPECT_EQ(scrubber.scrub(s("masterkey fallback-pw default-pw first")), s("*** *** *** ***"));

    // The operator typed another password: the new one is kept out, the old text is ordinary again.
    scrubber.setSecret(s("PassAut"), s("second"));
    EXPECT_EQ(scrubber.scrub(s("first second")), s("first ***"));
    // An empty or blank secret would mask nothing useful and everything else.
    scrubber.setSecret(s("PassAut"), s("  "));
    EXPECT_EQ(scrubber.scrub(s("a b")), s("a b"));
}

// A peer may echo the password in another encoding than the one it was sent in; every one is taken out.
TEST(SecretScrubber, ThePasswordEchoedInAnyEncodingIsTakenOut)
{
    SecretScrubber scrubber;
    scrubber.setSecret(s("PassAut"), s(R"(Zoë/pa"ss w)"));
    const std::pair<const char *, const char *> echoes[] = {
        { R"(JSON \u lower case and \/: Zo\u00eb\/pa\"ss w.)", "JSON \\u lower case and \\/: ***." },
        { R"(JSON \u upper case: Zo\u00EB/pa\"ss w.)", "JSON \\u upper case: ***." },
        { R"(every character escaped: \u005a\u006F\u00eb\u002f\u0070\u0061\u0022\u0073\u0073\u0020\u0077.)",
            "every character escaped: ***." },
        { "UTF-8 percent, upper case: Zo%C3%AB%2Fpa%22ss%20w.", "UTF-8 percent, upper case: ***." },
        { "UTF-8 percent, lower case, + for the blank: Zo%c3%ab%2fpa%22ss+w.",
            "UTF-8 percent, lower case, + for the blank: ***." },
        { "Latin-1 percent, lower case: Zo%eb/pa%22ss%20w.", "Latin-1 percent, lower case: ***." },
        { R"({"detail":"{\"login\":\"Zo\\u00eb\\/pa\\\"ss w\"}"})", R"({"detail":"{\"login\":\"***\"}"})" },
    };
    for (const auto &[echo, expected] : echoes)
        EXPECT_EQ(scrubber.scrub(s(echo)), s(expected)) << echo;
    // The same letters in another order, or another word, stay.
    EXPECT_EQ(scrubber.scrub(s("Zoe/pass w, zoë/pa")), s("Zoe/pass w, zoë/pa"));
}

TEST(SecretScrubber, ASecretHoldingAnotherIsTakenOutWhole)
{
    SecretScrubber scrubber;
    // The shorter secret is set first on purpose. Replacing in that order would turn "abcdef" into
    // "***def" and give away the tail, so the longer one has to be matched first.
    scrubber.setSecret(s("DefaultPassword"), s("abc"));
    scrubber.setSecret(s("PassAut"), s("abcdef"));
    EXPECT_EQ(scrubber.scrub(s("abcdef abc")), s("*** ***"));
}

} // namespace
