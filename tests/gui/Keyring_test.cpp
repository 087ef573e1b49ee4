// "PassAut" in the desktop keyring, through the window, against a real Secret Service: GNOME Keyring on a D-Bus
// session of the test's own. "Salvar" puts the password in the keyring and only a marker in the file, a new window
// reads it back, and a keyring that is locked or absent leaves the protected form in the file with one entry in
// the service log.

#include "app/runtime/Engine.h"
#include "app/secrets/ProtectedPassword.h"
#include "app/settings/IniFile.h"
#include "gui/DesktopKeyring.h"
#include "gui/GuiTestApplication.h"
#include "gui/MainWindow.h"
#include "gui/WindowHost.h"
#include "util/QtPrinters.h"
#include "util/SecretService.h"
#include "util/TempDir.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace veltrano;

namespace {

// The bus and the keyring must be there before the application object and the keyring library first look for
// them; the library keeps its session with that one keyring for the program's life.
class KeyringEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        data = std::make_unique<testutil::TempDir>();
        bus = std::make_unique<testutil::PrivateSessionBus>();
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
        daemon = std::make_unique<testutil::KeyringDaemon>(*bus, data->path(), QByteArray("senha-do-chaveiro"));
    }
    void TearDown() override
    {
        daemon.reset();
        bus.reset();
        data.reset();
    }
    static inline std::unique_ptr<testutil::TempDir> data;
    static inline std::unique_ptr<testutil::PrivateSessionBus> bus;
    static inline std::unique_ptr<testutil::KeyringDaemon> daemon;
};

[[maybe_unused]] const auto *const keyringEnvironment = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);
[[maybe_unused]] const auto *const applicationEnvironment = guitest::registerApplication();

class KeyringTest : public ::testing::Test {
protected:
    ~KeyringTest() override
    {
        host.shutDown();
        window.reset();
        engine.stop();
    }

    QString settingsPath() const { return QDir(home.path()).filePath(QStringLiteral("Veltrano.ini")); }
    std::optional<QString> storedPassAut() const
    {
        return IniFile(settingsPath()).readValue(QStringLiteral("Geral"), QStringLiteral("PassAut"));
    }
    QString entry() const { return QStringLiteral("PassAut@") + QDir(home.path()).absolutePath(); }
    QString marker() const { return QStringLiteral("keyring:") + entry(); }
    ProtectedPassword passwords() const { return ProtectedPassword(keys.file(QStringLiteral("secret.key"))); }

    // A window like the program's: the desktop keyring, a key file of the test.
    MainWindow &open()
    {
        window.reset();
        messages.clear();
        MainWindow::Environment environment;
        environment.homeFolder = home.path();
        environment.keyFilePath = keys.file(QStringLiteral("secret.key"));
        environment.keyring = std::make_shared<DesktopKeyring>(std::chrono::seconds(30));
        environment.messageBox = [this](QMessageBox::Icon, const QString &text) { messages.push_back(text); };
        environment.notificationAreaAvailable = [] { return true; };
        window = std::make_unique<MainWindow>(std::move(environment), host, engine);
        window->show();
        return *window;
    }

    QLineEdit *passwordBox() { return window->findChild<QLineEdit *>(QStringLiteral("platformPasswordEdit")); }
    void clickSalvar()
    {
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("saveSettingsButton")), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    void save(const QString &typed)
    {
        // As typed: the box says it was edited.
        passwordBox()->setText(typed);
        passwordBox()->setModified(true);
        clickSalvar();
    }
    QStringList serviceLog()
    {
        return window->findChild<QPlainTextEdit *>(QStringLiteral("serviceLog"))
            ->toPlainText()
            .split(u'\n', Qt::SkipEmptyParts);
    }
    std::optional<QString> inKeyring() const
    {
        return KeyringEnvironment::daemon->lookup(
            { QStringLiteral("server"), DesktopKeyring::serviceName(), QStringLiteral("user"), entry() });
    }
    // "Salvar" could not use the keyring: the password is in the file, protected, and the log says so once.
    void expectProtectedInTheFileWithOneLogEntry(const QString &password)
    {
        const std::optional<QString> stored = storedPassAut();
        ASSERT_TRUE(stored.has_value());
        EXPECT_TRUE(ProtectedPassword::isProtected(*stored)) << stored->toStdString();
        EXPECT_EQ(passwords().reveal(*stored), password);
        const QStringList log = serviceLog();
        ASSERT_EQ(log.size(), 1) << log.join(u'\n').toStdString();
        EXPECT_TRUE(log[0].startsWith(QStringLiteral("A senha de PassAut não foi guardada no chaveiro da sessão (")))
            << log[0].toStdString();
        EXPECT_TRUE(log[0].endsWith(QStringLiteral("; foi gravada em %1 na forma protegida.").arg(settingsPath())))
            << log[0].toStdString();
        EXPECT_FALSE(log[0].contains(password));
    }

