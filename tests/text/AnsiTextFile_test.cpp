/*
 * Checks how lines of text become a Windows-1252 file on disk, and what is left there when the
 * write fails. Byte tables pin down the encoding, and the other tests work in a temporary folder,
 * comparing the file's bytes and, in several of them, the folder's listing. Those listings include
 * hidden files, so a leftover temporary file shows up. Failures are provoked by file modes, a
 * file-size limit or a missing folder; each must arrive as a FileWriteError, and a file that was
 * already there must keep its content.
 */
#include "text/AnsiTextFile.h"

#include "util/FileLimits.h"
#include "util/QtPrinters.h"
#include "util/TempDir.h"
#include "util/Utf8Text.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

using namespace veltrano;
using testutil::UnprivilegedFileAccess;

namespace {

using testutil::s;

// What writing "new" over the file as an ordinary user throws; empty when the write is done.
std::string messageWritingAsUser(const QString &path)
{
    // Root ignores file modes, so the write has to run without that privilege for a read-only file
    // or folder to matter. The guard lives until the function returns, which covers the whole
    // write.
    const UnprivilegedFileAccess asUser;
    try {
        writeAnsiTextFile(path, { s("new") });
    } catch (const FileWriteError &e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(AnsiTextFile, Windows1252Bytes)
{
    // Characters from U+00A0 to U+00FF keep their own number as the byte: ç is U+00E7 and byte E7.
    // The euro sign does not, being U+20AC and byte 80, and U+0100 and 中 have no place in the code
    // page, so each becomes '?'.
    const struct {
        QString text;
        QByteArray bytes;
    } cases[] = {
        { s("Plain ASCII ~\x7f"), QByteArray("Plain ASCII ~\x7f") },
        { s("ação Çÿ"), QByteArray("a\xE7\xE3o \xC7\xFF") },
        { s("\u00A0¤"), QByteArray("\xA0\xA4") },
        { s("€"), QByteArray("\x80") },
        { s("\u0100 中"), QByteArray("? ?") },
        { s("a😀b"), QByteArray("a?b") }, // one character, one '?'
        { QString(QChar(0xD800)) + s("x"), QByteArray("?x") }, // a lone surrogate
        // The five bytes the code page leaves unused, as their control characters, both ways.
        { s("\u0081\u008D\u008F\u0090\u009D"), QByteArray("\x81\x8D\x8F\x90\x9D") },
        { QString(), QByteArray() },
    };
    for (const auto &c : cases)
        EXPECT_EQ(toWindows1252(c.text), c.bytes) << c.text.toStdString();

    // Bytes 0x80 to 0x9F in order, leaving out 0x81, 0x8D, 0x8F, 0x90 and 0x9D.
    const QString high = s("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ");
    // 27 of the 32 byte values remain, as many as the characters in the string above, so one
    // character mapped to the wrong byte breaks the comparison.
    QByteArray expected;
    for (int byte = 0x80; byte <= 0x9F; ++byte) {
        if (byte != 0x81 && byte != 0x8D && byte != 0x8F && byte != 0x90 && byte != 0x9D)
            expected += char(byte);
    }
    EXPECT_EQ(toWindows1252(high), expected);
}

TEST(AnsiTextFile, WritesLinesWithCrLfAndNoByteOrderMark)
{
    testutil::TempDir dir;
    const QString path = dir.file(QStringLiteral("Aditivo-12-2024-03-05 0907.adt"));
    writeAnsiTextFile(path, { s("Título 1 ; 05/03/2024 ; 1.200,50"), QString(), s("€ Ā") });
    // The í takes one byte, ED, where UTF-8 would need two. The empty string still yields its own
    // CR LF, and the last line ends in one as well.
    EXPECT_EQ(testutil::readFileBytes(path), QByteArray("T\xEDtulo 1 ; 05/03/2024 ; 1.200,50\r\n\r\n\x80 ?\r\n"));

    // Only the file itself is left in the folder: the temporary file was renamed over it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QFileInfo(path).fileName() });
    // Readable by others like any file the program writes.
    EXPECT_TRUE(QFile::permissions(path) & QFileDevice::ReadOther);

    // No lines means a file of zero bytes, without even one line end, and the earlier content
    // goes.
    writeAnsiTextFile(path, {});
    EXPECT_EQ(testutil::readFileBytes(path), QByteArray());
}

TEST(AnsiTextFile, ReplacesALongerExistingFile)
{
    testutil::TempDir dir;
    const QString path = dir.file(QStringLiteral("Json-7.txt"));
    // The old file has 500 bytes and the new one 6, so old bytes left behind the new text would
    // show in the comparison.
    testutil::writeFileBytes(path, QByteArray(500, 'x'));
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    writeAnsiTextFile(path, { s("{"), s("}") });
    EXPECT_EQ(testutil::readFileBytes(path), QByteArray("{\r\n}\r\n"));
    EXPECT_EQ(QFile::permissions(path),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser)
        << "the replaced file's permissions are kept";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("Json-7.txt") })
        << "no temporary file is left behind";
}

TEST(AnsiTextFile, FailureNamesThePathAndLeavesExistingFileWhole)
{
    testutil::TempDir dir;
    const QString folder = dir.file(QStringLiteral("somente-leitura"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Json-Operacao-3.txt");
    testutil::writeFileBytes(path, QByteArray("old\r\n"));
    // The temporary folder is private to its owner; the unprivileged check must still reach inside it.
    ASSERT_TRUE(QFile::setPermissions(dir.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
            | QFileDevice::ExeOther));
    // Creating, renaming and deleting entries needs write permission on the folder. Without it
    // neither a temporary file nor a rename can succeed, while the execute bit still lets the path
    // be reached.
    ASSERT_TRUE(QFile::setPermissions(
        folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther));

    const std::string message = messageWritingAsUser(path);
    // Write permission comes back before the assertions, because a failed ASSERT leaves the test
    // at once and an ordinary user could then not delete the folder's content.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    ASSERT_FALSE(message.empty()) << "writing into a read-only folder did not fail";
    EXPECT_NE(message.find(path.toStdString()), std::string::npos) << message;
    EXPECT_NE(message.find("ermission denied"), std::string::npos) << message;
    EXPECT_EQ(testutil::readFileBytes(path), QByteArray("old\r\n"));
    EXPECT_EQ(
        QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("Json-Operacao-3.txt") });
}

TEST(AnsiTextFile, AWriteCutShortLeavesTheOldFileWholeAndSaysWhy)
{
    // A full disk and a file-size limit fail the same write; the limit needs neither root nor a small disk.
    testutil::TempDir dir;
    const QString replaced = dir.file(QStringLiteral("last-cycle.ini"));
    const QString archive = dir.file(QStringLiteral("Aditivo-7-2024-06-01 1015.adt"));
    const QByteArray old = "[UltimoCiclo]\r\nResultado=concluido\r\n";
    testutil::writeFileBytes(replaced, old);
    // 400 lines of 27 characters plus CR LF make 11,600 bytes, far above the limit of 36 taken
    // from the old content's size, so the write is bound to break off partway.
    const QStringList longLines(400, s("Linha que não cabe no disco"));

    const auto failureOf = [&old](const std::function<void()> &write) {
        const testutil::FileSizeLimit limit(old.size());
        try {
            write();
        } catch (const FileWriteError &e) {
            return QString::fromStdString(e.what());
        }
        // Contains neither the path nor the reason, so a write that unexpectedly succeeds fails
        // the checks on the returned text.
        return QStringLiteral("no error");
    };
    const QString replacing = failureOf([&] { writeAnsiTextFile(replaced, longLines); });
    EXPECT_TRUE(replacing.contains(replaced) && replacing.contains(QStringLiteral("File too large")))
        << replacing.toStdString();
    EXPECT_EQ(testutil::readFileBytes(replaced), old);

    // A new file has no old content to keep, so after the failure its name must not exist at all,
    // not even with part of the lines.
    const QString adding = failureOf([&] { writeNewAnsiTextFile(archive, longLines); });
    EXPECT_TRUE(adding.contains(archive) && adding.contains(QStringLiteral("File too large"))) << adding.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("last-cycle.ini") });
}

