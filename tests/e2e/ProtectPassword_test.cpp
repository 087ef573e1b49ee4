// `veltrano --protect-password` through the built program: a password piped or typed on a terminal lands in the
// protected form, a manual cycle then logs in to the stand-in platform with it, and the password shows nowhere.

#include "db/DemoDatabase.h"

#include "util/FileLimits.h"
#include "util/PlatformSim.h"
#include "util/ProgramRun.h"
#include "util/QtPrinters.h"
#include "util/TempDir.h"
#include "util/Utf8Text.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace veltrano;

namespace {

using testutil::s;

using testutil::programPath;

// Runs the program with the key file given and, when input is set, that on standard input.
testutil::ProgramRun runProgram(
    const QStringList &arguments, const QString &keyFile, const std::optional<QByteArray> &input)
{
    // The child keeps the test's own environment, and just the key file is replaced, so each test
    // decides which key the program uses.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(s("VELTRANO_KEY_FILE"), keyFile);
    // An unset input and an empty one reach the program alike, as an empty QByteArray. The limit
    // of 120 seconds leaves room for a whole manual cycle.
    return testutil::runBuiltProgram(
        arguments, { .environment = environment, .input = input.value_or(QByteArray()), .timeoutMs = 120000 });
}

// Tests compare the settings file with these bytes exactly. The closing CRLF matters: a key added
// at the end then starts on a line of its own, as the terminal test expects of DbPassword.
const QByteArray kInstallationFile = "[Instalacao]\r\n"
                                     "FallbackEmail=cadastro@ledora.example\r\n"
                                     "FallbackPassword=fallback\r\n"
                                     "ConnectTimeout=5\r\n"
                                     "RequestTimeout=20\r\n";

// A terminal for the program's standard input: the test types on the master side and reads there what the
// terminal echoes.
class Terminal {
public:
    // Opens the master, unlocks the slave and then opens it too. The checks are EXPECT because the
    // ASSERT macros return from the function, which a constructor cannot do.
    Terminal()
    {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(m_master, 0);
        // grantpt and unlockpt have to come before the slave is opened; until then opening it
        // fails.
        EXPECT_EQ(::grantpt(m_master), 0);
        EXPECT_EQ(::unlockpt(m_master), 0);
        // ptsname may return a static buffer that its next call overwrites, so the name is copied
        // at once.
        m_slaveName = QString::fromLocal8Bit(::ptsname(m_master));
        // Held open by the test, so the terminal outlives the program and its settings can be read afterwards.
        m_slave = ::open(QFile::encodeName(m_slaveName).constData(), O_RDWR | O_NOCTTY);
        EXPECT_GE(m_slave, 0);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    // The destructor closes both descriptors, so a copy would close them a second time.
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;
    ~Terminal()
    {
        ::close(m_slave);
        ::close(m_master);
    }

    const QString &slaveName() const { return m_slaveName; }
    // In the terminal's usual line mode a reader gets nothing until a newline arrives. Keys
    // without "\n" therefore stay pending, which the interrupt test uses. A short write counts as
    // a failure.
    void type(const QByteArray &keys) const
    {
        EXPECT_EQ(::write(m_master, keys.constData(), size_t(keys.size())), ssize_t(keys.size()));
    }
    // What the terminal has shown since the last call, waiting up to timeoutMs for the first bytes.
    QByteArray shown(int timeoutMs) const
    {
        QByteArray bytes;
        pollfd ready { m_master, POLLIN, 0 };
        // The long wait applies until the first bytes come; after that a gap of 50 ms ends the
        // reading. So shown(2000) takes two seconds on a silent terminal, but returns about 50 ms
        // after the last byte otherwise. The master is non-blocking, so a read with nothing to
        // fetch ends the loop and does not hang.
        while (::poll(&ready, 1, bytes.isEmpty() ? timeoutMs : 50) > 0) {
            char buffer[256];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.append(buffer, n);
        }
        return bytes;
    }
    // Echo is a setting of the terminal and not of a descriptor, so a change made by the program
    // through its standard input is seen here through m_slave.
    bool echoes() const
    {
        // Zeroed, so that a failed tcgetattr gives false next to the failed check and not a random
        // flag.
        struct termios settings { };
        EXPECT_EQ(::tcgetattr(m_slave, &settings), 0);
        return (settings.c_lflag & ECHO) != 0;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slaveName;
};

// Starts the program on the terminal and waits for its prompt on stderr.
void startAtPrompt(QProcess &process, const Terminal &terminal, const QStringList &arguments, const QString &keyFile,
    const QString &prompt)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(s("VELTRANO_KEY_FILE"), keyFile);
    process.setProcessEnvironment(environment);
    // Just standard input is the terminal; stdout and stderr remain pipes. That keeps the prompt,
    // read from stderr, apart from the echo, read from the master.
    process.setStandardInputFile(terminal.slaveName());
    // waitForReadyRead watches the current read channel, which is stdout by default, so without
    // this line it would not wake for the prompt.
    process.setReadChannel(QProcess::StandardError);
    process.start(programPath(), arguments);
    ASSERT_TRUE(process.waitForStarted(10000));
    QByteArray err;
    QElapsedTimer timer;
    timer.start();
    // The prompt may arrive in pieces, so it is looked for in everything gathered so far. What is
    // read here is used up: a later readAllStandardError gives just the text that came after it.
    while (!err.contains(prompt.toUtf8()) && timer.elapsed() < 30000) {
        process.waitForReadyRead(1000);
        err += process.readAllStandardError();
    }
    // ASSERT_TRUE leaves this helper alone, not the test that called it, which goes on with its
    // next line.
    ASSERT_TRUE(err.contains(prompt.toUtf8())) << err.toStdString();
}

} // namespace

// Protects the password, checks the settings file byte for byte, then runs a cycle with the same
// key file and another with a different one. The order matters: the later cycles read the settings
// that the first run wrote.
TEST(ProtectPassword, PassAutProtectedFromStandardInputLogsInAManualCycleAndNeverShows)
{
    // Blanks and the settings file's own characters, which a value in the clear would lose or garble.
    const QString password = s(" N0t in=the;clear \"x\" ");
    testutil::PlatformSimOptions options;
    // The simulator is given the login as address and password joined by a colon, outer blanks
    // included, so the password has to come back from the settings file unchanged.
    options.logins = { testutil::PlatformSim::defaultEmail() + u':' + password };
    testutil::PlatformSim sim(options);

    testutil::TempDir home;
    testutil::TempDir keys;
    const QString keyFile = keys.file(s("veltrano.key"));
    const QString database = home.file(s("ledora.fdb"));
    DemoDatabaseOptions data;
    data.merchants = 4;
    data.buyers = 6;
    data.additions = 8;
    data.titles = 16;
    DemoDatabase::create(database, data);
    // PassAut already has a value here, so the test covers replacing it in place. The comment
    // line, the empty key and the CRLF endings are there to be kept. The arg call with three
    // values fills them in one pass, so a percent sign in a path is not taken for a place marker.
    const QByteArray settingsBefore = QStringLiteral("; the platform and the back office\r\n[Geral]\r\nBaseUrl=%1\r\n"
                                                     "EmailAut=%2\r\nPassAut=typed wrong\r\nHostLedora=\r\n"
                                                     "BancoLedora=%3\r\n")
                                          .arg(sim.baseUrl(), testutil::PlatformSim::defaultEmail(), database)
                                          .toUtf8();
    testutil::writeFileBytes(home.file(s("Veltrano.ini")), settingsBefore);
    testutil::writeFileBytes(home.file(s("Veltrano.install.ini")), kInstallationFile);

    // The key is given in lower case while the file and the message have "PassAut", so its name
    // must match in any case. The "\r\n" ends the input and is no part of the password, unlike the
    // blank just before it.
    const testutil::ProgramRun protect = runProgram(
        { s("--protect-password"), s("passaut"), s("--home"), home.path() }, keyFile, password.toUtf8() + "\r\n");
    ASSERT_EQ(protect.exitCode, 0) << protect.errText().toStdString();
    EXPECT_TRUE(protect.outText().isEmpty()) << protect.outText().toStdString();
    EXPECT_EQ(protect.errText().count(u'\n'), 1) << protect.errText().toStdString();
    EXPECT_TRUE(protect.errText().contains(home.file(s("Veltrano.ini")))) << protect.errText().toStdString();
    EXPECT_TRUE(protect.errText().contains(s("\"PassAut\""))) << protect.errText().toStdString();

    const QByteArray settingsAfter = testutil::readFileBytes(home.file(s("Veltrano.ini")));
    const qsizetype lineStart = settingsAfter.indexOf("PassAut=enc1:");
    ASSERT_GE(lineStart, 0) << settingsAfter.toStdString();
    const qsizetype lineEnd = settingsAfter.indexOf("\r\n", lineStart);
    // Cutting the whole entry from both versions leaves an empty line at the same place in each,
    // so the rest must be equal byte for byte. Both calls edit in place, hence the copies.
    EXPECT_EQ(QByteArray(settingsAfter).remove(lineStart, lineEnd - lineStart),
        QByteArray(settingsBefore).replace("PassAut=typed wrong", ""));
    // Searched without its outer blanks, so a copy that had lost them would be found as well.
    EXPECT_FALSE(settingsAfter.contains(password.trimmed().toUtf8()));
    EXPECT_EQ(testutil::readFileBytes(home.file(s("Veltrano.install.ini"))), kInstallationFile);

    const testutil::ProgramRun run
        = runProgram({ s("--run"), s("cycle-manual"), s("--home"), home.path() }, keyFile, std::nullopt);
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    const QList<testutil::JournalEntry> logins = testutil::requestsTo(sim, s("auth/login"));
    ASSERT_FALSE(logins.isEmpty());
    // Status 200 on the first login shows that the program recovered the password from its
    // protected form.
    EXPECT_EQ(logins.first().status, 200) << logins.first().answer.toStdString();
    EXPECT_FALSE(testutil::requestsTo(sim, s("titles/add")).isEmpty()) << run.outText().toStdString();
    for (const testutil::ProgramRun *shown : { &protect, &run }) {
        EXPECT_FALSE(shown->outText().contains(password.trimmed())) << shown->outText().toStdString();
        EXPECT_FALSE(shown->errText().contains(password.trimmed())) << shown->errText().toStdString();
    }

    // With another key file (another user's, another machine's) the program cannot read it: it says so, and the
    // platform gets no password of it.
    testutil::TempDir otherKeys;
    const QString otherKeyFile = otherKeys.file(s("other.key"));
    testutil::TempDir otherHome;
    testutil::writeFileBytes(otherHome.file(s("Veltrano.ini")), "[Geral]\r\nBaseUrl=http://127.0.0.1:9/\r\n");
    // This run is here for its side effect: it creates a valid second key file. Its password goes
    // to another home, so the settings under test stay as they are.
    ASSERT_EQ(runProgram({ s("--protect-password"), s("DbPassword"), s("--home"), otherHome.path() }, otherKeyFile,
                  QByteArray("makes the other key\n"))
                  .exitCode,
        0);
    // The first list is a snapshot, so its size marks where the logins of the next cycle begin.
    // With one login before, checking starts at index 1; if the next cycle sends none, the loop
    // has nothing to check.
    const qsizetype loginsBefore = logins.size();
    const testutil::ProgramRun foreign
        = runProgram({ s("--run"), s("cycle-manual"), s("--home"), home.path() }, otherKeyFile, std::nullopt);
    EXPECT_TRUE(foreign.errText().contains(s("\"PassAut\" em ") + home.file(s("Veltrano.ini"))))
        << foreign.errText().toStdString();
    EXPECT_TRUE(foreign.errText().contains(s("Não foi possível ler uma senha guardada")))
        << foreign.errText().toStdString();
    const QList<testutil::JournalEntry> loginsAfter = testutil::requestsTo(sim, s("auth/login"));
    for (qsizetype i = loginsBefore; i < loginsAfter.size(); ++i)
        EXPECT_NE(loginsAfter[i].status, 200);
}

TEST(ProtectPassword, OnATerminalThePasswordIsAskedOnStderrAndNotEchoed)
{
    testutil::TempDir home;
    testutil::TempDir keys;
    testutil::writeFileBytes(home.file(s("Veltrano.install.ini")), kInstallationFile);
    const QString password = s("typed-at-the-terminal");
    const QString keyFile = keys.file(s("veltrano.key"));

    Terminal terminal;
    // Echo has to be on at the start, or finding it off at the prompt would prove nothing.
    ASSERT_TRUE(terminal.echoes());
    QProcess process;
    startAtPrompt(process, terminal, { s("--protect-password"), s("dbpassword"), s("--home"), home.path() }, keyFile,
        s("Senha de \"DbPassword\""));
    // Checked as soon as the prompt is seen, so the program has to turn the echo off before it
    // prints the prompt.
    EXPECT_FALSE(terminal.echoes()) << "the echo is on while the password is typed";
    terminal.type(password.toUtf8() + "\n");
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // Read after the program has ended, so any echo of the password is already waiting. It also
    // empties the terminal, so the later check sees just what is typed next.
    const QByteArray shownWhileTyping = terminal.shown(300);
    EXPECT_FALSE(shownWhileTyping.contains(password.toUtf8())) << shownWhileTyping.toStdString();
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());

