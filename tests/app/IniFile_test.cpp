/*
 * Exercises how IniFile looks up values in an INI file and how it rewrites single keys on disk.
 * Each test works in its own temporary folder, usually lays down a file as raw bytes, drives
 * IniFile on its path, and then checks the value read, the error raised or the bytes left behind.
 * Comparing bytes, not just values read back, is what pins line ends, encodings and untouched
 * lines. Tests that depend on file modes have to step out of root first, since those modes do not
 * bind root. Within a test, steps often build on the file left by the step before, so their order
 * matters.
 */
#include "app/settings/IniFile.h"

#include "util/FileLimits.h"
#include "util/TempDir.h"
#include "util/Utf8Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using veltrano::IniFile;

namespace {

// Some test files spell the section "[geral]" or "[ geral ]", so lookups through this constant
// also exercise the match without regard to case.
const QString kGeral = QStringLiteral("Geral");

using testutil::s;

// The message of the WriteError that the write raises, or a note that it raised none.
std::string writeErrorOf(IniFile &file, const QString &key, const QString &value)
{
    // Only WriteError becomes text. An exception of an unrelated type leaves the helper, so a test
    // cannot mistake it for the refusal it expects.
    try {
        file.writeString(kGeral, key, value);
    } catch (const IniFile::WriteError &error) {
        return error.what();
    }
    // This text equals no message built by unableToWrite, so a write that wrongly succeeds shows
    // up as a failed comparison.
    return "no error";
}

// Builds the message a failed write must carry: the absolute path, then the reason. A relative
// path is resolved against the current folder at the time of this call, so with /tmp/x as the
// current folder "a/b.ini" becomes "/tmp/x/a/b.ini".
std::string unableToWrite(const QString &path, const char *reason)
{
    return "Unable to write to " + QFileInfo(path).absoluteFilePath().toStdString() + ": " + reason;
}

// Serves as user and as group: runWithoutRoot hands it to setgid and setuid, giveToNobody hands it
// to chown for both owner and group.
constexpr uid_t kNobody = 65534;

// Runs check as a user to whom file modes apply: in this process when the tests do not run as root, else in a
// child process switched to the user "nobody". check returns what went wrong, empty when all is well. Gives
// nothing when the switch of user is not allowed here.
std::optional<std::string> runWithoutRoot(const std::function<std::string()> &check)
{
    // A process that is not root is already bound by the permission bits, so no child is needed
    // and the result always holds a string.
    if (::geteuid() != 0)
        return check();
    // The child writes its findings to channel[1] and the parent reads them from channel[0]; each
    // side closes the end it does not use.
    int channel[2];
    // Reported as a problem and not as nullopt, so that the calling test fails instead of being
    // skipped.
    if (::pipe(channel) != 0)
        return "pipe failed";
    // Giving up root cannot be undone here, so it happens in a copy of the process and the test
    // process keeps its rights for the steps that follow. The child leaves through _exit, which
    // runs no exit handlers and no destructors of the objects it copied from the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // The groups must go while the process is still root: after setuid it would no longer have
        // the right to change them. Exit code 77 tells the parent that the switch was refused,
        // apart from code 1 for findings that could not be sent.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(77);
        const std::string problem = check();
        // A short or failed write ends in exit code 1, so the parent does not take a cut-off text
        // for the whole finding. An empty problem writes 0 bytes, which equals its size and gives
        // exit code 0.
        const bool sent = ::write(channel[1], problem.data(), problem.size()) == ssize_t(problem.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    std::string problem;
    char buffer[512];
    // The parent has closed its own copy of the write end, so read returns 0 once the child is
    // gone; with that copy open the loop would never end. Reading before waitpid also keeps a
    // child with a long text from blocking on a full pipe while the parent waits for it.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        problem.append(buffer, size_t(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Has to come before the general test below, which would count 77 as an abnormal end. The
    // caller can then skip the test instead of failing it.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        return std::nullopt;
    // A child killed by a signal has no exit code and ends up here too, together with whatever
    // text it managed to send.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child process ended abnormally: " + problem;
    // Empty when the check found nothing wrong, so callers compare the result with "".
    return problem;
}

// Makes the user of the child process the owner, so that the owner bits of the mode are the ones
// that apply there. Returns void because ASSERT_EQ needs that; a failed assertion leaves only this
// helper, and the calling test runs on, marked as failed.
void giveToNobody(const QString &path)
{
    // Without root there is no child and no other user: the files already belong to whoever runs
    // the check.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
    }
}

} // namespace