// Renaming over a file asks only for write permission on the folder, not on the file replaced. The
// refusal expected here therefore depends on the writer respecting the file's own mode.
TEST(AnsiTextFile, AReadOnlyFileIsNotReplaced)
{
    testutil::TempDir dir;
    const QString path = dir.file(QStringLiteral("Json-Operacao-3.txt"));
    testutil::writeFileBytes(path, QByteArray("old\r\n"));
    // The folder lets anyone make and rename files (its group too: the unprivileged check keeps root's group),
    // so only the file's own mode forbids the write.
    ASSERT_TRUE(QFile::setPermissions(dir.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
            | QFileDevice::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadOther));
    const std::string message = messageWritingAsUser(path);
    EXPECT_NE(message.find("ermission denied"), std::string::npos) << message;
    EXPECT_EQ(testutil::readFileBytes(path), QByteArray("old\r\n"));
}

TEST(AnsiTextFile, MissingFolderFailsWithItsPath)
{
    testutil::TempDir dir;
    // The test never creates the folder Integracao, and the writer is not to create it either: it
    // must report the full path and leave nothing there.
    const QString path = dir.file(QStringLiteral("Integracao/Aditivo-1.adt"));
    try {
        writeAnsiTextFile(path, { s("x") });
        FAIL() << "writing into a missing folder did not fail";
    } catch (const FileWriteError &e) {
        EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
    }
    EXPECT_FALSE(QFile::exists(path));
}

