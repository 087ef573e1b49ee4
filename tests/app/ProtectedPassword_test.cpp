/*
 * Checks how a password is stored as text and read back, working on real key files in a temporary
 * folder. Text beginning with "enc1:" is sealed with the key in a file, and other text is taken as
 * a plain password and passed through. Protecting the first non-empty password makes the key file,
 * which later calls and other objects on the same path then use. Failures come as two exceptions,
 * one for a value that can't be revealed and one for a key file that is refused, so the tests
 * match on type as well as on message text.
 */
#include "app/secrets/ProtectedPassword.h"

#include "util/TempDir.h"
#include "util/Utf8Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

using veltrano::ProtectedPassword;

namespace {

using testutil::s;

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type. If
// stat fails, the zeroed struct gives 0, so a caller's comparison fails as well.
mode_t modeOf(const QString &path)
{
    struct stat status { };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

// The message of the RevealError that revealing text raises, or a note that it raised none.
std::string revealErrorOf(const ProtectedPassword &passwords, const QString &text)
{
    // Just RevealError is turned into text; an exception of an unrelated type leaves the helper
    // and fails the test. When nothing is thrown, the returned note lacks the sentence the callers
    // search for, so their check fails and prints it.
    try {
        const QString revealed = passwords.reveal(text);
        return "no error; revealed \"" + revealed.toStdString() + "\"";
    } catch (const ProtectedPassword::RevealError &error) {
        return error.what();
    }
}

} // namespace

TEST(ProtectedPassword, ProtectedFormRevealsTheSamePassword)
{
    testutil::TempDir dir;
    const ProtectedPassword passwords(dir.file(QStringLiteral("secret.key")));
    // The cases cover ASCII, accents with a character that takes two UTF-16 units, a long text,
    // and a password that itself begins with the prefix. That last one must be sealed like the
    // others, not taken for an already protected value.
    const QString cases[] = {
        s("segredo"),
        s("Senha com acentua\u00e7\u00e3o \u20ac \U0001F511"),
        QString(500, u'x'),
        s("enc1:typed by the operator"),
    };
    for (const QString &plain : cases) {
        SCOPED_TRACE(plain.toStdString());
        const QString stored = passwords.protect(plain);
        EXPECT_TRUE(stored.startsWith(QStringLiteral("enc1:")));
        EXPECT_TRUE(ProtectedPassword::isProtected(stored));
        EXPECT_FALSE(stored.contains(plain));
        EXPECT_NE(passwords.protect(plain), stored) << "each protection takes a fresh nonce";
        EXPECT_EQ(passwords.reveal(stored), plain);
        // Another object on the same key file reads it too, as the next start of the program does.
        EXPECT_EQ(ProtectedPassword(passwords.keyFilePath()).reveal(stored), plain);
    }
    // An empty password stays empty and gets no prefix.
    EXPECT_EQ(passwords.protect(QString()), QString());
}

TEST(ProtectedPassword, KeyFileIsMadeOnFirstProtectionForItsOwnerOnly)
{
    testutil::TempDir dir;
    const QString folder = dir.file(QStringLiteral("config/veltrano"));
    const QString keyFile = folder + QStringLiteral("/secret.key");
    const ProtectedPassword passwords(keyFile);

    // These two calls must come before the first real protection: they show that neither plain
    // text nor an empty password creates even the parent folder.
    EXPECT_EQ(passwords.reveal(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_EQ(passwords.protect(QString()), QString());
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("config")))) << "nothing to protect, no key needed";

    // The first non-empty password creates the missing folders and the key together.
    const QString stored = passwords.protect(QStringLiteral("segredo"));
    ASSERT_TRUE(QFileInfo::exists(keyFile));
    EXPECT_EQ(modeOf(keyFile), mode_t(0600));
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    EXPECT_EQ(QFileInfo(keyFile).size(), 32);
    // The bytes are kept for comparison because a key made anew by a later call would leave
    // everything stored before it unreadable.
    const QByteArray key = testutil::readFileBytes(keyFile);

    // Later protections use the same key.
    passwords.protect(QStringLiteral("outra"));
    EXPECT_EQ(testutil::readFileBytes(keyFile), key);
    EXPECT_EQ(passwords.reveal(stored), QStringLiteral("segredo"));
}

TEST(ProtectedPassword, TextWithoutThePrefixIsAPlainPassword)
{
    testutil::TempDir dir;
    const ProtectedPassword passwords(dir.file(QStringLiteral("secret.key")));
    // The prefix counts only at the very start, in lower case and with its colon, so near misses
    // such as "enc1" and " enc1:abc" come back unchanged.
    for (const char *plain : { "", "senha", "ENC1:abc", "enc1", "enc2:abc", " enc1:abc" }) {
        SCOPED_TRACE(plain);
        EXPECT_FALSE(ProtectedPassword::isProtected(s(plain)));
        EXPECT_EQ(passwords.reveal(s(plain)), s(plain));
    }
    EXPECT_FALSE(QFileInfo::exists(passwords.keyFilePath()));
}

