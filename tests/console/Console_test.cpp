// The console's parts that decide who gets in: the address it may listen on, the accounts file, the slowing of
// failed logins, the sessions, and the reading of what a browser sends.

#include "app/settings/ConsoleAddress.h"
#include "app/settings/InstallationSettings.h"
#include "console/ConsoleAccounts.h"
#include "console/ConsolePage.h"
#include "console/ConsoleRequest.h"
#include "console/ConsoleSessions.h"
#include "console/LoginThrottle.h"
#include "util/QtPrinters.h"
#include "util/TempDir.h"
#include "util/Utf8Text.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace veltrano;

namespace {

using testutil::s;

// Returns the permission bits together with setuid, setgid and sticky, so a comparison with 0700
// is exact. The mask drops the file type, which `st_mode` carries too. When `stat` fails, the
// expectation records it and the zeroed struct gives 0, which matches none of the modes expected
// below.
unsigned modeOf(const QString &path)
{
    // The word `struct` is needed because the function `stat` hides the type of the same name.
    struct stat status { };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

} // namespace

TEST(ConsoleAddress, LoopbackOverHttpAnythingElseOnlyWithACertificate)
{
    testutil::TempDir folder;
    testutil::writeFileBytes(folder.file(s("cert.pem")), "certificate");
    testutil::writeFileBytes(folder.file(s("key.pem")), "key");
    const struct {
        const char *console;
        bool certificate;
        const char *url; // nullptr: refused
        const char *refusal;
    } cases[] = {
        { "127.0.0.1:8731", false, "http://127.0.0.1:8731/", nullptr },
        { "[::1]:9000", false, "http://[::1]:9000/", nullptr },
        { "localhost:8731", false, "http://localhost:8731/", nullptr },
        { "127.8.9.10:1", false, "http://127.8.9.10:1/", nullptr },
        { "0.0.0.0:8731", false, nullptr, "só é servido por HTTPS" },
        { "192.168.0.10:8731", false, nullptr, "ConsoleCertFile" },
        { "192.168.0.10:8731", true, "https://192.168.0.10:8731/", nullptr },
        { "127.0.0.1:8731", true, "https://127.0.0.1:8731/", nullptr },
        { "127.0.0.1", false, nullptr, "endereço:porta" },
        { "127.0.0.1:0", false, nullptr, "de 1 a 65535" },
        { "127.0.0.1:70000", false, nullptr, "de 1 a 65535" },
        { "::1:8731", false, nullptr, "endereço:porta" },
    };
    // Settings are built anew for each row, so a certificate set for one cannot carry over to the
    // next.
    for (const auto &c : cases) {
        InstallationSettings installation;
        installation.consoleAddress = s(c.console);
        if (c.certificate) {
            installation.consoleCertFile = folder.file(s("cert.pem"));
            installation.consoleKeyFile = folder.file(s("key.pem"));
        }
        try {
            const std::optional<ConsoleAddress> address = ConsoleAddress::fromInstallation(installation);
            // An empty optional is a third outcome, neither address nor refusal. No row may give
            // it, and the check must come before `address` is dereferenced.
            ASSERT_TRUE(address) << c.console;
            // Catches a row that should have been refused but returned normally.
            EXPECT_TRUE(c.url) << c.console << " was taken";
            if (c.url) {
                EXPECT_EQ(address->url(), s(c.url));
            }
        } catch (const ConsoleAddress::Error &e) {
            EXPECT_FALSE(c.url) << c.console << ": " << e.what();
            if (c.refusal) {
                EXPECT_TRUE(QString::fromUtf8(e.what()).contains(s(c.refusal))) << e.what();
            }
        }
    }
    InstallationSettings off;
    // No address at all switches the console off: an empty optional and no exception.
    off.consoleAddress = QString();
    EXPECT_FALSE(ConsoleAddress::fromInstallation(off));
    InstallationSettings halfTls;
    // A certificate without its key is refused rather than served without TLS.
    halfTls.consoleCertFile = folder.file(s("cert.pem"));
    EXPECT_THROW(ConsoleAddress::fromInstallation(halfTls), ConsoleAddress::Error);
    InstallationSettings missingFile;
    missingFile.consoleCertFile = folder.file(s("nenhum.pem"));
    // The key exists here, so the refusal can only come from the certificate path that points to
    // nothing.
    missingFile.consoleKeyFile = folder.file(s("key.pem"));
    EXPECT_THROW(ConsoleAddress::fromInstallation(missingFile), ConsoleAddress::Error);
}

TEST(ConsoleAccounts, Argon2idInAFileOnlyTheProgramsUserReads)
{
    testutil::TempDir home;
    const ConsoleAccounts accounts(home.path());
    EXPECT_FALSE(accounts.any());
    // `set` returns true when it creates an account and false when it replaces the password of an
    // existing one.
    EXPECT_TRUE(accounts.set(s("ana"), s("primeira senha")));
    EXPECT_TRUE(accounts.set(s("bruno.lima"), s("outra senha 2")));
    // Checked after the second `set`, so the modes must also hold once the file has been written
    // to again.
    EXPECT_EQ(modeOf(home.file(s("console"))), 0700u);
    EXPECT_EQ(modeOf(accounts.filePath()), 0600u);
    const QByteArray content = testutil::readFileBytes(accounts.filePath());
    // A line begins with the name, a tab and the encoded hash. A tab inside a name would therefore
    // make the line ambiguous, and such a name is refused further down.
    EXPECT_TRUE(content.startsWith("ana\t$argon2id$")) << content.toStdString();
    EXPECT_FALSE(content.contains("primeira senha"));

    EXPECT_TRUE(accounts.verify(s("ana"), s("primeira senha")));
    // A password that is right for another account does not open this one, nor does a known
    // password under an unknown name.
    EXPECT_FALSE(accounts.verify(s("ana"), s("outra senha 2")));
    EXPECT_FALSE(accounts.verify(s("carla"), s("primeira senha")));
    EXPECT_FALSE(accounts.set(s("ana"), s("senha trocada"))); // a new password, not a new account
    EXPECT_FALSE(accounts.verify(s("ana"), s("primeira senha")));
    EXPECT_TRUE(accounts.verify(s("ana"), s("senha trocada")));
    // The second removal finds nothing and says so by its result, without throwing; the other
    // account stays.
    EXPECT_TRUE(accounts.remove(s("ana")));
    EXPECT_FALSE(accounts.remove(s("ana")));
    EXPECT_EQ(accounts.names(), QStringList { s("bruno.lima") });

    // Each call breaks one rule: a space in the name, a letter outside ASCII, a password of seven
    // characters, a tab in the name.
    EXPECT_THROW(accounts.set(s("nome com espaço"), s("senha comprida")), ConsoleAccounts::Error);
    EXPECT_THROW(accounts.set(s("josé"), s("senha comprida")), ConsoleAccounts::Error);
    EXPECT_THROW(accounts.set(s("curta"), s("1234567")), ConsoleAccounts::Error);
    EXPECT_THROW(accounts.set(s("a\tb"), s("senha comprida")), ConsoleAccounts::Error);
}

TEST(LoginThrottle, PausesDoubleAfterAFewFailuresByAddressAndByName)
{
    LoginThrottle throttle;
    // The throttle is handed its time in milliseconds, so the pauses can be checked without
    // sleeping.
    qint64 now = 1000;
    // Asking before each failure shows that the first `freeFailures` attempts all go through
    // without a wait.
    for (int i = 0; i < LoginThrottle::freeFailures; ++i) {
        EXPECT_EQ(throttle.secondsToWait(s("10.0.0.1"), s("ana"), now), 0);
        throttle.failed(s("10.0.0.1"), s("ana"), now);
    }
    EXPECT_EQ(throttle.secondsToWait(s("10.0.0.1"), s("ana"), now), 1);
    // The pause is the address's for any name, and the name's from any address.
    EXPECT_EQ(throttle.secondsToWait(s("10.0.0.1"), s("bruno"), now), 1);
    EXPECT_EQ(throttle.secondsToWait(s("10.9.9.9"), s("ana"), now), 1);
    EXPECT_EQ(throttle.secondsToWait(s("10.9.9.9"), s("bruno"), now), 0);
    // The one-second pause has just run out; the next failure doubles it to two seconds.
    now += 1000;
    throttle.failed(s("10.0.0.1"), s("ana"), now);
    EXPECT_EQ(throttle.secondsToWait(s("10.0.0.1"), s("ana"), now), 2);
    // Doubling twenty times from 2 would reach 2,097,152 seconds, so the value found afterwards
    // has to be the cap.
    for (int i = 0; i < 20; ++i)
        throttle.failed(s("10.0.0.1"), s("ana"), now);
    EXPECT_EQ(throttle.secondsToWait(s("10.0.0.1"), s("ana"), now), LoginThrottle::maxPauseSeconds);
    // Once more than `forgetAfterMs` has passed since the last failure, the pause is gone without
    // any successful login.
    EXPECT_EQ(throttle.secondsToWait(s("10.0.0.1"), s("ana"), now + LoginThrottle::forgetAfterMs + 1), 0);
    throttle.succeeded(s("10.0.0.1"), s("ana"));
    EXPECT_EQ(throttle.secondsToWait(s("10.0.0.1"), s("ana"), now), 0);
}

TEST(ConsoleSessions, EndAfterThirtyIdleMinutesOrAtLogout)
{
    ConsoleSessions sessions;
    const ConsoleSession opened = sessions.open(s("ana"), s("127.0.0.1"), 0);
    EXPECT_EQ(opened.id.size(), 64);
    EXPECT_NE(opened.id, opened.formToken);
    EXPECT_TRUE(sessions.use(opened.id, ConsoleSessions::idleMs - 1)); // and begins its idle time anew
    // This is past the idle limit counted from the opening but only `idleMs` - 1 after the
    // previous use, so it holds only if that use renewed the session.
    EXPECT_TRUE(sessions.use(opened.id, 2 * ConsoleSessions::idleMs - 2));
    // The last successful use was at 2 * `idleMs` - 2, which makes the session idle for `idleMs` +
    // 2 here.
    EXPECT_FALSE(sessions.use(opened.id, 3 * ConsoleSessions::idleMs));
    EXPECT_FALSE(sessions.use(opened.id, 3 * ConsoleSessions::idleMs)); // gone, not only late
    const ConsoleSession other = sessions.open(s("bruno"), s("127.0.0.1"), 0);
    sessions.close(other.id);
    // One millisecond after opening, idleness cannot be the cause; the session is refused because
    // it was closed.
    EXPECT_FALSE(sessions.use(other.id, 1));
    EXPECT_FALSE(sessions.use(QString(), 1));

    EXPECT_TRUE(ConsoleSessions::sameToken(opened.formToken, opened.formToken));
    EXPECT_FALSE(ConsoleSessions::sameToken(opened.formToken, other.formToken));
    // Two empty tokens do not count as equal, so a form without a token cannot match a missing
    // one.
    EXPECT_FALSE(ConsoleSessions::sameToken(QString(), QString()));
    EXPECT_FALSE(ConsoleSessions::sameToken(opened.formToken, opened.formToken.first(63)));
}

TEST(ConsoleRequest, FormsAndCookiesAsBrowsersSendThem)
{
    // A plus sign stands for a space, and %2B for a real plus. Broken escapes such as %zz and a
    // cut-off %4 stay as typed. %E9 decodes to a lone byte that is not valid UTF-8 and becomes the
    // replacement character. A name without an equals sign still counts as a field.
    const QHash<QString, QString> fields
        = ConsoleRequest::formFields("token=ab%2Bc&nome=Jo%C3%A3o+Silva&nome=segundo&vazio=&so&bad=%zz%4&t=%E9");
    EXPECT_EQ(fields.value(s("token")), s("ab+c"));
    EXPECT_EQ(fields.value(s("nome")), s("João Silva")); // the first value
    EXPECT_TRUE(fields.contains(s("vazio")));
    EXPECT_TRUE(fields.contains(s("so")));
    EXPECT_EQ(fields.value(s("bad")), s("%zz%4"));
    EXPECT_EQ(fields.value(s("t")), QString(QChar(0xfffd)));
    // A thousand distinct names: the surplus is dropped at `maxFields`, and the parse still
    // succeeds.
    QByteArray many;
    for (int i = 0; i < 1000; ++i)
        many += "f" + QByteArray::number(i) + "=1&";
    EXPECT_EQ(ConsoleRequest::formFields(many).size(), ConsoleRequest::maxFields);

    EXPECT_EQ(ConsoleRequest::cookie("a=1; veltrano_sessao=abc ; b=2", "veltrano_sessao"), s("abc"));
    // The cookie's name must match whole; a longer name that merely ends in it gives a null
    // string.
    EXPECT_EQ(ConsoleRequest::cookie("xveltrano_sessao=abc", "veltrano_sessao"), QString());
    EXPECT_EQ(ConsoleRequest::cookie("", "veltrano_sessao"), QString());
    // The ampersand must not be escaped after the other characters, or &lt; would turn into
    // &amp;lt;.
    EXPECT_EQ(
        ConsolePage::escaped(s("<a href=\"x\">'&'</a>")), s("&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;"));
}
