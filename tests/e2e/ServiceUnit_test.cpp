// The systemd unit as the package installs it: systemd-analyze verify takes every line of it, and the passwords it
// loads with LoadCredentialEncrypted= reach the program. Each password is encrypted with systemd-creds, as the
// README tells the administrator, under a host key of the test's own, and decrypted under the unit's credential
// name into a credentials folder, as systemd does when the service starts; --check then names each credential.

#include "util/ProgramRun.h"
#include "util/QtPrinters.h"
#include "util/TempDir.h"
#include "util/Utf8Text.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using testutil::s;

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
};

ToolRun runTool(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
    const QByteArray &input = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted(10000)) << program.toStdString();
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll() };
}

} // namespace

TEST(ServiceUnit, SystemdTakesEveryLineAndTheEncryptedPasswordsReachTheProgram)
{
    for (const char *tool : { "systemd-analyze", "systemd-creds" }) {
        if (QStandardPaths::findExecutable(s(tool)).isEmpty())
            GTEST_SKIP() << tool << " is missing (scripts/install-deps installs systemd)";
    }
    const QString unitText
        = QString::fromUtf8(testutil::readFileBytes(s(VELTRANO_TEST_BUILD_DIR "/packaging/veltrano.service")));
    ASSERT_FALSE(unitText.isEmpty());

    // A core dump would hold the passwords in clear.
    EXPECT_TRUE(unitText.contains(s("\nLimitCORE=0\n"))) << unitText.toStdString();

    // Each password by its settings key, from a file in systemd's credential store named after the service.
    QMap<QString, QString> credentialFiles;
    const QRegularExpression line(s("^LoadCredentialEncrypted=([^:\\n]+):(.+)$"), QRegularExpression::MultilineOption);
    for (auto match = line.globalMatch(unitText); match.hasNext();) {
        const auto m = match.next();
        credentialFiles.insert(m.captured(1), m.captured(2));
    }
    const QStringList keys { s("DbPassword"), s("DefaultPassword"), s("FallbackPassword"), s("MailPassword"),
        s("PassAut") };
    EXPECT_EQ(credentialFiles.keys(), keys);
    for (const QString &key : keys)
        EXPECT_EQ(credentialFiles.value(key), s("veltrano.") + key);

    // The installed unit runs the installed program; here the built one stands in for it.
    testutil::TempDir dir;
    QString verifiable = unitText;
    verifiable.replace(QRegularExpression(s("^ExecStart=\\S+"), QRegularExpression::MultilineOption),
        s("ExecStart=") + testutil::programPath());
    testutil::writeFileBytes(dir.file(s("veltrano.service")), verifiable.toUtf8());
    // The manual page that Documentation= names is the package's, not installed where the tests run (the package
    // check verifies the installed unit with it).
    const ToolRun verify = runTool(s("systemd-analyze"),
        { s("verify"), s("--man=no"), dir.file(s("veltrano.service")) }, QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(verify.exitCode, 0) << verify.out.toStdString();
    // A line systemd does not understand is only a warning ("..., ignoring."): none may be there.
    EXPECT_FALSE(verify.out.contains("ignoring")) << verify.out.toStdString();
    EXPECT_FALSE(verify.out.contains("Unknown")) << verify.out.toStdString();
    // The documentation it names is what the package installs: the manual page and the compressed README.
    EXPECT_TRUE(unitText.contains(s("\nDocumentation=man:veltrano(1) file:/usr/share/doc/veltrano/README.md.gz\n")));

    // The sandbox's exposure, as systemd rates it: what the unit gives up must not shrink (1.7 with Debian 12's
    // systemd, the best of Debian's own units being 2.3).
    const ToolRun security = runTool(s("systemd-analyze"),
        { s("security"), s("--offline=true"), s("--no-pager"), dir.file(s("veltrano.service")) },
        QProcessEnvironment::systemEnvironment());
    const QRegularExpressionMatch exposure
        = QRegularExpression(s("Overall exposure level for veltrano.service: ([0-9.]+)"))
              .match(QString::fromUtf8(security.out));
    ASSERT_TRUE(exposure.hasMatch()) << security.out.toStdString();
    EXPECT_LE(exposure.captured(1).toDouble(), 1.7) << security.out.toStdString();

    QProcessEnvironment creds = QProcessEnvironment::systemEnvironment();
    creds.insert(s("SYSTEMD_CREDENTIAL_SECRET"), dir.file(s("credential.secret")));
    QDir().mkpath(dir.file(s("credstore.encrypted")));
    QDir().mkpath(dir.file(s("credentials")));
    QDir().mkpath(dir.file(s("home")));
    for (const QString &key : keys) {
        SCOPED_TRACE(key.toStdString());
        const QString stored = dir.file(s("credstore.encrypted/") + credentialFiles.value(key));
        const ToolRun encrypt
            = runTool(s("systemd-creds"), { s("encrypt"), s("--with-key=host"), s("--name=") + key, s("-"), stored },
                creds, (s("senha de ") + key + u'\n').toUtf8());
        ASSERT_EQ(encrypt.exitCode, 0) << encrypt.out.toStdString();
        EXPECT_FALSE(testutil::readFileBytes(stored).contains("senha de")) << "not encrypted";
        const ToolRun decrypt = runTool(
            s("systemd-creds"), { s("decrypt"), s("--name=") + key, stored, dir.file(s("credentials/") + key) }, creds);
        ASSERT_EQ(decrypt.exitCode, 0) << decrypt.out.toStdString();
    }

    QProcessEnvironment service = QProcessEnvironment::systemEnvironment();
    service.insert(s("CREDENTIALS_DIRECTORY"), dir.file(s("credentials")));
    for (const QString &key : keys)
        service.remove(s("VELTRANO_") + key.toUpper());
    const testutil::ProgramRun check = testutil::runBuiltProgram(
        { s("--check"), s("--home"), dir.file(s("home")) }, { .environment = service, .timeoutMs = 120000 });
    // Nothing else is set up: the database and the platform fail, the passwords are what is looked at here.
    const QStringList lines = check.outLines();
    for (const QString &key : keys) {
        const QString expected
            = s("Senha %1: ok (credencial do systemd %2)").arg(key, dir.file(s("credentials/") + key));
        EXPECT_TRUE(lines.contains(expected)) << expected.toStdString() << "\n" << check.outText().toStdString();
    }
    EXPECT_FALSE(check.outText().contains(s("senha de"))) << check.outText().toStdString();
    EXPECT_FALSE(check.errText().contains(s("senha de"))) << check.errText().toStdString();
}