    testutil::TempDir home;
    testutil::TempDir keys;
    std::vector<QString> messages;
    WindowHost host;
    Engine engine { [](Job) {}, JobEnd::WhenHandled };
    std::unique_ptr<MainWindow> window;
};

} // namespace

TEST_F(KeyringTest, SalvarKeepsPassAutInTheKeyringAndANewWindowReadsItBack)
{
    // A file from another installation, the password in the clear: still read, and moved on "Salvar".
    testutil::writeFileBytes(settingsPath(), "[Geral]\r\nEmailAut=op@example.com\r\nPassAut=em claro\r\n");
    open();
    EXPECT_EQ(passwordBox()->text(), QStringLiteral("em claro"));

    const QString password = QString::fromUtf8("N0va s\u00eanha;=\"x\"");
    save(password);
    EXPECT_EQ(storedPassAut(), marker()) << serviceLog().join(u'\n').toStdString();
    const QByteArray file = testutil::readFileBytes(settingsPath());
    EXPECT_FALSE(file.contains(password.toUtf8())) << file.toStdString();
    EXPECT_FALSE(file.contains("em claro")) << file.toStdString();
    EXPECT_EQ(inKeyring(), password);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(serviceLog().isEmpty()) << serviceLog().join(u'\n').toStdString();

    open();
    EXPECT_EQ(passwordBox()->text(), password);
    EXPECT_TRUE(messages.empty());

    // Saved again with another password, the same entry changes and the file keeps the same marker.
    save(QStringLiteral("terceira"));
    EXPECT_EQ(inKeyring(), QStringLiteral("terceira"));
    EXPECT_EQ(storedPassAut(), marker());
}

TEST_F(KeyringTest, AProtectedValueIsReadAndMovesToTheKeyringOnSalvar)
{
    testutil::writeFileBytes(
        settingsPath(), "[Geral]\r\nPassAut=" + passwords().protect(QStringLiteral("protegida")).toLatin1() + "\r\n");
    open();
    EXPECT_EQ(passwordBox()->text(), QStringLiteral("protegida"));
    // Saved as it was read: the same password leaves the file for the keyring.
    clickSalvar();
    EXPECT_EQ(storedPassAut(), marker()) << serviceLog().join(u'\n').toStdString();
    EXPECT_EQ(inKeyring(), QStringLiteral("protegida"));
}

// Last, as it leaves the keyring locked and then stops it.
TEST_F(KeyringTest, ALockedOrAbsentKeyringLeavesTheProtectedFormWithOneLogEntry)
{
    testutil::writeFileBytes(settingsPath(), "[Geral]\r\nPassAut=antes\r\n");
    open();
    save(QStringLiteral("no chaveiro"));
    ASSERT_EQ(storedPassAut(), marker());

    KeyringEnvironment::daemon->lockLoginKeyring();
    // Its password cannot be read now: the operator is told, the box is empty, and "Salvar" with the box untouched
    // keeps the marker, since the password is still in the keyring.
    open();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("\"PassAut\" em ") + settingsPath()))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("chaveiro da sessão"))) << messages[0].toStdString();
    EXPECT_FALSE(messages[0].contains(QStringLiteral("no chaveiro")));
    EXPECT_EQ(passwordBox()->text(), QString());
    clickSalvar();
    EXPECT_EQ(storedPassAut(), marker());
    EXPECT_TRUE(serviceLog().isEmpty()) << serviceLog().join(u'\n').toStdString();

    // A password typed while the keyring is locked goes to the file, protected.
    save(QStringLiteral("com o chaveiro trancado"));
    expectProtectedInTheFileWithOneLogEntry(QStringLiteral("com o chaveiro trancado"));
    EXPECT_EQ(messages.size(), 1u);

    // And so without any keyring on the session.
    KeyringEnvironment::daemon.reset();
    testutil::writeFileBytes(settingsPath(), "[Geral]\r\nPassAut=antiga\r\n");
    open();
    save(QStringLiteral("sem chaveiro"));
    expectProtectedInTheFileWithOneLogEntry(QStringLiteral("sem chaveiro"));
    EXPECT_TRUE(messages.empty());
}
