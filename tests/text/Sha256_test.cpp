#include "text/Sha256.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace veltrano;

// The standard's own examples (FIPS 180-2 appendix B), the empty text, and a length across block boundaries.
TEST(Sha256, KnownVectors)
{
    const struct {
        QByteArray input;
        const char *hex;
    } cases[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { QByteArray(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(sha256(c.input).toHex(), QByteArray(c.hex)) << c.input.left(60).toStdString();
}

// The same bytes as the digests written before (Qt's hash), at every length around the 64-byte block and for a
// document's size.
TEST(Sha256, SameDigestAsBeforeForEveryLengthAroundABlock)
{
    QRandomGenerator random(34);
    QByteArray bytes;
    for (int length = 0; length <= 7200; length += length < 200 ? 1 : 997) {
        bytes.resize(length);
        for (char &byte : bytes)
            byte = char(random.bounded(256));
        EXPECT_EQ(sha256(bytes), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)) << length;
    }
}