    // The terminal echoes again afterwards, as it did before: what is typed now shows.
    EXPECT_TRUE(terminal.echoes());
    terminal.type("after\n");
    EXPECT_TRUE(terminal.shown(2000).contains("after"));

    const QByteArray installation = testutil::readFileBytes(home.file(s("Veltrano.install.ini")));
    // The file had no DbPassword, so the new entry must follow the old content, which stays
    // unchanged before it.
    EXPECT_TRUE(installation.startsWith(QByteArray(kInstallationFile + "DbPassword=enc1:")))
        << installation.toStdString();
    EXPECT_FALSE(installation.contains(password.toUtf8()));
}

TEST(ProtectPassword, InterruptedAtThePromptTheTerminalEchoesAgainAndNothingIsWritten)
{
    testutil::TempDir home;
    testutil::TempDir keys;
    testutil::writeFileBytes(home.file(s("Veltrano.install.ini")), kInstallationFile);

    // Each signal gets a new terminal and process but the same home, so the file must come through
    // every round unchanged.
    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP }) {
        SCOPED_TRACE(signalNumber);
        // Declared before the process, so it is destroyed after it and the terminal outlasts the
        // program even when an ASSERT leaves the test early.
        Terminal terminal;
        QProcess process;
        startAtPrompt(process, terminal, { s("--protect-password"), s("FallbackPassword"), s("--home"), home.path() },
            keys.file(s("veltrano.key")), s("Senha de \"FallbackPassword\""));
        // No newline follows, so the program is still waiting for the line when the signal comes.
        terminal.type("half a pass");
        ASSERT_FALSE(terminal.echoes());
        ::kill(pid_t(process.processId()), signalNumber);
        ASSERT_TRUE(process.waitForFinished(30000));
        // QProcess reports death by a signal as CrashExit. The program therefore has to restore
        // the echo and still die of the signal; a plain exit with an error code would fail here.
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << "ended by the signal, as without the prompt";
        EXPECT_TRUE(terminal.echoes());
        EXPECT_EQ(testutil::readFileBytes(home.file(s("Veltrano.install.ini"))), kInstallationFile);
    }
}

