/*
 * Feeds whole JSON answers to the member reader and compares the text it gives for one top-level
 * member. It then checks the reduction of raw characters to ASCII and the escaping of text for
 * JSON strings. The member tables run through one helper, which reads each document under two
 * regional settings; the last test reads back what the escaping wrote.
 */
#include "api/JsonMemberReader.h"
#include "text/JsonText.h"
#include "util/Utf8Text.h"

#include <gtest/gtest.h>

using namespace veltrano;

// GoogleTest finds this overload by argument-dependent lookup in QString's namespace, so it must
// stay outside the unnamed namespace. Failed comparisons then show readable UTF-8 text.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

const RegionalSettings brazilian = RegionalSettings::brazilian();
const RegionalSettings fullStop = RegionalSettings::fullStop();

using testutil::s;

// One document, the member asked for and the text expected under each setting. The two texts
// differ just where a number keeps decimals: 1.5 reads as 1,5 or 1.5.
struct MemberCase {
    const char *json;
    const char *member;
    const char *brazilianText;
    const char *fullStopText;
};

void expectMembers(const std::vector<MemberCase> &cases)
{
    for (const MemberCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.json << " member " << c.member);
        EXPECT_EQ(jsonMemberText(s(c.json), s(c.member), brazilian), s(c.brazilianText));
        EXPECT_EQ(jsonMemberText(s(c.json), s(c.member), fullStop), s(c.fullStopText));
    }
}

} // namespace

// The reader must go on past a match, since a later member of the same name replaces it. Names
// inside nested objects and arrays do not count, even when they come first.
TEST(JsonMemberReader, FindsTopLevelMembersByTrimmedName)
{
    expectMembers({
        { R"({"access_token":"eyJ.abc-123","token_type":"Bearer"})", "access_token", "eyJ.abc-123", "eyJ.abc-123" },
        { R"({ " status " : 401, "messages": ["x"] })", "status", "401", "401" },
        { "{\"\\tstatus\\n\":401}", "status", "401", "401" }, // escaped tab and line feed are trimmed too
        { R"({"status":401,"status":422})", "status", "422", "422" },
        { R"({"status":"ok","status":{"code":1}})", "status", "", "" }, // the last match wins, even when empty
        { R"({"data":{"status":401}})", "status", "", "" },
        { R"({"status":1,"data":{"status":2}})", "status", "1", "1" },
        { R"({"list":[{"status":5},[{"status":6}]],"status":7})", "status", "7", "7" },
        { R"({"Status":401})", "status", "", "" }, // case matters
        { R"({"status":401})", " status", "", "" }, // the argument is not trimmed
        { R"({"other":1})", "status", "", "" },
        { "  {\"a\":\"b\"}  \r\n", "a", "b", "b" },
    });
}

// A match counts for nothing if the text after it breaks the syntax, so no value may be given out
// before the end is read.
TEST(JsonMemberReader, AnythingButAValidObjectGivesEmptyText)
{
    expectMembers({
        { "<html><head><title>502 Bad Gateway</title></head><body>status</body></html>", "status", "", "" },
        { "", "status", "", "" },
        { "   ", "status", "", "" },
        { R"([{"status":401}])", "status", "", "" },
        { R"("status")", "status", "", "" },
        { "401", "status", "", "" },
        { R"({"status":401,)", "status", "", "" }, // cut short after the match
        { R"({"status":401} x)", "status", "", "" }, // trailing text
        { R"({"status":401}{"status":2})", "status", "", "" },
        { "{'status':401}", "status", "", "" },
    });
}

// 15E-7 is 1.5E-6, below 1E-5, and so takes the exponent form. 1234567890123456789 would be
// 1,23456789012346E18 in the general form; being within 64 bits, it keeps its 19 digits.
// -9223372036854775808 is the lowest value still inside that range.
TEST(JsonMemberReader, ValueKindsAndNumberLiterals)
{
    expectMembers({
        { R"({"m":"a\"b\\c\nd\u0041"})", "m", "a\"b\\c\ndA", "a\"b\\c\ndA" },
        { R"({"m":true})", "m", "true", "true" },
        { R"({"m":false})", "m", "false", "false" },
        { R"({"m":null})", "m", "null", "null" },
        { R"({"m":[1,2]})", "m", "", "" },
        { R"({"m":{}})", "m", "", "" },
        { R"({"m":401})", "m", "401", "401" },
        { R"({"m":1.5})", "m", "1,5", "1.5" },
        { R"({"m":12.50})", "m", "12,5", "12.5" },
        { R"({"m":-0.25})", "m", "-0,25", "-0.25" },
        { R"({"m":2.0})", "m", "2", "2" },
        { R"({"m":1e20})", "m", "1E20", "1E20" },
        { R"({"m":15E-7})", "m", "1,5E-6", "1.5E-6" },
        { R"({"m":123456789012})", "m", "123456789012", "123456789012" },
        { R"({"m":-12345678901})", "m", "-12345678901", "-12345678901" },
        // Past 15 digits the two readings differ: long literals keep every digit.
        { R"({"m":1234567890123456789})", "m", "1234567890123456789", "1234567890123456789" },
        { R"({"m":-9223372036854775808})", "m", "-9223372036854775808", "-9223372036854775808" },
        { R"({"m":123456789012.5})", "m", "123456789012,5", "123456789012.5" },
        { R"({"m":10000000000E2})", "m", "1000000000000", "1000000000000" },
        { R"({"m":1234567890E-3})", "m", "1234567,89", "1234567.89" },
        // Beyond the 64-bit range the general number form is the only reading left.
        { R"({"m":12345678901234567890})", "m", "1,23456789012346E19", "1.23456789012346E19" },
        { R"({"m":99999999999999999999})", "m", "1E20", "1E20" },
    });
}

