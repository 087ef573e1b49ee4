/*
 * Checks, without any server, the parts that shape a request before it is sent and the counter
 * that decides when to log in again. A request keeps its parameters in an ordered list, and the
 * form encoder turns name and value pairs into a Latin-1 percent-encoded body in the order given.
 * The counter is separate from both: it is told of each item and calls back when a new token is
 * due.
 */
#include "api/FormEncoding.h"
#include "api/RestRequest.h"
#include "api/TokenUseCounter.h"

#include <gtest/gtest.h>

using namespace veltrano;

namespace {

QStringList namesOf(const RestRequest &request)
{
    QStringList names;
    for (const RestParameter &p : request.parameters())
        names << p.name;
    return names;
}

} // namespace

TEST(RestRequest, ParametersKeepTheirOrderAndReAddingMovesToTheEnd)
{
    RestRequest request;
    request.addField(QStringLiteral("email"), QStringLiteral("a@b.c"));
    request.addField(QStringLiteral("password"), QStringLiteral("x"));
    request.addBody(QStringLiteral("body"), QStringLiteral("{}"), QStringLiteral("application/json"));
    // Adding "email" again drops the first entry and appends the new one, so the order goes from
    // email, password, body to password, body, email.
    request.addField(QStringLiteral("email"), QStringLiteral("d@e.f"));
    EXPECT_EQ(namesOf(request),
        (QStringList { QStringLiteral("password"), QStringLiteral("body"), QStringLiteral("email") }));
    EXPECT_EQ(request.parameters().last().value, QStringLiteral("d@e.f"));

    request.clearBody();
    EXPECT_EQ(namesOf(request), (QStringList { QStringLiteral("password"), QStringLiteral("email") }));
    request.clearParameters();
    EXPECT_TRUE(request.parameters().isEmpty());
}

TEST(FormEncoding, EachCharacterBecomesOneLatin1ByteOrItsClosestLatin1Form)
{
    // Letters, digits, "-", "." and "_" pass unchanged, while "~" is encoded. "ő" decomposes to
    // "o" and an accent, which is dropped; "Ł" has no decomposition and takes the plain form "L";
    // "Œ" becomes two letters. A replacement "?" is itself encoded as %3F, and a surrogate pair
    // yields one, not two.
    const struct {
        QString text;
        QByteArray encoded;
    } cases[] = {
        { QStringLiteral("AZaz09-._"), "AZaz09-._" },
        { QStringLiteral("São Paulo"), "S%E3o%20Paulo" },
        { QStringLiteral("nome.sobrenome@example.com"), "nome.sobrenome%40example.com" },
        { QStringLiteral("~!*'()+&=/%"), "%7E%21%2A%27%28%29%2B%26%3D%2F%25" },
        { QStringLiteral("çÇÿ\u00A0"), "%E7%C7%FF%A0" },
        { QStringLiteral("\t\r\n"), "%09%0D%0A" },
        { QString(), "" },
        // Above U+00FF: decomposed to a Latin-1 base letter, else a plain form, else "?".
        { QStringLiteral("Győ"), "Gyo" },
        { QStringLiteral("Łódź"), "L%F3dz" },
        { QStringLiteral("Œuvre"), "OEuvre" },
        { QStringLiteral("ﬁm"), "fim" },
        { QStringLiteral("€ 5"), "%3F%205" },
        { QStringLiteral("a😀b"), "a%3Fb" },
        { QString(QChar(0xD800)) + QStringLiteral("x"), "%3Fx" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(encodeFormComponent(c.text), c.encoded) << c.text.toStdString();
}

TEST(FormEncoding, BodyJoinsFieldsInOrderAndKeepsEmptyValues)
{
    EXPECT_EQ(encodeFormBody({ { QStringLiteral("complement"), QString() },
                  { QStringLiteral("city"), QStringLiteral("São Paulo") },
                  { QStringLiteral("cellphone_number"), QString() } }),
        "complement=&city=S%E3o%20Paulo&cellphone_number=");
    EXPECT_EQ(encodeFormBody({}), "");
}

TEST(TokenUseCounter, EachTokenServesNinetyNineItemsAcrossPhases)
{
    // Item 100 triggers the first renewal and is the first item of the new token, which then
    // serves items 100 to 198, so the next renewal falls on 199. Additions and documents share one
    // counter: 60 and 50 make 110 items with one renewal.
    const struct {
        const char *name;
        int items;
        QList<int> renewedBefore; // 1-based items before which a new login happens
    } cases[] = {
        { "fewer than a hundred", 99, {} },
        { "250 additions", 250, { 100, 199 } },
        { "60 additions then 50 documents", 110, { 100 } },
        { "exactly the second renewal", 199, { 100, 199 } },
    };
    for (const auto &c : cases) {
        TokenUseCounter counter;
        QList<int> renewals;
        for (int item = 1; item <= c.items; ++item)
            counter.countItem([&] { renewals << item; });
        QList<int> expected;
        for (int item : c.renewedBefore) {
            if (item <= c.items)
                expected << item;
        }
        EXPECT_EQ(renewals, expected) << c.name;
    }
    TokenUseCounter counter;
    for (int i = 0; i < 99; ++i)
        counter.countItem([] {});
    // The counter stays at 99 after the last item a token may serve. The next call renews and
    // counts its own item, so the value goes to 1 and not to 0.
    EXPECT_EQ(counter.value(), 99);
    counter.countItem([] {});
    EXPECT_EQ(counter.value(), 1);
}
