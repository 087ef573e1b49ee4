/*
 * Checks the percent-encoding of single form components and of whole bodies against fixed byte
 * strings, compared exactly: a blank must be %20 and hexadecimal digits upper-case.
 */
#include "api/FormEncoding.h"

#include <gtest/gtest.h>

using namespace veltrano;

TEST(FormEncoding, EachCharacterBecomesOneLatin1ByteOrItsClosestLatin1Form)
{
    // Characters up to U+00FF are sent as they are, not decomposed: in "Łódź" the ó stays the byte
    // F3, while ź, above the range, loses its accent. A surrogate pair gives one %3F, and so does
    // a surrogate without its partner.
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
    // A body without fields is empty, with no stray "=" or "&".
    EXPECT_EQ(encodeFormBody({}), "");
}