TEST(ProtectPassword, OnAFullDiskTheSettingsFileStaysWholeAndTheFailureSaysWhy)
{
    testutil::TempDir home;
    testutil::TempDir keys;
    const QString settings = home.file(s("Veltrano.ini"));
    // These are 145 bytes, which also becomes the limit. The prefix "enc1:" is as long as "claro",
    // so any character after it takes the rewritten file past 145.
    const QByteArray before = "[Geral]\r\nBaseUrl=https://plataforma.example/api/v1/\r\nEmailAut=op@example.com\r\n"
                              "PassAut=claro\r\nHostLedora=servidor\r\nBancoLedora=/dados/ledora.fdb\r\n";
    testutil::writeFileBytes(settings, before);
    testutil::ProgramRun run;
    {
        // The program inherits a file-size limit that its key file fits under and the protected value does not:
        // its write fails as on a full disk (EFBIG in place of ENOSPC), for any user and without a small disk.
        const testutil::FileSizeLimit fullDisk(rlim_t(before.size()));
        run = runProgram({ s("--protect-password"), s("PassAut"), s("--home"), home.path() },
            keys.file(s("veltrano.key")), QByteArray("newpass\n"));
    }
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errText().contains(s("Unable to write to %1: File too large").arg(settings)))
        << run.errText().toStdString();
    EXPECT_EQ(testutil::readFileBytes(settings), before);
    // Hidden entries are listed too, so a temporary file left by the failed write would show. The
    // key file lies in another folder and does not count.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { s("Veltrano.ini") });
}