TEST(IniFile, ReadsNamesWithoutRegardToCaseAndDropsBlanks)
{
    testutil::TempDir dir;
    const QString path = dir.file(QStringLiteral("Veltrano.ini"));
    // One line for each parsing rule. A single LF line end sits among the CR LF ones, so a mix of
    // line ends within one file is covered as well.
    testutil::writeFileBytes(path,
        "; written by hand\r\n"
        "Orphan=before any section\r\n"
        "[ geral ]\r\n"
        "  BASEURL =  https://plataforma.example/api/v1/  \r\n"
        "EmailAut=first@example.com\r\n"
        "emailaut=second@example.com\n"
        "Quoted=\"  two blanks  \"\r\n"
        "Single='x'\r\n"
        "Unbalanced=\"abc\r\n"
        "Empty=\r\n"
        "Blank=   \t\r\n"
        ";PassAut=commented out\r\n"
        "Equals=a=b\r\n"
        "NoEquals\r\n"
        "Tabbed\t=\tvalue\t\r\n"
        "[Outra]\r\n"
        "HostLedora=other section\r\n"
        "[GERAL]\r\n"
        "HostLedora=second section of the same name\r\n");
    const IniFile file(path);

    struct Case {
        const char *section;
        const char *key;
        // nullopt stands for a key that is not there, which readValue must tell apart from a key
        // that is there with an empty value.
        std::optional<QString> expected;
    };
    const Case cases[] = {
        { "Geral", "BaseUrl", s("https://plataforma.example/api/v1/") },
        { "GERAL", "emailAUT", s("first@example.com") },
        { "Geral", "Quoted", s("  two blanks  ") },
        { "Geral", "Single", s("x") },
        { "Geral", "Unbalanced", s("\"abc") },
        { "Geral", "Empty", s("") },
        { "Geral", "Blank", s("") },
        { "Geral", "Equals", s("a=b") },
        { "Geral", "Tabbed", s("value") },
        { "Geral", "PassAut", std::nullopt },
        { "Geral", ";PassAut", std::nullopt },
        { "Geral", "NoEquals", std::nullopt },
        { "Geral", "Orphan", std::nullopt },
        { "Geral", "HostLedora", std::nullopt },
        { "outra", "hostledora", s("other section") },
        { "Missing", "BaseUrl", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(file.readValue(s(c.section), s(c.key)), c.expected);
    }
    // An empty value is still a value and wins over the default; only an absent key, here one that
    // is commented out, falls back. QString() equals any empty string, so null and empty are not
    // told apart here.
    EXPECT_EQ(file.readString(kGeral, QStringLiteral("Empty"), QStringLiteral("default")), QString());
    EXPECT_EQ(file.readString(kGeral, QStringLiteral("PassAut"), QStringLiteral("default")), QStringLiteral("default"));
}

TEST(IniFile, MissingFileReadsAsDefaultsAndIsNotCreated)
{
    testutil::TempDir dir;
    const IniFile missing(dir.file(QStringLiteral("Veltrano.ini")));
    EXPECT_EQ(missing.readString(kGeral, QStringLiteral("HostLedora"), QStringLiteral("localhost")),
        QStringLiteral("localhost"));
    // Asked with both defaults, since a readBool that returned a constant would pass with one of
    // them.
    EXPECT_TRUE(missing.readBool(kGeral, QStringLiteral("Ativarstatus"), true));
    EXPECT_FALSE(missing.readBool(kGeral, QStringLiteral("Ativarstatus"), false));
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// Falling back to defaults here would make a full settings file look like an absent one. Each case
// therefore has to raise an error on reading and on writing, and the locked file must come out
// unchanged.
TEST(IniFile, AFileThatIsThereButCannotBeReadIsAnErrorThatNamesIt)
{
    testutil::TempDir dir;
    // Users other than the owner must be able to enter the folder; otherwise the folder, and not
    // the file under test, would be what refuses access.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString locked = dir.file(QStringLiteral("Veltrano.ini"));
    testutil::writeFileBytes(locked, "[Geral]\r\nHostLedora=servidor\r\n");
    // Mode 0200 lets the owner write but not read, so the system alone would not stop the file
    // from being overwritten. The refusal of the write has to follow from the failed read.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0200), 0);
    const QString folder = dir.file(QStringLiteral("Veltrano.install.ini"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Veltrano.install.ini")));
    // A FIFO has no writer: reading it must not wait for one. A device is no settings file either.
    const QString fifo = dir.file(QStringLiteral("fifo.ini"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString device = dir.file(QStringLiteral("device.ini"));
    // The link brings a device into the folder without the root rights that creating one takes.
    // Reading /dev/zero never comes to an end, so a reader that did not look at the type first
    // would not return.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    // Not a text of the system like the other two reasons: opening such a thing can succeed, so
    // the reason has to be worded by the program.
    const char *notRegular = "n\u00e3o \u00e9 um arquivo comum (\u00e9 um FIFO, um dispositivo ou um socket)";

    const std::pair<QString, const char *> cases[] = {
        { locked, "Permission denied" },
        { folder, "Is a directory" },
        { fifo, notRegular },
        { device, notRegular },
    };
    for (const auto &[path, reason] : cases) {
        SCOPED_TRACE(path.toStdString());
        // Constructed outside the try, so the constructor must raise nothing even for a path that
        // cannot be read; the error belongs to the first access.
        IniFile file(path);
        // Lasts to the end of each pass, so the read and the write both run under it, while the
        // chmod after the loop does not.
        const testutil::UnprivilegedFileAccess asUser;
        try {
            file.readString(kGeral, QStringLiteral("HostLedora"), QStringLiteral("localhost"));
            ADD_FAILURE() << "read as defaults";
        } catch (const IniFile::ReadError &error) {
            EXPECT_EQ(error.what(),
                "O arquivo de configura\u00e7\u00f5es " + path.toStdString()
                    + " existe, mas n\u00e3o p\u00f4de ser lido: " + reason + ".");
        }
        // Nor is it written over: the lines it holds would be lost.
        EXPECT_EQ(writeErrorOf(file, QStringLiteral("Ativarstatus"), QStringLiteral("1")), unableToWrite(path, reason));
    }
    // Gives the owner the right to read back; under mode 0200 a test run without root could not
    // compare the bytes.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0600), 0);
    EXPECT_EQ(testutil::readFileBytes(locked), QByteArray("[Geral]\r\nHostLedora=servidor\r\n"));
}

TEST(IniFile, ValuesAreCutAfter2047Characters)
{
    QString long3000;
    // The letters run from a to z and start again, so a value that is shifted or cut one place off
    // does not match. The last one kept has index 2046, and 2046 % 26 is 18, the letter s.
    for (int i = 0; i < 3000; ++i)
        long3000.append(QChar(u'a' + i % 26));
    const QString exact2047 = long3000.left(2047);

    testutil::TempDir dir;
    const QString path = dir.file(QStringLiteral("Veltrano.ini"));
    testutil::writeFileBytes(path,
        "[Geral]\r\nLong=" + long3000.toLatin1() + "\r\nExact=" + exact2047.toLatin1() + "\r\nQuoted=\""
            + long3000.toLatin1() + "\"\r\nAfter=still read\r\n");
    const IniFile file(path);
    // The limit counts what lies inside the quotes: Quoted must give the same 2047 letters as
    // Long, without the opening quote taking a place. After shows that the cut-off rest of a long
    // line does not disturb the lines below it.
    EXPECT_EQ(file.readValue(kGeral, QStringLiteral("Long")), exact2047);
    EXPECT_EQ(file.readValue(kGeral, QStringLiteral("Exact")), exact2047);
    EXPECT_EQ(file.readValue(kGeral, QStringLiteral("Quoted")), exact2047);
    EXPECT_EQ(file.readValue(kGeral, QStringLiteral("After")), QStringLiteral("still read"));
}

TEST(IniFile, BooleansAreReadAsWholeNumbers)
{
    struct Case {
        const char *stored;
        bool expected;
    };
    // The whole value must be one number, and then anything but zero is true; text behind it, as
    // in "1abc" or "1 2", makes it false. Decimal values reach up to 2147483647, the largest
    // signed 32-bit number, so 2147483648 is false. Hexadecimal ones may fill all 32 bits:
    // 0xFFFFFFFF is true, while 0x100000000 needs a 33rd bit and is false.
    const Case cases[] = {
        { "1", true },
        { "0", false },
        { "0x1", true },
        { "0X10", true },
        { "0x0", false },
        { "  1  ", true },
        { "-1", true },
        { "+2", true },
        { "00", false },
        { "yes", false },
        { "true", false },
        { "", false },
        { "1abc", false },
        { "0x", false },
        { "0xg", false },
        { "1 2", false },
        { "--1", false },
        { "0x0x1", false },
        { "2147483647", true },
        { "2147483648", false },
        { "0xFFFFFFFF", true },
        { "0x100000000", false },
    };
    testutil::TempDir dir;
    const QString path = dir.file(QStringLiteral("Veltrano.ini"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        testutil::writeFileBytes(path, QByteArray("[Geral]\r\nAtivarstatus=") + c.stored + "\r\n");
        // The default never shows through for a key that is present.
        EXPECT_EQ(IniFile(path).readBool(kGeral, QStringLiteral("Ativarstatus"), !c.expected), c.expected);
    }
}

TEST(IniFile, WriteChangesOneLineAndKeepsTheRestByteForByte)
{
    testutil::TempDir dir;
    const QString path = dir.file(QStringLiteral("Veltrano.ini"));
    // The bytes E7 E3 are not valid UTF-8, so rewriting the comment in another encoding would
    // show. The BaseUrl of [Outra] is a decoy that must survive, and the LF lines must not turn
    // into CR LF.
    const QByteArray before = "; Configura\xe7\xe3o do integrador\r\n"
                              "[Outra]\n"
                              "BaseUrl=not this one\n"
                              "\n"
                              "[geral]\r\n"
                              "  baseurl = https://old.example/api/v1/ \r\n"
                              "EmailAut=op@example.com\r\n"
                              "; last comment of the section\r\n"
                              "\r\n"
                              "[Depois]\r\n"
                              "Key=value";
    testutil::writeFileBytes(path, before);
    IniFile file(path);

    file.writeString(kGeral, QStringLiteral("BaseUrl"), QStringLiteral("https://new.example/api/v1/"));
    // The line found is replaced as a whole: the caller's spelling BaseUrl takes the place of
    // "baseurl", the blanks around name and value go, and the CR LF of the line stays.
    QByteArray expected = "; Configura\xe7\xe3o do integrador\r\n"
                          "[Outra]\n"
                          "BaseUrl=not this one\n"
                          "\n"
                          "[geral]\r\n"
                          "BaseUrl=https://new.example/api/v1/\r\n"
                          "EmailAut=op@example.com\r\n"
                          "; last comment of the section\r\n"
                          "\r\n"
                          "[Depois]\r\n"
                          "Key=value";
    EXPECT_EQ(testutil::readFileBytes(path), expected);

    // A new key goes after the last line of its section, before the blank line that ends it.
    file.writeString(kGeral, QStringLiteral("Ativarstatus"), QStringLiteral("1"));
    // The comment occurs once in the expected bytes, so this adds exactly one line.
    expected.replace("; last comment of the section\r\n", "; last comment of the section\r\nAtivarstatus=1\r\n");
    EXPECT_EQ(testutil::readFileBytes(path), expected);

    // A key of the last section, whose last line has no line end.
    file.writeString(QStringLiteral("Depois"), QStringLiteral("Other"), QStringLiteral("x"));
    // The leading CR LF ends the line "Key=value"; without it the file would read
    // "Key=valueOther=x".
    expected.append("\r\nOther=x\r\n");
    EXPECT_EQ(testutil::readFileBytes(path), expected);

    // A last line that ends in a lone CR is ended: nothing is added before the next line.
    testutil::writeFileBytes(path, "[Geral]\r\nBaseUrl=x\r");
    // The object was built before the file was replaced on disk, so the write has to start from
    // the bytes that are there now and not from any seen earlier.
    file.writeString(kGeral, QStringLiteral("PassAut"), QStringLiteral("y"));
    file.writeString(QStringLiteral("Nova"), QStringLiteral("Key"), QStringLiteral("z"));
    // The added lines end in CR LF, as the first line of the file does, although the line just
    // before them ends in a lone CR.
    EXPECT_EQ(testutil::readFileBytes(path), QByteArray("[Geral]\r\nBaseUrl=x\rPassAut=y\r\n[Nova]\r\nKey=z\r\n"));
    EXPECT_EQ(file.readValue(kGeral, QStringLiteral("BaseUrl")), QStringLiteral("x"));
    EXPECT_EQ(file.readValue(kGeral, QStringLiteral("PassAut")), QStringLiteral("y"));
    // Puts back the content reached before the step with the lone CR, so that expected describes
    // the file again for the next step.
    testutil::writeFileBytes(path, expected);

    // A new section goes at the end of the file.
    file.writeString(QStringLiteral("Nova"), QStringLiteral("Key"), QStringLiteral("y"));
    expected.append("[Nova]\r\nKey=y\r\n");
    EXPECT_EQ(testutil::readFileBytes(path), expected);

    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("Veltrano.ini") });
}

// Files saved with CR LF, LF or lone CR line ends read alike, and a write adds lines with the file's own end.
TEST(IniFile, LineEndsOfEveryFormAreReadAndKeptByAWrite)
{
    // The empty entry becomes the blank line that ends [Geral]; a key added to that section has to
    // land before it.
    const QByteArray lines[] = { "; Configura\xe7\xe3o", "[Geral]", "BaseUrl=https://plataforma.example/api/v1/",
        "Regional=0", "", "[Outra]", "Key=value" };
    testutil::TempDir dir;
    const QString path = dir.file(QStringLiteral("Veltrano.ini"));
    for (const QByteArray &end : { QByteArray("\r\n"), QByteArray("\n"), QByteArray("\r") }) {
        // Percent encoding makes the line end visible in a failure message: CR LF shows as %0D%0A.
        SCOPED_TRACE(end.toPercentEncoding().toStdString());
        // Puts the line end after the last part too, so no case begins with an unfinished last
        // line.
        const auto joined = [&end](const QList<QByteArray> &parts) {
            QByteArray bytes;
            for (const QByteArray &part : parts)
                bytes += part + end;
            return bytes;
        };
        QList<QByteArray> content(std::begin(lines), std::end(lines));
        testutil::writeFileBytes(path, joined(content));
        IniFile file(path);
        EXPECT_EQ(
            file.readValue(kGeral, QStringLiteral("BaseUrl")), QStringLiteral("https://plataforma.example/api/v1/"));
        EXPECT_EQ(file.readValue(kGeral, QStringLiteral("Regional")), QStringLiteral("0"));
        EXPECT_EQ(file.readValue(QStringLiteral("Outra"), QStringLiteral("Key")), QStringLiteral("value"));
        // Key stands in [Outra] only. Finding it under Geral would mean that the section header
        // was not seen as a line of its own.
        EXPECT_EQ(file.readValue(kGeral, QStringLiteral("Key")), std::nullopt);

        file.writeString(kGeral, QStringLiteral("Regional"), QStringLiteral("1"));
        file.writeString(kGeral, QStringLiteral("PassAut"), QStringLiteral("enc1:x"));
        file.writeString(QStringLiteral("Nova"), QStringLiteral("Key"), QStringLiteral("y"));
        // Follows the three writes in the list of lines: entry 3 is Regional, PassAut goes in as
        // entry 4 and pushes the blank line to 5, and the new section comes last.
        content[3] = "Regional=1";
        content.insert(4, "PassAut=enc1:x");
        content << "[Nova]"
                << "Key=y";
        EXPECT_EQ(testutil::readFileBytes(path), joined(content));
        EXPECT_EQ(file.readValue(kGeral, QStringLiteral("PassAut")), QStringLiteral("enc1:x"));
    }
}

TEST(IniFile, FirstWriteCreatesTheFileInUtf8)
{
    testutil::TempDir dir;
    const QString path = dir.file(QStringLiteral("Veltrano.ini"));
    IniFile file(path);
    // This write has to create the file and the section; the next one finds both and adds its key
    // below the first.
    file.writeString(kGeral, QStringLiteral("Ativarstatus"), QStringLiteral("0"));
    file.writeString(kGeral, QStringLiteral("BancoLedora"), s("/dados/A\u00e7\u00e3o/\u65e5\u672c.fdb"));
    // A new file gets no byte order mark and has CR LF line ends. Characters beyond ASCII are
    // stored in UTF-8, such as C3 A7 for the c with cedilla.
    EXPECT_EQ(testutil::readFileBytes(path),
        QByteArray(
            "[Geral]\r\nAtivarstatus=0\r\nBancoLedora=/dados/A\xc3\xa7\xc3\xa3o/\xe6\x97\xa5\xe6\x9c\xac.fdb\r\n"));
}

TEST(IniFile, Utf8WithOrWithoutAMarkIsReadAsUtf8AnythingElseAsWindows1252AndWrittenBackSo)
{
    const QByteArray mark = "\xef\xbb\xbf";
    struct Case {
        const char *name;
        QByteArray before; // holds [Geral] with Acao=Ação and a PassAut in clear text
        QByteArray after; // once PassAut is "São" and a new key Novo is "€"
    };
    // The euro sign tells the encodings apart on writing: three bytes, E2 82 AC, in UTF-8 and the
    // single byte 80 in Windows-1252. The second case uses LF, so line end and encoding are seen
    // to be kept independently.
    const Case cases[] = {
        { "UTF-8 with a mark", mark + "[Geral]\r\nAcao=A\xc3\xa7\xc3\xa3o\r\nPassAut=claro\r\n",
            mark + "[Geral]\r\nAcao=A\xc3\xa7\xc3\xa3o\r\nPassAut=S\xc3\xa3o\r\nNovo=\xe2\x82\xac\r\n" },
        { "UTF-8 without a mark", "[Geral]\nAcao=A\xc3\xa7\xc3\xa3o\nPassAut=claro\n",
            "[Geral]\nAcao=A\xc3\xa7\xc3\xa3o\nPassAut=S\xc3\xa3o\nNovo=\xe2\x82\xac\n" },
        { "Windows-1252", "[Geral]\r\nAcao=A\xe7\xe3o\r\nPassAut=claro\r\n",
            "[Geral]\r\nAcao=A\xe7\xe3o\r\nPassAut=S\xe3o\r\nNovo=\x80\r\n" },
        // A mark before text that is not UTF-8 still opens the file; the rest is read as Windows-1252.
        { "a mark before Windows-1252", mark + "[Geral]\r\nAcao=A\xe7\xe3o\r\nPassAut=claro\r\n",
            mark + "[Geral]\r\nAcao=A\xe7\xe3o\r\nPassAut=S\xe3o\r\nNovo=\x80\r\n" },
    };
    testutil::TempDir dir;
    const QString path = dir.file(QStringLiteral("Veltrano.ini"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testutil::writeFileBytes(path, c.before);
        IniFile file(path);
        // Whatever the bytes on disk, all four files must read as the same text.
        EXPECT_EQ(file.readValue(kGeral, QStringLiteral("Acao")), s("A\u00e7\u00e3o"));
        EXPECT_EQ(file.readValue(s("geral"), QStringLiteral("PassAut")), s("claro"));
        file.writeString(kGeral, QStringLiteral("PassAut"), s("S\u00e3o"));
        file.writeString(kGeral, QStringLiteral("Novo"), s("\u20ac"));
        EXPECT_EQ(testutil::readFileBytes(path), c.after);
    }

    // A Windows-1252 file whose only bytes that are not UTF-8 are in the line written: its other values keep
    // what they read ("Ã§", not "ç"), in UTF-8 from then on.
    testutil::writeFileBytes(path, "[Geral]\r\nNome=\xc3\xa7\r\nPassAut=Jos\xe9\r\n");
    IniFile(path).writeString(kGeral, QStringLiteral("PassAut"), QStringLiteral("x"));
    // A new object does the reading, so nothing the writing one may remember can hide a change of
    // encoding.
    EXPECT_EQ(IniFile(path).readValue(kGeral, QStringLiteral("Nome")), s("\u00c3\u00a7"));
    // The write removes E9, the only byte that kept the file from being valid UTF-8. Left as they
    // were, the bytes C3 A7 would from then on read as one character, so the two characters they
    // stood for are stored anew as C3 83 and C2 A7.
    EXPECT_EQ(testutil::readFileBytes(path), QByteArray("[Geral]\r\nNome=\xc3\x83\xc2\xa7\r\nPassAut=x\r\n"));

    // Names match across accents too.
    testutil::writeFileBytes(path, "[Instala\xe7\xe3o]\r\nUsu\xc1rio=Jos\xe9\r\n");
    EXPECT_EQ(IniFile(path).readValue(s("instala\u00c7\u00c3o"), s("usu\u00e1rio")), s("Jos\u00e9"));
}

TEST(IniFile, AWriteCutShortByAFullDiskLeavesTheOldFileWholeAndSaysWhy)
{
    testutil::TempDir dir;
    const QString path = dir.file(QStringLiteral("Veltrano.ini"));
    // Longer than the limit of 64 bytes set below, so a write of the new content must stop
    // partway.
    const QByteArray before = "[Geral]\r\nBaseUrl=https://plataforma.example/api/v1/\r\nEmailAut=op@example.com\r\n"
                              "PassAut=enc1:AAAA\r\nHostLedora=servidor\r\nBancoLedora=/dados/ledora.fdb\r\n";
    testutil::writeFileBytes(path, before);
    IniFile file(path);
    {
        // A file-size limit fails the write as a full disk does (EFBIG in place of ENOSPC), without root.
        const testutil::FileSizeLimit limit(64);
        EXPECT_EQ(writeErrorOf(file, QStringLiteral("Ativarstatus"), QStringLiteral("1")),
            unableToWrite(path, "File too large"));
    }
    EXPECT_EQ(testutil::readFileBytes(path), before);
    // Hidden entries are listed as well, because a temporary file left behind may have a name that
    // starts with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("Veltrano.ini") });
}

TEST(IniFile, RefusesWhatTheFileCannotHoldAndLeavesItAlone)
{
    testutil::TempDir dir;
    const QString path = dir.file(QStringLiteral("Veltrano.ini"));
    // A file in Windows-1252 (its comment is not UTF-8), which cannot hold every character.
    const QByteArray before = "; Configura\xe7\xe3o\r\n[Geral]\r\nBaseUrl=kept\r\n";
    testutil::writeFileBytes(path, before);
    IniFile file(path);

    struct Case {
        const char *section;
        const char *key;
        const char *value;
        const char *messagePart;
    };
    // A line break would let a value add lines of its own: the first case would set Ativarstatus,
    // the second would open a section. A name with an equals sign could not be found again, since
    // "Base=Url=x" reads as the key Base with the value "Url=x". The Japanese text and the arrow
    // have no code in Windows-1252.
    const Case cases[] = {
        { "Geral", "BaseUrl", "x\r\nAtivarstatus=1", "quebra de linha" },
        { "Geral", "BaseUrl", "x\n[Outra]", "quebra de linha" },
        { "Geral", "BaseUrl", "\u65e5\u672c", "Windows-1252" },
        { "Geral", "BaseUrl", "a \u2192 b", "Windows-1252" },
        { "Geral", "Base=Url", "x", "não pode ser chave" },
        { "Geral", "", "x", "não pode ser chave" },
        { "Ger]al", "BaseUrl", "x", "não pode ser nome de seção" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        try {
            file.writeString(s(c.section), s(c.key), s(c.value));
            ADD_FAILURE() << "no error";
        } catch (const IniFile::InvalidValueError &error) {
            EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos) << error.what();
        }
        // Compared after each case, so a refusal that comes only after something was written is
        // reported for the input that caused it.
        EXPECT_EQ(testutil::readFileBytes(path), before);
    }
}

TEST(IniFile, WriteThatFailsNamesTheFullPath)
{
    testutil::TempDir dir;
    testutil::writeFileBytes(dir.file(QStringLiteral("plain-file")), "not a folder");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Veltrano.ini")));

    // These failures come from the kind of thing found on the path and not from file modes, so
    // they occur for root as well. The last case also pins that a missing parent folder is not
    // created.
    const std::pair<QString, const char *> cases[] = {
        { dir.file(QStringLiteral("Veltrano.ini")), "Is a directory" },
        { dir.file(QStringLiteral("plain-file/Veltrano.ini")), "Not a directory" },
        { dir.file(QStringLiteral("missing/Veltrano.ini")), "No such file or directory" },
    };
    for (const auto &[path, reason] : cases) {
        SCOPED_TRACE(path.toStdString());
        IniFile file(path);
        EXPECT_EQ(writeErrorOf(file, QStringLiteral("Ativarstatus"), QStringLiteral("1")), unableToWrite(path, reason));
    }
    EXPECT_EQ(testutil::readFileBytes(dir.file(QStringLiteral("plain-file"))), QByteArray("not a folder"));

    // A relative path is named in full.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    IniFile relative(QStringLiteral("plain-file/Veltrano.ini"));
    // Taken while the temporary folder is still the current one, because the full path of a
    // relative name depends on it. The current folder belongs to the whole process, so it is put
    // back before the result is checked.
    const std::string message = writeErrorOf(relative, QStringLiteral("Ativarstatus"), QStringLiteral("1"));
    QDir::setCurrent(previous);
    EXPECT_EQ(message, unableToWrite(dir.file(QStringLiteral("plain-file/Veltrano.ini")), "Not a directory"));
}

TEST(IniFile, ReadOnlyFileOrFolderRefusesTheWrite)
{
    testutil::TempDir dir;
    // The unprivileged user has to be able to pass through this folder to reach the two below it.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    QDir(dir.path()).mkdir(QStringLiteral("writable"));
    QDir(dir.path()).mkdir(QStringLiteral("readonly"));
    const QString writableFolder = dir.file(QStringLiteral("writable"));
    const QString readOnlyFolder = dir.file(QStringLiteral("readonly"));
    const QString readOnlyFile = writableFolder + QStringLiteral("/Veltrano.ini");
    const QString fileInReadOnlyFolder = readOnlyFolder + QStringLiteral("/Veltrano.ini");
    const QString newFileInReadOnlyFolder = readOnlyFolder + QStringLiteral("/New.ini");
    const QByteArray content = "[Geral]\r\nAtivarstatus=0\r\n";
    testutil::writeFileBytes(readOnlyFile, content);
    testutil::writeFileBytes(fileInReadOnlyFolder, content);
    // Runs while both folders can still be changed; the modes that close them follow once the
    // files exist and have their owner.
    for (const QString &path : { writableFolder, readOnlyFolder, readOnlyFile, fileInReadOnlyFolder })
        giveToNobody(path);
    ASSERT_EQ(::chmod(QFile::encodeName(writableFolder).constData(), 0777), 0);
    // In a writable folder, renaming a new file over this one would succeed in spite of mode 0444,
    // since a rename needs rights on the folder only. The expected refusal therefore has to come
    // from looking at the file itself.
    ASSERT_EQ(::chmod(QFile::encodeName(readOnlyFile).constData(), 0444), 0);
    // The reverse case: the owner may write the file, but its folder takes no new entry. A write
    // in place would succeed here, and the test expects a refusal all the same.
    ASSERT_EQ(::chmod(QFile::encodeName(fileInReadOnlyFolder).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(readOnlyFolder).constData(), 0555), 0);

    // The check may run in a forked child, where a failed EXPECT would be recorded in the child's
    // memory and lost. It therefore gathers its findings as text for runWithoutRoot to carry back.
    const auto outcome = runWithoutRoot([&]() -> std::string {
        std::string problems;
        for (const QString &path : { readOnlyFile, fileInReadOnlyFolder, newFileInReadOnlyFolder }) {
            IniFile file(path);
            const std::string message = writeErrorOf(file, QStringLiteral("Ativarstatus"), QStringLiteral("1"));
            if (message != unableToWrite(path, "Permission denied"))
                problems += path.toStdString() + ": " + message + "\n";
        }
        return problems;
    });
    // Let the temporary folder be removed again.
    ::chmod(QFile::encodeName(readOnlyFolder).constData(), 0755);
    // Comes after the folder's mode is put back, since GTEST_SKIP leaves the test at once.
    if (!outcome)
        GTEST_SKIP() << "cannot switch to an unprivileged user here";
    EXPECT_EQ(*outcome, "");
    EXPECT_EQ(testutil::readFileBytes(readOnlyFile), content);
    EXPECT_EQ(testutil::readFileBytes(fileInReadOnlyFolder), content);
    EXPECT_FALSE(QFileInfo::exists(newFileInReadOnlyFolder));
    EXPECT_EQ(QDir(writableFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("Veltrano.ini") });
}