TEST(JsonMemberReader, RawCharactersAreReducedToAsciiButEscapedOnesComeThrough)
{
    expectMembers({
        { R"({"nome":"Jos\u00e9 Concei\u00e7\u00e3o"})", "nome", "José Conceição", "José Conceição" },
        { R"({"nome":"José Conceição"})", "nome", "Jose Conceicao", "Jose Conceicao" },
        { R"({"nome":"á"})", "nome", "a", "a" },
        { R"({"nome":"\u00e1"})", "nome", "á", "á" },
        { R"({"m":"a😀b"})", "m", "a?b", "a?b" },
        { R"({"m":"\ud83d\ude00"})", "m", "😀", "😀" },
        // Typographic quotation marks must not end the string they stand in.
        { R"({"m":"diz “oi” ‘já’","n":1})", "m", "diz 'oi' 'ja'", "diz 'oi' 'ja'" },
        { R"({"raz\u00e3o":"x"})", "razão", "x", "x" },
        { R"({"razão":"x"})", "razao", "x", "x" },
    });
}

TEST(JsonMemberReader, AsciiReductionReplacesEachCharacterByOne)
{
    // One for one means that Æ gives A, not AE, and ½ gives 1. A surrogate pair is one character,
    // so its two UTF-16 units shrink to a single "?".
    const struct {
        const char *text;
        const char *ascii;
    } cases[] = {
        { "ÁÉÍÓÚÂÊÔÃÕÀÜÇÑ", "AEIOUAEOAOAUCN" },
        { "áéíóúâêôãõàüçñ", "aeiouaeoaoaucn" },
        { "– — − ‐", "- - - -" },
        { "\u00A0x\u2003", " x " },
        { "«a» ‹b›", "<a> <b>" },
        { "ß Æ ø Ł œ", "s A o L o" },
        { "€ ™ 中 😀", "? T ? ?" },
        { "²½", "21" },
        { "plain ASCII \"\\ stays", "plain ASCII \"\\ stays" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(reducedToAscii(s(c.text)), s(c.ascii)) << c.text;

    // No replacement may be a quotation mark, a backslash or outside the printable range.
    for (char32_t code = 0x80; code < 0x3000; ++code) {
        if (code >= 0xD800 && code < 0xE000)
            continue;
        const QString reduced = reducedToAscii(QString::fromUcs4(&code, 1));
        ASSERT_EQ(reduced.size(), 1) << "U+" << std::hex << unsigned(code);
        const char16_t c = reduced.at(0).unicode();
        // Replacements enter the text before it is parsed: a quotation mark would end the string,
        // a backslash would start an escape, and JSON allows no raw control character in a string.
        EXPECT_TRUE(c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\') << "U+" << std::hex << unsigned(code);
    }
}

TEST(JsonText, EscapesQuotesBackslashesAndControlCharacters)
{
    const struct {
        QString value;
        QString content;
    } cases[] = {
        { s("Razão \"Social\" ç"), s("Razão \\\"Social\\\" ç") },
        { s("C:\\dir\\"), s("C:\\\\dir\\\\") },
        { s("a\nb\rc\td\be\ff"), s("a\\nb\\rc\\td\\be\\ff") },
        { QString(QChar(0)) + s("\x01\x1f\x7f"), s("\\u0000\\u0001\\u001f\x7f") },
        { s("/ 😀 €"), s("/ 😀 €") },
        { QString(), QString() },
    };
    for (const auto &c : cases)
        EXPECT_EQ(jsonStringContent(c.value), c.content);
}

TEST(JsonText, EscapedTextReadsBackUnchanged)
{
    QString everyAsciiCode;
    for (char16_t code = 0; code < 0x80; ++code)
        everyAsciiCode += QChar(code);
    // The first value starts with control characters, which must survive: member names are
    // trimmed, values are not.
    for (const QString &value : { everyAsciiCode, s("\"\\\"\\\\\""), s("ação \u2028 😀") }) {
        const QString document = s("{\"m\":\"") + jsonStringContent(value) + s("\"}");
        // The reader reduces raw non-ASCII characters; escape them so only the JSON escaping is under test.
        QString escapedNonAscii;
        for (const QChar c : document) {
            if (c.unicode() < 0x80)
                escapedNonAscii += c;
            else
                escapedNonAscii += s("\\u") + QString::number(c.unicode(), 16).rightJustified(4, QLatin1Char('0'));
        }
        EXPECT_EQ(jsonMemberText(escapedNonAscii, s("m"), brazilian), value);
    }
}