TEST(ProtectPassword, AnUnknownKeyIsAUsageErrorAndAnEmptyInputAFailure)
{
    testutil::TempDir home;
    testutil::TempDir keys;
    testutil::writeFileBytes(home.file(s("Veltrano.install.ini")), kInstallationFile);
    struct Case {
        QStringList arguments;
        QByteArray input;
        int exitCode;
        const char *messagePart;
    };
    // Exit code 2 stands for wrong usage and 1 for a failure while running. In the second case no
    // key is given, so "--home" is taken as the key and named in the message.
    const Case cases[] = {
        { { s("--protect-password"), s("EmailAut"), s("--home"), home.path() }, "segredo\n", 2,
            "chave desconhecida \"EmailAut\"" },
        { { s("--protect-password"), s("--home"), home.path() }, "segredo\n", 2, "chave desconhecida \"--home\"" },
        { { s("--protect-password"), s("DbPassword"), s("--home"), home.path() }, "", 1,
            "Nenhuma senha na entrada padrão" },
        { { s("--protect-password"), s("DbPassword"), s("--home"), home.file(s("missing/folder")) }, "segredo\n", 1,
            "Unable to write to " },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.messagePart);
        const testutil::ProgramRun run = runProgram(c.arguments, keys.file(s("veltrano.key")), c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errText().toStdString();
        EXPECT_TRUE(run.errText().contains(s(c.messagePart))) << run.errText().toStdString();
        EXPECT_FALSE(run.errText().contains(s("segredo")));
        // Every case must leave this file as it was, including the one whose home is a missing
        // folder.
        EXPECT_EQ(testutil::readFileBytes(home.file(s("Veltrano.install.ini"))), kInstallationFile);
    }
}

