#include "app/runtime/AgentRuntime.h"
#include "app/settings/InstallationSettings.h"

#include "util/QtPrinters.h"
#include "util/TempDir.h"
#include "util/Utf8Text.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace veltrano;

namespace {

using testutil::s;

// The key file of the protected passwords, in the test's folder instead of the user's own.
class AgentRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override { qputenv("VELTRANO_KEY_FILE", home.file(s("secret.key")).toUtf8()); }
    void TearDown() override { qunsetenv("VELTRANO_KEY_FILE"); }

    testutil::TempDir home;
};

// What is read once at start-up feeds the log: its size from the installation (or the default when the
// installation is at fault), and every secret that was read kept out of it, even when the settings file
// could not be read after the installation was.
TEST_F(AgentRuntimeTest, TheLogTakesWhatTheSettingsGaveAsFarAsTheyCouldBeRead)
{
    struct Case {
        const char *name;
        QByteArray installation;
        bool settingsFileReadable;
        bool readWhole;
        qint64 logMaxBytes;
        QStringList secretsKeptOut;
    };
    const QByteArray installation = "[Instalacao]\r\nDbPassword=segredo-do-banco\r\nLogMaxBytes=5000\r\n";
    const Case cases[] = {
        { "all read", installation, true, true, 5000, { s("segredo-do-banco"), s("segredo-da-plataforma") } },
        { "settings file unreadable", installation, false, false, 5000, { s("segredo-do-banco") } },
        { "installation at fault", "[Instalacao]\r\nDbPassword=segredo-do-banco\r\nLogMaxBytes=muito\r\n", true, false,
            PersistentLog::Options().maxBytes, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir folder;
        testutil::writeFileBytes(folder.file(InstallationSettings::fileName()), c.installation);
        const QString settingsPath = folder.file(s("Veltrano.ini"));
        if (c.settingsFileReadable)
            testutil::writeFileBytes(settingsPath, "[Geral]\r\nPassAut=segredo-da-plataforma\r\n");
        else
            ASSERT_TRUE(QDir(folder.path()).mkdir(s("Veltrano.ini"))); // a folder in its place

        AgentRuntime runtime(folder.path());
        const QString error = runtime.setupError().value_or(QString());
        EXPECT_EQ(runtime.setupError().has_value(), !c.readWhole) << error.toStdString();
        if (!c.settingsFileReadable) {
            EXPECT_TRUE(error.contains(settingsPath)) << error.toStdString();
        }
        EXPECT_EQ(runtime.homeFolder(), folder.path());
        EXPECT_EQ(runtime.log().options().maxBytes, c.logMaxBytes);

        runtime.log().record(PersistentLog::Severity::Info, s("segredos: segredo-do-banco segredo-da-plataforma"));
        const QString logText = QString::fromUtf8(testutil::readFileBytes(runtime.log().options().filePath));
        EXPECT_TRUE(logText.contains(s("segredos: "))) << logText.toStdString();
        for (const QString &secret : c.secretsKeptOut)
            EXPECT_FALSE(logText.contains(secret)) << logText.toStdString();
    }
}

// The runtime holds the folder's lock for its life: a second one on the folder is told who has it.
TEST_F(AgentRuntimeTest, HoldsTheFolderLockWhileItLives)
{
    testutil::writeFileBytes(home.file(s("Veltrano.ini")), "[Geral]\r\n");
    {
        AgentRuntime first(home.path());
        ASSERT_EQ(first.takeFolderLock(s("--headless")), std::nullopt);
        AgentRuntime second(home.path());
        const std::optional<QString> refused = second.takeFolderLock(s("janela"));
        ASSERT_TRUE(refused.has_value());
        EXPECT_TRUE(refused->contains(s("--headless"))) << refused->toStdString();
    }
    AgentRuntime after(home.path());
    EXPECT_EQ(after.takeFolderLock(s("janela")), std::nullopt);
}

} // namespace
