#include "app/log/SecretScrubber.h"
#include "app/settings/InstallationSettings.h"

#include "util/QtPrinters.h"
#include "util/Utf8Text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <random>

using veltrano::SecretScrubber;

namespace {

using testutil::s;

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

// However long the secrets and however many tokens were seen, every echo of each is taken out, and nothing about
// them reaches a diagnostic: a 2 500-character password, two more long ones, and twenty 403-character tokens.
TEST(SecretScrubber, LongSecretsAndManyTokensAreTakenOutInEveryForm)
{
    std::mt19937 random(20261216);
    const auto randomText = [&](const QString &alphabet, int length) {
        QString text;
        for (int i = 0; i < length; ++i)
            text += alphabet.at(std::uniform_int_distribution<int>(0, int(alphabet.size()) - 1)(random));
        return text;
    };
    const QString passwordCharacters = s("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ë/\"ç-_.");
    const QString tokenCharacters = s("abcdefghijklmnopqrstuvwxyz0123456789-_.");

    static QStringList diagnostics;
    diagnostics.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { diagnostics << message; });

    SecretScrubber scrubber;
    const QStringList secrets { randomText(passwordCharacters, 2500), randomText(passwordCharacters, 1200),
        randomText(passwordCharacters, 700) };
    scrubber.setSecret(s("PassAut"), secrets[0]);
    scrubber.setSecret(s("DbPassword"), secrets[1]);
    scrubber.setSecret(s("FallbackPassword"), secrets[2]);
    QStringList tokens;
    for (int i = 0; i < 20; ++i) {
        tokens << randomText(tokenCharacters, 403);
        const QString seen = scrubber.scrub(s("{\"access_token\": \"") + tokens.last() + s("\"}"));
        EXPECT_FALSE(seen.contains(tokens.last()));
    }

    // Each secret as a peer may echo it, and the record as it must come out.
    const auto forms = [](const QString &secret) {
        const auto jsonOf = [](const QString &key, const QString &value) {
            return QString::fromUtf8(QJsonDocument(QJsonObject { { key, value } }).toJson(QJsonDocument::Compact));
        };
        const QString percent = QString::fromLatin1(QUrl::toPercentEncoding(secret));
        QString percentLower = percent;
        for (qsizetype at = percentLower.indexOf(u'%'); at >= 0; at = percentLower.indexOf(u'%', at + 1))
            percentLower.replace(at + 1, 2, percentLower.mid(at + 1, 2).toLower());
        return QList<std::pair<QString, QString>> {
            { secret, SecretScrubber::mask() },
            { jsonOf(s("v"), secret), jsonOf(s("v"), SecretScrubber::mask()) },
            { jsonOf(s("detail"), jsonOf(s("v"), secret)),
                jsonOf(s("detail"), jsonOf(s("v"), SecretScrubber::mask())) },
            { percent, SecretScrubber::mask() },
            { percentLower, SecretScrubber::mask() },
        };
    };
    const QStringList checked = secrets + tokens;
    for (const QString &secret : checked) {
        for (const auto &[form, expected] : forms(secret)) {
            const QString scrubbed = scrubber.scrub(s("antes ") + form + s(" depois"));
            EXPECT_EQ(scrubbed, s("antes ") + expected + s(" depois"))
                << "a secret of " << secret.size() << " characters, echoed in " << form.size() << " characters";
        }
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(diagnostics.isEmpty()) << diagnostics.join(QLatin1Char('\n')).left(300).toStdString();
}

} // namespace

namespace {

// A text of `length` characters drawn from `alphabet`.
QString randomText(std::mt19937 &random, const QString &alphabet, int length)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text += alphabet.at(std::uniform_int_distribution<int>(0, int(alphabet.size()) - 1)(random));
    return text;
}

QString jsonString(const QString &value)
{
    const QString object
        = QString::fromUtf8(QJsonDocument(QJsonObject { { s("v"), value } }).toJson(QJsonDocument::Compact));
    return object.mid(5, object.size() - 6); // "..." of {"v":"..."}
}

} // namespace

