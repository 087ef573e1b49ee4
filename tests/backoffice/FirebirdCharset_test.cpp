/*
 * Checks how text passes between QString and the bytes of a Firebird character set, and how a
 * set's name leads to its id. The conversions are static calls that take the set as an argument,
 * so no connection is needed. Characters that a set lacks are replaced, whereas an unknown set
 * name throws.
 */
#include "backoffice/FirebirdCharset.h"

#include "backoffice/BackofficeTestSupport.h"
#include "backoffice/DatabaseError.h"

using veltrano::FirebirdCharset;

TEST(FirebirdCharset, Win1252BytesAndText)
{
    // Latin-1 range, the 0x80..0x9F specials, and a byte the code page leaves undefined.
    const QByteArray bytes("S\xE3o Concei\xE7\xE3o \xE9 \x80 \x93x\x94 \x8C\x9F \x81");
    // Byte 0x81 becomes U+0081 and turns back into 0x81, so even an undefined byte survives the
    // round trip.
    const QString text = QStringLiteral("São Conceição é € “x” ŒŸ \u0081");
    EXPECT_EQ(FirebirdCharset::decode(bytes, FirebirdCharset::Win1252), text);
    EXPECT_EQ(FirebirdCharset::encode(text, FirebirdCharset::Win1252), bytes);
}

TEST(FirebirdCharset, CharactersOutsideASetBecomeQuestionMarks)
{
    const QString text = QStringLiteral("ç€\u4E2D😀");
    // The emoji takes two UTF-16 units but must yield a single question mark.
    EXPECT_EQ(FirebirdCharset::encode(text, FirebirdCharset::Win1252), QByteArray("\xE7\x80??"));
    EXPECT_EQ(FirebirdCharset::encode(text, FirebirdCharset::Iso8859_1), QByteArray("\xE7???"));
    EXPECT_EQ(FirebirdCharset::encode(text, FirebirdCharset::Ascii), QByteArray("????"));
    EXPECT_EQ(FirebirdCharset::encode(text, FirebirdCharset::Utf8), text.toUtf8());
}

TEST(FirebirdCharset, NamesAreFirebirdsAndUnknownOnesAreRefused)
{
    EXPECT_EQ(FirebirdCharset::idForName(QStringLiteral("win1252")), 53);
    EXPECT_EQ(FirebirdCharset::idForName(QStringLiteral(" UTF8 ")), 4);
    EXPECT_EQ(FirebirdCharset::idForName(QStringLiteral("ISO8859_1")), 21);
    try {
        FirebirdCharset::idForName(QStringLiteral("KOI8R"));
        FAIL() << "KOI8R was accepted";
    } catch (const veltrano::DatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("KOI8R"))) << e.what();
    }
}
