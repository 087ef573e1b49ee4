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

TEST(FirebirdCharset, ACharValueComesWithoutTheEnginesPadding)
{
    struct Case {
        const char *what;
        QByteArray bytes; // as the engine sends a CHAR(n) column
        int id;
        QString value;
    };
    const Case cases[] = {
        // CHAR(18) in WIN1252: 18 bytes, a CPF of 14 and 4 blanks.
        { "win1252 cpf", QByteArray("123.456.789-09    "), FirebirdCharset::Win1252, QStringLiteral("123.456.789-09") },
        { "win1252 accents", QByteArray("Jo\xE3o \x80  "), FirebirdCharset::Win1252, QStringLiteral("João €") },
        { "win1252 empty", QByteArray(18, ' '), FirebirdCharset::Win1252, QString() },
        // Blanks inside and before the value are the value's.
        { "inner blanks", QByteArray("  a  b  "), FirebirdCharset::Iso8859_1, QStringLiteral("  a  b") },
        // CHAR(4) in UTF8: 16 bytes, "ção!" takes 6 of them.
        { "utf8 multi-byte", QByteArray("\xC3\xA7\xC3\xA3o!          "), FirebirdCharset::Utf8,
            QStringLiteral("ção!") },
        { "utf8 outside the BMP", QByteArray("\xF0\x9F\x98\x80x  ") + QByteArray(3, ' '), FirebirdCharset::Utf8,
            QStringLiteral("😀x") },
        { "utf8 empty", QByteArray(72, ' '), FirebirdCharset::Utf8, QString() },
        // CHAR(18) of set NONE read as the installation's UTF8: 18 bytes, one per character.
        { "none as utf8", QByteArray("123.456.789-09    "), FirebirdCharset::Utf8, QStringLiteral("123.456.789-09") },
        { "none as utf8, full", QByteArray("12.345.678/0001-95"), FirebirdCharset::Utf8,
            QStringLiteral("12.345.678/0001-95") },
        // OCTETS are bytes: nothing is taken away.
        { "octets", QByteArray("ab\0\0", 4), FirebirdCharset::Octets, QString::fromLatin1("ab\0\0", 4) },
        { "octets blank", QByteArray("ab  "), FirebirdCharset::Octets, QStringLiteral("ab  ") },
    };
    for (const Case &c : cases)
        EXPECT_EQ(FirebirdCharset::decodeFixedLength(c.bytes.constData(), c.bytes.size(), c.id), c.value) << c.what;
}