// A Veltrano.ini that is a symbolic link (to a shared settings folder, say): the password is protected in the
// link's target and the link stays; the clear password is left nowhere. A link whose target is gone is refused,
// and nothing is made in its place.
TEST(ProtectPassword, ThroughASymbolicLinkTheTargetIsProtectedAndTheLinkStays)
{
    testutil::TempDir home;
    testutil::TempDir shared;
    testutil::TempDir keys;
    const QString link = home.file(s("Veltrano.ini"));
    const QString target = shared.file(s("Veltrano.ini"));
    testutil::writeFileBytes(target, "[Geral]\r\nEmailAut=op@example.com\r\nPassAut=senha-em-claro\r\n");
    // A relative link is resolved from the folder that holds it, not from the working directory,
    // so the program has to follow it from home.
    ASSERT_TRUE(QFile::link(QDir(home.path()).relativeFilePath(target), link)); // a relative link

    testutil::ProgramRun run = runProgram({ s("--protect-password"), s("PassAut"), s("--home"), home.path() },
        keys.file(s("veltrano.key")), QByteArray("nova-senha\n"));
    EXPECT_EQ(run.exitCode, 0) << run.errText().toStdString();
    // Saving by renaming a new file over the link's path would turn the link into a plain file;
    // this check and the next catch that.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).canonicalFilePath(), QFileInfo(target).canonicalFilePath());
    const QByteArray written = testutil::readFileBytes(target);
    EXPECT_TRUE(written.contains("PassAut=enc1:")) << written.constData();
    EXPECT_TRUE(written.contains("EmailAut=op@example.com\r\n"));
    EXPECT_FALSE(written.contains("senha-em-claro"));
    // The listing includes hidden files, so a backup or temporary copy that might hold the clear
    // password would show up beside the target.
    EXPECT_EQ(QDir(shared.path()).entryList(QDir::Files | QDir::Hidden), QStringList { s("Veltrano.ini") });

    // The link now points to nothing. isSymLink still answers true for such a link, while
    // QFile::exists on the target tells whether the program made a new file there.
    ASSERT_TRUE(QFile::remove(target));
    run = runProgram({ s("--protect-password"), s("PassAut"), s("--home"), home.path() }, keys.file(s("veltrano.key")),
        QByteArray("nova-senha\n"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errText().contains(s("link simbólico para "))) << run.errText().toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(run.errText().contains(s("nova-senha")));
}