TEST(AnsiTextFile, ANewFileNeverReplacesAnotherAndTakesTheNextFreeNumber)
{
    testutil::TempDir dir;
    const QString path = dir.file(QStringLiteral("Aditivo-1-2024-06-01 1015.adt"));
    EXPECT_EQ(writeNewAnsiTextFile(path, { s("first") }), path);
    // Number 7 is taken while 2 to 6 are free, so the next file becoming 8 shows that gaps are not
    // filled. The name with x in the brackets has no number to count and must not disturb the
    // search.
    testutil::writeFileBytes(dir.file(QStringLiteral("Aditivo-1-2024-06-01 1015 (7).adt")), "another copy's\r\n");
    testutil::writeFileBytes(dir.file(QStringLiteral("Aditivo-1-2024-06-01 1015 (x).adt")), "not a number\r\n");

    // Above the highest number in the folder, then one after the other.
    EXPECT_EQ(
        writeNewAnsiTextFile(path, { s("second") }), dir.file(QStringLiteral("Aditivo-1-2024-06-01 1015 (8).adt")));
    EXPECT_EQ(
        writeNewAnsiTextFile(path, { s("third") }), dir.file(QStringLiteral("Aditivo-1-2024-06-01 1015 (9).adt")));
    EXPECT_EQ(testutil::readFileBytes(path), QByteArray("first\r\n"));
    EXPECT_EQ(testutil::readFileBytes(dir.file(QStringLiteral("Aditivo-1-2024-06-01 1015 (7).adt"))),
        QByteArray("another copy's\r\n"));
    EXPECT_EQ(testutil::readFileBytes(dir.file(QStringLiteral("Aditivo-1-2024-06-01 1015 (9).adt"))),
        QByteArray("third\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 5) << "no temporary file is left";
}

// Two names taken in turn (additions of two numbers within one minute): each goes on from its own last number.
TEST(AnsiTextFile, NewFilesOfTwoNamesInTurnEachTakeTheirOwnNextNumber)
{
    testutil::TempDir dir;
    const QString one = dir.file(QStringLiteral("Aditivo-1-2024-06-01 1016.adt"));
    const QString two = dir.file(QStringLiteral("Aditivo-2-2024-06-01 1016.adt"));
    // Puts the number before the four characters of ".adt", so n = 2 gives "Aditivo-1-2024-06-01
    // 1016 (2).adt". The first file carries no number.
    const auto numbered = [&](const QString &path, int n) {
        return n == 1 ? path : path.chopped(4) + QStringLiteral(" (%1).adt").arg(n);
    };
    // Alternating the names would expose a last number kept for the folder as a whole, since the
    // second name would then skip numbers.
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(writeNewAnsiTextFile(one, { s("um %1").arg(n) }), numbered(one, n));
        EXPECT_EQ(writeNewAnsiTextFile(two, { s("dois %1").arg(n) }), numbered(two, n));
    }
    EXPECT_EQ(testutil::readFileBytes(numbered(two, 3)), QByteArray("dois 3\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 6) << "no temporary file is left";
}