TEST(ProtectedPassword, AlteredOrForeignValuesAreRefusedWithAClearMessage)
{
    testutil::TempDir dir;
    const ProtectedPassword passwords(dir.file(QStringLiteral("mine.key")));
    const ProtectedPassword otherUser(dir.file(QStringLiteral("other.key")));
    const ProtectedPassword noKeyYet(dir.file(QStringLiteral("missing.key")));
    const QString plain = QStringLiteral("segredo-da-plataforma");
    const QString stored = passwords.protect(plain);
    // Dropping the five characters of "enc1:" leaves base64, decoded here so that single bytes can
    // be altered and wrapped again by withSealed.
    const QByteArray sealed = QByteArray::fromBase64(stored.sliced(5).toLatin1());

    const auto withSealed = [](const QByteArray &bytes) -> QString {
        return QStringLiteral("enc1:") + QString::fromLatin1(bytes.toBase64());
    };
    QByteArray flippedLastByte = sealed;
    // One flipped bit is enough: the value must be refused, not revealed as a slightly different
    // password.
    flippedLastByte[flippedLastByte.size() - 1] = char(flippedLastByte.back() ^ 0x01);
    QByteArray flippedNonce = sealed;
    flippedNonce[0] = char(flippedNonce[0] ^ 0x80);
    // Without this call otherUser would have no key file, and its case would merely repeat the one
    // of noKeyYet.
    otherUser.protect(QStringLiteral("makes the other key"));

    struct Case {
        const char *what;
        // A reference, so the objects declared above must outlive the table.
        const ProtectedPassword &reader;
        QString text;
    };
    const Case cases[] = {
        { "a changed byte of the sealed password", passwords, withSealed(flippedLastByte) },
        { "a changed byte of the nonce", passwords, withSealed(flippedNonce) },
        { "a cut value", passwords, withSealed(sealed.left(sealed.size() - 1)) },
        { "too short to hold a nonce", passwords, withSealed(sealed.left(30)) },
        { "nothing after the prefix", passwords, QStringLiteral("enc1:") },
        { "not base64", passwords, QStringLiteral("enc1:*not base64*") },
        { "another user's key", otherUser, stored },
        { "no key file", noKeyYet, stored },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = revealErrorOf(c.reader, c.text);
        // Whatever the cause, the message tells the operator to type the password again and save
        // it.
        EXPECT_NE(message.find("Digite a senha de novo e salve-a."), std::string::npos) << message;
        // The message must not give away the password it failed to reveal.
        EXPECT_EQ(message.find(plain.toStdString()), std::string::npos) << message;
    }
    EXPECT_NE(revealErrorOf(otherUser, stored).find(otherUser.keyFilePath().toStdString()), std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(noKeyYet.keyFilePath())) << "revealing never makes a key";
}

TEST(ProtectedPassword, KeyFileThatMustNotBeUsedIsRefused)
{
    testutil::TempDir dir;
    const ProtectedPassword passwords(dir.file(QStringLiteral("secret.key")));
    const QString stored = passwords.protect(QStringLiteral("segredo"));
    const QByteArray keyFilePath = QFile::encodeName(passwords.keyFilePath());

    // Each spoil acts on the same key file and nothing is restored in between, so the order of the
    // cases matters. The short key is set back to mode 0600, or the permission refusal of the case
    // before would hide the one about its length. The file is removed before the folder is made,
    // since mkdir fails on a name already taken.
    struct Case {
        const char *what;
        std::function<void()> spoil;
        const char *messagePart;
    };
    const Case cases[] = {
        { "readable by others", [&] { ::chmod(keyFilePath.constData(), 0644); }, "pode ser lido por outros usuários" },
        { "too short",
            [&] {
                testutil::writeFileBytes(passwords.keyFilePath(), QByteArray(31, 'k'));
                ::chmod(keyFilePath.constData(), 0600);
            },
            "não contém uma chave" },
        { "a folder",
            [&] {
                QFile::remove(passwords.keyFilePath());
                QDir().mkdir(passwords.keyFilePath());
            },
            "não é um arquivo comum" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        // Protecting must refuse a bad key file just as revealing does, rather than replace it.
        // The new password is non-empty because an empty one needs no key.
        for (const auto &use : { std::function<void()>([&] { passwords.reveal(stored); }),
                 std::function<void()>([&] { passwords.protect(QStringLiteral("nova")); }) }) {
            try {
                use();
                ADD_FAILURE() << "no error";
            } catch (const ProtectedPassword::KeyFileError &error) {
                EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos) << error.what();
            }
        }
    }
}

TEST(ProtectedPassword, KeyFileLocation)
{
    struct Case {
        std::vector<std::pair<const char *, const char *>> variables;
        const char *expected;
    };
    // The program's own variable wins over XDG_CONFIG_HOME, which wins over HOME. A variable set
    // to an empty string counts as not set, so the third case falls through to .config under HOME.
    const Case cases[] = {
        { { { "VELTRANO_KEY_FILE", "/srv/keys/agent.key" }, { "XDG_CONFIG_HOME", "/x" }, { "HOME", "/home/op" } },
            "/srv/keys/agent.key" },
        { { { "XDG_CONFIG_HOME", "/x/config" }, { "HOME", "/home/op" } }, "/x/config/veltrano/secret.key" },
        { { { "VELTRANO_KEY_FILE", "" }, { "XDG_CONFIG_HOME", "" }, { "HOME", "/home/op" } },
            "/home/op/.config/veltrano/secret.key" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        // It starts out empty, so the variables of the machine running the test have no influence.
        QProcessEnvironment environment;
        for (const auto &[name, value] : c.variables)
            environment.insert(s(name), s(value));
        EXPECT_EQ(ProtectedPassword::defaultKeyFilePath(environment), s(c.expected));
    }
}