// Every token a login gave is taken out wherever it stands, with no keyword beside it, however many there were;
// a day after it was last received it is let go.
TEST(SecretScrubber, EveryTokenReceivedIsMaskedBareUntilADayAfterItWasLastReceived)
{
    std::mt19937 random(20270103);
    SecretScrubber scrubber;
    const auto start = SecretScrubber::Clock::now();
    QStringList tokens;
    for (int i = 0; i < 300; ++i) {
        tokens << randomText(random, s("0123456789abcdef"), 48);
        scrubber.keepToken(tokens.last(), start + std::chrono::seconds(20 * i));
    }
    for (const QString &token : tokens) {
        EXPECT_EQ(scrubber.scrub(u"Sessao " + token + u" expirada"), s("Sessao *** expirada"));
        EXPECT_EQ(scrubber.scrub(u"{\"m\":\"{\\\"t\\\":\\\"" + token + u"\\\"}\"}"),
            s("{\"m\":\"{\\\"t\\\":\\\"***\\\"}\"}"));
    }
    // The first token was last received more than a day before the next one: it is let go then.
    scrubber.keepToken(tokens.last(), start + std::chrono::hours(25));
    EXPECT_EQ(scrubber.scrub(tokens.first()), tokens.first());
    EXPECT_EQ(scrubber.scrub(tokens.last()), s("***"));
}

// Runs of backslashes, a secret that holds them, and tokens that stand bare: each echo of each secret is taken out
// of a text made of random pieces of every kind, and the text around them is left as it was.
TEST(SecretScrubber, EchoesAmongRunsOfBackslashesAndBareTokensAreTakenOut)
{
    std::mt19937 random(20270104);
    const QString passwordCharacters = s("abcXYZ019 \\\\\"/ë%+");
    for (int round = 0; round < 200; ++round) {
        SecretScrubber scrubber;
        QString password = randomText(random, passwordCharacters, 6 + round % 20);
        if (password.trimmed().isEmpty() || password.contains(u'*'))
            continue;
        if (round % 3 == 0)
            password.insert(int(random() % password.size()), u'\\');
        scrubber.setSecret(s("PassAut"), password);
        const QString token = randomText(random, s("0123456789abcdef"), 40);
        scrubber.keepToken(token);

        // The filler never holds a letter of the secrets, so the only echoes are those put in.
        const auto filler = [&]() -> QString {
            return QString(int(random() % 300), u'\\') + randomText(random, s("qQ- :{}"), int(random() % 5));
        };
        const QString echoes[] = { password, jsonString(password), jsonString(jsonString(password)),
            QString::fromLatin1(QUrl::toPercentEncoding(password)), token, jsonString(jsonString(token)) };
        QString text = filler();
        QString expected = text;
        for (const QString &echo : echoes) {
            // A backslash before an echo would read as an escape of its first character: a blank keeps them apart.
            const QString after = u' ' + filler();
            text += u' ' + echo + after;
            expected += u' ' + SecretScrubber::mask() + after;
        }
        const QString scrubbed = scrubber.scrub(text);
        EXPECT_FALSE(scrubbed.contains(token));
        if (!password.contains(u'\\') && !password.contains(u'%') && !password.contains(u'+')) {
            EXPECT_FALSE(scrubbed.contains(password)) << password.toStdString();
        }
        EXPECT_EQ(scrubbed.count(SecretScrubber::mask()), std::size(echoes)) << password.toStdString();
    }
}

// Records are searched for keyed secrets only when they hold a keyword; the keyword counts in every form the
// search itself takes without regard to case, non-ASCII letters included (KELVIN SIGN for "k", LONG S for "s").
// And a secret's echo is found however its first character is written.
TEST(SecretScrubber, KeywordsInAnyCaseAndSecretsEchoedFromTheirFirstCharacterAreTakenOut)
{
    SecretScrubber scrubber;
    scrubber.setSecret(s("PassAut"), s(" lead-blank"));
    scrubber.setSecret(s("DbPassword"), s("Ab1"));
    scrubber.setSecret(s("MailPassword"), s("\\back"));
    const std::pair<QString, QString> cases[] = {
        { s("{\"to\u212Aen\":\"kelvin-sign-value\"}"), s("{\"to\u212Aen\":\"***\"}") },
        { s("pa\u017Fsword=long-s-value&x=1"), s("pa\u017Fsword=***&x=1") },
        { s("AUTHORIZATION: Basic abc"), s("AUTHORIZATION: ***") },
        { s("bEaReR zz99zz99zz"), s("bEaReR ***") },
        { s("+lead-blank, %20lead-blank"), s("***, ***") },
        { s("Ab1 \\u0041b1 %41b1 %41%62%31"), s("*** *** *** ***") },
        { s("\\back \\\\back"), s("*** ***") },
        { s("no keyword, no secret: Ab2,lead-blank,back"), s("no keyword, no secret: Ab2,lead-blank,back") },
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(scrubber.scrub(text), expected) << text.toStdString();
}
