/*
 * Drives a real MainWindow through its named child widgets and checks what reaches the settings
 * file, the message boxes and the engine's jobs. The fixture joins the window to a WindowHost and
 * an Engine whose job body the test supplies. A click or a direct call asks for a job, the job
 * runs on the engine's thread, and its end comes back as an event on the window's thread, so a
 * test must let events run, mostly through waitUntil, before it looks at the outcome. Gate holds a
 * job halfway where a test needs one in progress. Set jobBody before the job starts, because the
 * engine's thread reads it without a lock.
 */
#include "app/runtime/Engine.h"
#include "app/secrets/ProtectedPassword.h"
#include "app/settings/IniFile.h"
#include "gui/GuiTestApplication.h"
#include "gui/MainWindow.h"
#include "gui/ToggleSwitch.h"
#include "gui/WindowConsoleControl.h"
#include "gui/WindowHost.h"
#include "gui/WindowUpdates.h"
#include "util/FileLimits.h"
#include "util/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <QToolButton>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

using namespace veltrano;

namespace {

// Registered during static initialization, so the QApplication exists by the time the first
// fixture builds its timers and widgets.
[[maybe_unused]] const auto *const applicationEnvironment = guitest::registerApplication();

// Handles window events until the condition holds or ten seconds have passed.
bool waitUntil(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(10000);
    // The condition is tested first: if it already holds, the function returns without handling a
    // single event, and whatever is queued by then stays queued. It may also be called from inside
    // a message box callback, where it acts as a nested event loop.
    while (!condition()) {
        // A timeout is reported, not recorded as a failure, so a caller that depends on the
        // condition wraps the call in ASSERT_TRUE.
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending; the short sleep keeps the loop
        // from spinning and leaves the processor to the engine's thread.
        QThread::msleep(2);
    }
    return true;
}

// Holds a job on the engine thread until the test lets it go.
class Gate {
public:
    // Sets the entered flag before blocking, so once entered() is true the job is in progress and
    // stays so until open(). The predicate covers both a spurious wake-up and an open() that came
    // before this call, which lets the job straight through.
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    // Asked repeatedly instead of blocking, because the window's thread has to go on handling
    // events while it waits for the job to arrive.
    bool entered()
    {
        std::lock_guard lock(m_mutex);
        return m_entered;
    }
    // Opens for good: there is no way to close the gate again, so later jobs pass through it
    // without stopping. Calling it twice does no harm, which the fixture's destructor relies on.
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    // Guards both flags, which are set and read on different threads.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
};

// One call of the window's message box function, kept for the test to compare.
struct Message {
    QMessageBox::Icon icon;
    QString text;
};

// A window over a real engine thread whose jobs the test scripts, in a fresh program folder.
class MainWindowTest : public ::testing::Test {
protected:
    // The queued connection runs the append on the thread the engine object belongs to, not on the
    // one that ran the job. That is why tests can read `finished` without a lock, and why it grows
    // only while events are being handled.
    MainWindowTest()
    {
        QObject::connect(
            &engine, &Engine::jobFinished, &engine, [this](Job job, bool, const QString &) { finished.push_back(job); },
            Qt::QueuedConnection);
    }

    // The order matters. A test that left early at a failed ASSERT may still have a job held at
    // the gate, and that job could not end unless the gate opens first. The window then goes
    // before the engine is stopped, since it was built on references to both the host and the
    // engine.
    ~MainWindowTest() override
    {
        gate.open();
        host.shutDown();
        window.reset();
        engine.stop();
    }

    // Writes the bytes as given, line endings included. Call it before open() when the window is
    // to start from these settings.
    void writeSettings(const QByteArray &content)
    {
        testutil::writeFileBytes(QDir(home.path()).filePath(QStringLiteral("Veltrano.ini")), content);
    }

    // Reads the file anew at each call. An empty optional means the key was never stored, which
    // tests tell apart from a stored "0".
    std::optional<QString> storedSwitch() const
    {
        return IniFile(QDir(home.path()).filePath(QStringLiteral("Veltrano.ini")))
            .readValue(QStringLiteral("Geral"), QStringLiteral("Ativarstatus"));
    }

    // Builds the window in the fixture's folders, with the message box and the notification area
    // replaced by functions the test controls.
    MainWindow &open(bool notificationArea = true)
    {
        MainWindow::Environment environment;
        environment.homeFolder = home.path();
        environment.installation.merchantDocumentPreset = QStringLiteral("12345678000195");
        environment.keyFilePath = keys.file(QStringLiteral("secret.key"));
        // Records the message instead of opening a modal box that would wait for an operator.
        // onMessage runs inside the call, so a test can look at the window, or handle events,
        // while the box would be on the screen.
        environment.messageBox = [this](QMessageBox::Icon icon, const QString &text) {
            messages.push_back({ icon, text });
            onMessage();
        };
        notificationAreaNow = notificationArea;
        // Reads the member at each call, not the argument, so a test can make the notification
        // area appear after the window is open.
        environment.notificationAreaAvailable = [this] { return notificationAreaNow; };
        // The new window is complete before the assignment destroys the one held until then. A
        // test that must not have two windows on the same host and engine at once resets `window`
        // first.
        window = std::make_unique<MainWindow>(std::move(environment), host, engine);
        window->show();
        return *window;
    }

    // Finds a child by type and object name. A missing one is recorded with its name through
    // EXPECT, because the ASSERT macros cannot be used in a function that returns a value.
    template <typename T> T *child(const char *name)
    {
        T *found = window->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QTimer *processingTimer() { return child<QTimer>("processingTimer"); }

    // `jobs` is the total since the fixture was built, not since the last call. A test that runs
    // several jobs notes finished.size() first and waits for that number plus one.
    bool waitForFinished(std::size_t jobs)
    {
        return waitUntil([&] { return finished.size() >= jobs; });
    }

    testutil::TempDir home;
    testutil::TempDir keys;
    std::vector<Message> messages;
    // Starts as a function that does nothing, so the message box callback can call it without a
    // check.
    std::function<void()> onMessage = [] {};
    std::vector<Job> finished;
    Gate gate;
    // Guards jobsRun, to which the engine's thread adds each job as it starts, before jobBody
    // runs. A job that was refused therefore never shows up in the list, while one that fails
    // does.
    std::mutex jobsMutex;
    std::vector<Job> jobsRun;
    // What the test wants the job to do; left empty, the job ends normally at once. An exception
    // thrown from it makes the run a failed one, with the exception's text as the message.
    std::function<void(Job)> jobBody;
    WindowHost host;
    bool notificationAreaNow = true;
    // Declared after the members its job function uses, so it is destroyed before them; the window
    // comes after it and goes first.
    Engine engine { [this](Job job) {
                       {
                           // The inner block releases the lock before jobBody runs. Otherwise a
                           // job held at the gate would keep jobsMutex, and a test reading jobsRun
                           // meanwhile would block for good.
                           std::lock_guard lock(jobsMutex);
                           jobsRun.push_back(job);
                       }
                       if (jobBody)
                           jobBody(job);
                   },
        JobEnd::WhenHandled };
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, ShowsEveryControlWithItsNameAndCaption)
{
    MainWindow &form = open();

    EXPECT_EQ(form.windowTitle(), QStringLiteral("Integração LedoraWeb 1.0"));
    // Equal minimum and maximum sizes fix the window's size, so the operator cannot resize it.
    EXPECT_EQ(form.minimumSize(), QSize(643, 368));
    EXPECT_EQ(form.maximumSize(), QSize(643, 368));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowSystemMenuHint);
    // Without this flag Qt applies its default title bar hints, so it goes together with the two
    // absent hints checked above.
    EXPECT_TRUE(form.windowFlags() & Qt::CustomizeWindowHint);

    auto *pages = child<QTabWidget>("pages");
    // The order is part of the check: another test goes to a page by its index, 2 for "Processos
    // Manual", and expects 0 to be "Serviços".
    const std::vector<std::pair<const char *, QString>> tabs = {
        { "servicesPage", QStringLiteral("Serviços") },
        { "jsonPage", QStringLiteral("Código Json") },
        { "manualPage", QStringLiteral("Processos Manual") },
        { "settingsPage", QStringLiteral("Configurações") },
    };
    // Must stop the test on a mismatch, since the loop dereferences the page at each of the four
    // indexes.
    ASSERT_EQ(pages->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pages->widget(i)->objectName(), QString::fromLatin1(tabs[i].first));
        EXPECT_EQ(pages->tabText(i), tabs[i].second);
    }
    EXPECT_EQ(pages->currentIndex(), 0);

    const std::vector<std::pair<const char *, QString>> buttons = {
        { "updateMerchantsButton", QStringLiteral("Atualizar Cedente") },
        { "updateBuyersButton", QStringLiteral("Atualizar Sacados") },
        { "updateAdditionsButton", QStringLiteral("Atualizar Aditivos") },
        { "operationsButton", QStringLiteral("Operações") },
        { "saveSettingsButton", QStringLiteral("Salvar") },
        { "exitButton", QStringLiteral("Sair") },
    };
    for (const auto &[name, caption] : buttons)
        EXPECT_EQ(child<QPushButton>(name)->text(), caption) << name;
    EXPECT_EQ(child<QPushButton>("saveSettingsButton")->toolTip(), QStringLiteral("Salvar Partametros"));

    const std::vector<std::pair<const char *, QString>> checkBoxes = {
        { "openTitlesCheckBox", QStringLiteral("Títulos abertos antes da data") },
        { "saveJsonCheckBox", QStringLiteral("Salvar Json") },
    };
    for (const auto &[name, caption] : checkBoxes) {
        EXPECT_EQ(child<QCheckBox>(name)->text(), caption) << name;
        EXPECT_FALSE(child<QCheckBox>(name)->isChecked()) << name;
    }

    // Every labelled edit box carries its caption through its label's buddy.
    const std::vector<std::pair<const char *, QString>> labelled = {
        { "merchantDocumentEdit", QStringLiteral("Cpf  do Cedente") },
        { "baseUrlEdit", QStringLiteral("Base URL") },
        { "platformEmailEdit", QStringLiteral("Email de Autenticação") },
        { "platformPasswordEdit", QStringLiteral("Senha de autenticação") },
        { "databaseServerEdit", QStringLiteral("Host Name (Servidor)") },
        { "databasePathEdit", QStringLiteral("Banco Ledora") },
    };
    for (const auto &[name, caption] : labelled) {
        auto *edit = child<QLineEdit>(name);
        // Stays empty when no label has this box as its buddy, and the comparison below then fails
        // with the box's name.
        QString labelText;
        for (auto *label : form.findChildren<QLabel *>())
            if (label->buddy() == edit)
                labelText = label->text();
        EXPECT_EQ(labelText, caption) << name;
    }
    EXPECT_EQ(child<QLineEdit>("platformPasswordEdit")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(child<QLineEdit>("merchantDocumentEdit")->text(), QStringLiteral("12345678000195"));
    EXPECT_EQ(child<QLineEdit>("databaseServerEdit")->text(), QStringLiteral("localhost"));
    EXPECT_NE(child<QToolButton>("chooseDatabaseButton"), nullptr);

    auto *log = child<QPlainTextEdit>("serviceLog");
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_EQ(log->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_FALSE(child<QPlainTextEdit>("jsonView")->isReadOnly());
    EXPECT_EQ(child<QLabel>("progressLabel")->text(), QStringLiteral("Processo..."));
    EXPECT_NE(child<QProgressBar>("progressBar"), nullptr);

    auto *date = child<QDateEdit>("additionsDateEdit");
    EXPECT_EQ(date->date(), QDate::currentDate());
    EXPECT_TRUE(date->calendarPopup());
    auto *dateGroup = qobject_cast<QGroupBox *>(date->parentWidget());
    ASSERT_NE(dateGroup, nullptr);
    EXPECT_EQ(dateGroup->title(), QStringLiteral("Data Aditivos"));

    // Searched from the bar and not from the window, so a switch placed elsewhere in the window
    // would fail.
    EXPECT_NE(child<QWidget>("bottomBar")->findChild<ToggleSwitch *>(QStringLiteral("automaticSwitch")), nullptr);
    EXPECT_LE(child<QProgressBar>("activityIndicator")->height(), 9);

    const std::vector<std::tuple<const char *, const char *, QString>> menuItems = {
        { "exitMenu", "minimiseAction", QStringLiteral("Minimizar") },
        { "exitMenu", "quitAction", QStringLiteral("Sair do Sistema") },
        { "trayMenu", "trayOpenAction", QStringLiteral("Abrir Aplicativo") },
        { "trayMenu", "trayQuitAction", QStringLiteral("Encerrar o Integrador") },
    };
    for (const auto &[menu, item, caption] : menuItems) {
        auto *action = child<QAction>(item);
        EXPECT_EQ(action->text(), caption) << item;
        EXPECT_TRUE(child<QMenu>(menu)->actions().contains(action)) << item;
    }
    EXPECT_EQ(child<QPushButton>("exitButton")->menu(), child<QMenu>("exitMenu"));
    auto *icon = child<QSystemTrayIcon>("trayIcon");
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Veltrano"));
    EXPECT_EQ(icon->contextMenu(), child<QMenu>("trayMenu"));

    // The interval, 20 seconds, is set even while the timer is off, so turning automatic mode on
    // only has to start it.
    EXPECT_EQ(processingTimer()->interval(), 20000);
    EXPECT_FALSE(processingTimer()->isActive());
    EXPECT_EQ(child<QTimer>("indicatorTimer")->interval(), 1000);
    EXPECT_TRUE(child<QTimer>("indicatorTimer")->isActive());

    // Opening the window without a settings file must not create one; the defaults checked above
    // exist in the boxes alone.
    EXPECT_FALSE(QFile::exists(QDir(home.path()).filePath(QStringLiteral("Veltrano.ini"))));
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, StartUpLeavesAnExistingArchiveFolderAlone)
{
    QDir(home.path()).mkpath(QStringLiteral("Integracao"));
    const QString archive = QDir(home.path()).filePath(QStringLiteral("Integracao/Aditivo-1.txt"));
    testutil::writeFileBytes(archive, "linha 1\r\n");
    open();
    // The raw bytes are compared, so a rewrite that changed nothing but the line ending would fail
    // too.
    EXPECT_EQ(testutil::readFileBytes(archive), QByteArray("linha 1\r\n"));
}

TEST_F(MainWindowTest, StoredSwitchStateDecidesAutomaticModeAtStart)
{
    struct Case {
        QByteArray file;
        bool on;
    };
    // The last case is an empty file: a missing key counts as automatic mode off.
    const std::vector<Case> cases = {
        { "[Geral]\r\nAtivarstatus=1\r\n", true },
        { "[Geral]\r\nAtivarstatus=0\r\n", false },
        { "", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        writeSettings(c.file);
        open();
        EXPECT_EQ(child<ToggleSwitch>("automaticSwitch")->isChecked(), c.on);
        EXPECT_EQ(processingTimer()->isActive(), c.on);
        EXPECT_EQ(processingTimer()->interval(), 20000);
        // The activity indicator shows a marquee exactly while automatic mode is on.
        auto *indicator = child<QProgressBar>("activityIndicator");
        // A QProgressBar with a range of 0 to 0 draws a busy marquee, so its maximum tells which
        // mode is shown.
        EXPECT_EQ(indicator->maximum() == 0, c.on);
        // Removed before the next case, because open() would otherwise build the next window while
        // this one is still alive.
        window.reset();
    }
}

TEST_F(MainWindowTest, SwitchSetsTheProcessingTimerByClickAndBySpaceBar)
{
    open();
    auto *toggle = child<ToggleSwitch>("automaticSwitch");
    auto *indicator = child<QProgressBar>("activityIndicator");

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(processingTimer()->isActive());
    // Called directly, so the check does not depend on how much time has passed since the click.
    window->updateActivityIndicator();
    EXPECT_EQ(indicator->maximum(), 0) << "marquee while automatic mode is on";

    QTest::mouseClick(toggle, Qt::RightButton);
    EXPECT_TRUE(toggle->isChecked()) << "only the left button switches";

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(processingTimer()->isActive());
    window->updateActivityIndicator();
    EXPECT_EQ(indicator->maximum(), 10);
    EXPECT_EQ(indicator->value(), 0);

    toggle->setFocus();
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(processingTimer()->isActive());
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_FALSE(processingTimer()->isActive());

    // Changing the switch stores nothing; only closing the window does.
    EXPECT_FALSE(storedSwitch().has_value());
}

TEST_F(MainWindowTest, CloseStoresTheSwitchAndHidesTheWindow)
{
    // Starts from "1", so the "0" read after minimising can only have been written by that
    // command.
    writeSettings("[Geral]\r\nAtivarstatus=1\r\n");
    open();
    auto *toggle = child<ToggleSwitch>("automaticSwitch");

    // Automatic mode off, then "Minimizar": "0" is stored and the window goes to the notification area.
    QTest::mouseClick(toggle, Qt::LeftButton);
    child<QAction>("minimiseAction")->trigger();
    EXPECT_EQ(storedSwitch(), QStringLiteral("0"));
    EXPECT_FALSE(window->isVisible());

    window->openWindow();
    EXPECT_TRUE(window->isVisible());
    window->openWindow();
    EXPECT_TRUE(window->isVisible()) << "opening a visible window leaves it visible";

    // Any close request, switch on: "1", and the window hides rather than closes; automatic mode goes on.
    QTest::mouseClick(toggle, Qt::LeftButton);
    window->close();
    EXPECT_EQ(storedSwitch(), QStringLiteral("1"));
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(processingTimer()->isActive());

    child<QAction>("trayOpenAction")->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, WithoutANotificationAreaCloseMinimisesAndSaysSo)
{
    open(false);
    child<QAction>("minimiseAction")->trigger();
    // There was no settings file before, so minimising also has to create the key, not just change
    // it.
    EXPECT_EQ(storedSwitch(), QStringLiteral("0"));
    // Qt still counts a minimised window as visible. This check and the next together tell it from
    // a window that was hidden.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
    EXPECT_TRUE(child<QPlainTextEdit>("serviceLog")->toPlainText().contains(QStringLiteral("minimizada")));
}

TEST_F(MainWindowTest, ASettingsFileThatCannotBeWrittenStopsTheCommandShowsWhyAndStaysWhole)
{
    const QString path = QDir(home.path()).filePath(QStringLiteral("Veltrano.ini"));
    // Much longer than the 16 bytes the limit below allows, so a rewrite of the whole file cannot
    // fit.
    const QByteArray before = "[Geral]\r\nBaseUrl=https://plataforma.example/api/v1/\r\nEmailAut=op@example.com\r\n"
                              "HostLedora=servidor\r\nBancoLedora=/dados/ledora.fdb\r\nAtivarstatus=0\r\n";
    writeSettings(before);
    open();
    QSignalSpy ended(window.get(), &MainWindow::endProgram);

    // These commands have to store settings before they do anything else. If the write fails, the
    // window must neither hide nor end the program, which the loop checks after each one.
    const std::vector<std::pair<const char *, std::function<void()>>> commands = {
        { "Minimizar", [&] { child<QAction>("minimiseAction")->trigger(); } },
        { "Sair do Sistema", [&] { child<QAction>("quitAction")->trigger(); } },
        { "Encerrar o Integrador", [&] { child<QAction>("trayQuitAction")->trigger(); } },
        { "Salvar", [&] { QTest::mouseClick(child<QPushButton>("saveSettingsButton"), Qt::LeftButton); } },
    };
    for (const auto &[name, command] : commands) {
        SCOPED_TRACE(name);
        messages.clear();
        {
            // The disk is full: a file-size limit fails the write the same way, for any user.
            const testutil::FileSizeLimit fullDisk(16);
            // The limit is in force for the command alone; it is lifted at the end of the block,
            // before the results are read.
            command();
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
        // "File too large" is the system's text for EFBIG, the error for a write past the
        // file-size limit. A disk that is really full gives a different text, so the literal
        // belongs to the way the failure is produced here.
        EXPECT_EQ(messages[0].text, QStringLiteral("Unable to write to ") + path + QStringLiteral(": File too large"));
        EXPECT_TRUE(window->isVisible());
        // The spy counts from before the loop, so zero here means that none of the commands so far
        // has ended the program.
        EXPECT_EQ(ended.count(), 0);
        EXPECT_EQ(testutil::readFileBytes(path), before);
    }
}

TEST_F(MainWindowTest, SalvarKeepsAStoredPasswordThatCouldNotBeRevealedUntilOneIsTyped)
{
    // Protected with another user's key: this window cannot reveal it, and only its box is empty.
    const QString foreign = ProtectedPassword(keys.file(QStringLiteral("other.key"))).protect(QStringLiteral("x"));
    writeSettings("[Geral]\r\nHostLedora=servidor\r\nPassAut=" + foreign.toLatin1() + "\r\n");
    open();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
    auto *password = child<QLineEdit>("platformPasswordEdit");
    EXPECT_EQ(password->text(), QString());
    // No job logs in with the empty box: the reason it gives is the one the box showed.
    EXPECT_EQ(host.platformLogin().passwordUnusable, messages[0].text);

    // Reads the file at each call, so the same lambda serves before and after each "Salvar".
    const auto stored = [&](const char *key) {
        return IniFile(QDir(home.path()).filePath(QStringLiteral("Veltrano.ini")))
            .readValue(QStringLiteral("Geral"), QString::fromLatin1(key));
    };
    QLineEdit *hostBox = child<QLineEdit>("databaseServerEdit");
    // Another setting is changed as well, to show that "Salvar" did write the file and left
    // PassAut as it was, rather than not writing at all.
    hostBox->setText(QStringLiteral("outro-servidor"));
    QTest::mouseClick(child<QPushButton>("saveSettingsButton"), Qt::LeftButton);
    EXPECT_EQ(stored("HostLedora"), QStringLiteral("outro-servidor"));
    EXPECT_EQ(stored("PassAut"), foreign);

    // Sent as key presses because QLineEdit marks typed text as modified, while setText clears
    // that mark. The box then counts as edited, and the new password replaces the stored one.
    QTest::keyClicks(password, QStringLiteral("nova"));
    EXPECT_EQ(host.platformLogin().passwordUnusable, QString());
    QTest::mouseClick(child<QPushButton>("saveSettingsButton"), Qt::LeftButton);
    ASSERT_TRUE(stored("PassAut").has_value());
    // Revealed with secret.key, the window's own key file, which shows that the value was
    // protected anew and not with the key of the foreign one.
    EXPECT_EQ(
        ProtectedPassword(keys.file(QStringLiteral("secret.key"))).reveal(*stored("PassAut")), QStringLiteral("nova"));
    // Still the warning from opening; neither "Salvar" added a message.
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(MainWindowTest, EndingTheProgramWaitsForTheRunningJob)
{
    open();
    QSignalSpy ended(window.get(), &MainWindow::endProgram);
    jobBody = [this](Job) { gate.wait(); };

    QTest::mouseClick(child<QPushButton>("updateMerchantsButton"), Qt::LeftButton);
    // Until the job has reached the gate, the quit command could come before it has started, and
    // the test would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return gate.entered(); }));
    child<QAction>("trayQuitAction")->trigger();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(storedSwitch(), QStringLiteral("0"));
    // Gives an endProgram that was queued too early the chance to arrive before the count is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(ended.count(), 0) << "the program must not end in the middle of a job";

    gate.open();
    EXPECT_TRUE(waitUntil([&] { return ended.count() == 1; }));

    // With no job running, "Sair do Sistema" ends the program at once.
    child<QAction>("quitAction")->trigger();
    // The spy adds up over the whole test: one end after the job, and one from this command.
    EXPECT_EQ(ended.count(), 2);
}

// At login the panel often comes up after the program: the icon is shown all the same (it appears in the panel as
// soon as there is one), and the window is hidden only while an icon is there to bring it back.
TEST_F(MainWindowTest, TheIconIsShownBeforeANotificationAreaIsThereAndTheWindowHidesOnlyWithIt)
{
    open(false);
    auto *icon = child<QSystemTrayIcon>("trayIcon");
    EXPECT_TRUE(icon->isVisible());
    window->close();
    EXPECT_TRUE(window->isVisible()) << "hidden with no icon to open it again";

    // Changes what the window's notificationAreaAvailable function answers from now on; the same
    // window has to notice it at its next close.
    notificationAreaNow = true;
    window->openWindow();
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(icon->isVisible());
}

// "Encerrar" during a job: the job stops after its item, and the program ends before a tick queued behind the
// job's end can start another one.
TEST_F(MainWindowTest, EndingDuringAJobLetsNoQueuedTickStartAnother)
{
    open();
    QSignalSpy ended(window.get(), &MainWindow::endProgram);
    std::atomic<bool> jobEnded { false };
    // The direct connection sets the flag on the thread that emits the signal, so the test learns
    // of the job's end without handling an event. The window's own notice of that end must stay
    // queued.
    QObject::connect(
        &engine, &Engine::jobFinished, &engine, [&](Job, bool, const QString &) { jobEnded = true; },
        Qt::DirectConnection);
    jobBody = [this](Job) { gate.wait(); };

    QTest::mouseClick(child<QPushButton>("updateAdditionsButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return gate.entered(); }));
    child<QAction>("trayQuitAction")->trigger();
    EXPECT_TRUE(host.stopRequested()) << "the job is told to stop after the item in hand";

    gate.open();
    // Plain sleeps instead of waitUntil: handling events here would deliver the job's end to the
    // window, and the tick below would no longer come before it.
    QDeadlineTimer deadline(10000);
    while (!jobEnded && !deadline.hasExpired())
        QThread::msleep(5);
    ASSERT_TRUE(jobEnded);
    QThread::msleep(50); // the engine thread is past the end of the job
    // A tick that the event loop handles before the job's end.
    window->runAutomaticCycle();
    EXPECT_TRUE(waitUntil([&] { return ended.count() == 1; }));
    // The one entry is the manual cycle started by the button; a cycle started by the tick would
    // be a second.
    std::lock_guard lock(jobsMutex);
    EXPECT_EQ(jobsRun, std::vector<Job> { Job::CycleManual });
}

// SIGTERM (a session manager at logout) ends the program as "Encerrar o Integrador" does, and also when the switch
// state cannot be stored: nobody is there to read a message box, so the failure goes to the log only.
TEST_F(MainWindowTest, StopSignalEndsTheProgramEvenWhenTheSwitchCannotBeStored)
{
    const QByteArray before = "[Geral]\r\nAtivarstatus=0\r\n";
    writeSettings(before);
    open();
    QSignalSpy ended(window.get(), &MainWindow::endProgram);
    // Turns the switch on, so that its state differs from the stored "0". The unchanged file at
    // the end then shows that the write really failed.
    QTest::mouseClick(child<ToggleSwitch>("automaticSwitch"), Qt::LeftButton);
    {
        const testutil::FileSizeLimit fullDisk(16);
        window->endOnStopSignal();
    }
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(testutil::readFileBytes(QDir(home.path()).filePath(QStringLiteral("Veltrano.ini"))), before);
}

TEST_F(MainWindowTest, ManualRunLeavesAutomaticModeOffEvenWithTheSwitchOn)
{
    writeSettings("[Geral]\r\nAtivarstatus=1\r\n");
    open();
    auto *pages = child<QTabWidget>("pages");
    // Leaves "Serviços" first, so that finding page 0 later means the run itself changed the page.
    pages->setCurrentIndex(2);
    jobBody = [this](Job) { gate.wait(); };

    QTest::mouseClick(child<QPushButton>("updateAdditionsButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return gate.entered(); }));
    EXPECT_FALSE(processingTimer()->isActive()) << "off while the run lasts";
    EXPECT_EQ(pages->currentIndex(), 0) << "a cycle shows \"Serviços\"";

    gate.open();
    ASSERT_TRUE(waitForFinished(1));
    EXPECT_EQ(jobsRun, std::vector<Job> { Job::CycleManual });
    EXPECT_FALSE(processingTimer()->isActive());
    // The switch and the timer may disagree: after a manual run the switch still shows on while
    // the timer stays off.
    EXPECT_TRUE(child<ToggleSwitch>("automaticSwitch")->isChecked());
    EXPECT_TRUE(messages.empty());

    // Turning the switch off and on again resumes automatic mode.
    QTest::mouseClick(child<ToggleSwitch>("automaticSwitch"), Qt::LeftButton);
    QTest::mouseClick(child<ToggleSwitch>("automaticSwitch"), Qt::LeftButton);
    EXPECT_TRUE(processingTimer()->isActive());
}

// The console's calls come from its own threads and are carried out on the window's: the switch as if clicked, a
// manual cycle with the console's date filter in the window's boxes, a refusal given back instead of a box.
TEST_F(MainWindowTest, TheConsoleWorksTheWindowFromItsOwnThread)
{
    writeSettings("[Geral]\r\nAtivarstatus=0\r\n");
    open();
    WindowConsoleControl console(*window, engine, home.path());
    jobBody = [this](Job) { gate.wait(); };
    std::atomic<bool> done = false;
    ConsoleControl::EngineState before;
    ConsoleControl::EngineState during;
    bool cycleStarted = false;
    // Starts as the opposite of the expected result, as cycleStarted does, so a call that was
    // never made cannot pass for a right answer.
    bool merchantsStarted = true;
    QString refusal;
    std::thread consoleThread([&] {
        before = console.engineState();
        console.setAutomatic(true);
        cycleStarted = console.startJob(ConsoleJob::ManualCycle, QDate(2026, 12, 1), nullptr);
        // Holds the console back until the cycle is inside its job, which makes the refusal of the
        // next request certain.
        while (!gate.entered())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        merchantsStarted = console.startJob(ConsoleJob::Merchants, std::nullopt, &refusal);
        during = console.engineState();
        done = true;
    });
    // This thread must handle events here, because the console's calls are carried out on it.
    // Joining straight away would leave both threads waiting for each other.
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    // The results written by the console thread are plain variables; the join is what makes them
    // readable from here on.
    consoleThread.join();

    EXPECT_FALSE(before.automatic);
    EXPECT_TRUE(child<ToggleSwitch>("automaticSwitch")->isChecked());
    EXPECT_TRUE(cycleStarted);
    EXPECT_TRUE(child<QCheckBox>("openTitlesCheckBox")->isChecked());
    EXPECT_EQ(child<QDateEdit>("additionsDateEdit")->date(), QDate(2026, 12, 1));
    EXPECT_FALSE(processingTimer()->isActive()) << "off while the cycle lasts";
    EXPECT_FALSE(merchantsStarted);
    EXPECT_EQ(refusal, Engine::busyRefusal(Job::CycleManual));
    EXPECT_EQ(during.runningJob, jobName(Job::CycleManual));
    EXPECT_TRUE(messages.empty()) << "the console's refusal is not the window's box";
    gate.open();
    ASSERT_TRUE(waitForFinished(1));
    EXPECT_EQ(jobsRun, std::vector<Job> { Job::CycleManual });
}

TEST_F(MainWindowTest, AutomaticRunThatFailsShowsItsMessageWithTheTimerOnAgain)
{
    writeSettings("[Geral]\r\nAtivarstatus=1\r\n");
    open();
    bool timerOnWhenShown = false;
    MainWindow::Environment environment;
    // The first window goes before its replacement is built, because this test needs a message box
    // function of its own, one that notes the timer's state at the moment of the call.
    window.reset();
    environment.homeFolder = home.path();
    environment.keyFilePath = keys.file(QStringLiteral("secret.key"));
    environment.notificationAreaAvailable = [] { return true; };
    environment.messageBox = [&](QMessageBox::Icon icon, const QString &text) {
        timerOnWhenShown = processingTimer()->isActive();
        messages.push_back({ icon, text });
    };
    window = std::make_unique<MainWindow>(std::move(environment), host, engine);
    auto *date = child<QDateEdit>("additionsDateEdit");
    const QDate yesterday = QDate::currentDate().addDays(-1);
    // A day a normal run would have moved to today, so finding it unchanged shows that the failed
    // run made no date step.
    date->setDate(yesterday);
    jobBody = [](Job) { throw std::runtime_error("Falha de conexão com a plataforma: tempo esgotado"); };
    auto *timer = processingTimer();

    window->runAutomaticCycle();
    // No event has been handled since the call, so the window cannot have learnt of the job's end
    // yet and the timer must still be off.
    EXPECT_FALSE(timer->isActive());
    ASSERT_TRUE(waitForFinished(1));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(messages[0].text, QStringLiteral("Falha de conexão com a plataforma: tempo esgotado"));
    EXPECT_TRUE(timerOnWhenShown) << "the timer is on again when the failure is shown";
    EXPECT_EQ(timer->interval(), 20000);
    EXPECT_EQ(date->date(), yesterday) << "no date step after a failed run";
    EXPECT_EQ(jobsRun, std::vector<Job> { Job::Cycle });
}

// Automatic cycles go on while a failure waits in its box (as a modal box's event loop lets them): a refused
// login that fails every cycle opens one box, never a stack of them; the failures meanwhile reach the service log
// and the icon's notification.
TEST_F(MainWindowTest, AutomaticFailuresWhileTheirBoxIsOpenGoToTheLogAndTheNotificationNotAnotherBox)
{
    writeSettings("[Geral]\r\nAtivarstatus=1\r\n");
    MainWindow::Environment environment;
    environment.homeFolder = home.path();
    environment.keyFilePath = keys.file(QStringLiteral("secret.key"));
    environment.notificationAreaAvailable = [] { return true; };
    int openBoxes = 0;
    int mostOpen = 0;
    environment.messageBox = [&](QMessageBox::Icon icon, const QString &text) {
        messages.push_back({ icon, text });
        // The wait below handles events inside this function, as a modal box would. A second box
        // opened meanwhile would nest in this call and raise the count to 2.
        mostOpen = std::max(mostOpen, ++openBoxes);
        // The operator reads the box while three more cycles fail.
        waitUntil([&] { return finished.size() >= 4; });
        --openBoxes;
    };
    std::vector<QString> notifications;
    environment.notification = [&](const QString &text) { notifications.push_back(text); };
    window = std::make_unique<MainWindow>(std::move(environment), host, engine);
    std::atomic<int> runs = 0;
    // Numbers the failures from 1, so each text tells which cycle it came from. The counter is
    // atomic because it is raised on the engine's thread.
    jobBody = [&](Job) {
        throw std::runtime_error(QStringLiteral("Login não tentado: pausa %1").arg(++runs).toStdString());
    };
    // 20 milliseconds instead of 20 seconds, so the following cycles come from the window's own
    // timer without a long wait.
    processingTimer()->setInterval(20);

    window->runAutomaticCycle();
    ASSERT_TRUE(waitUntil([&] { return finished.size() >= 4 && openBoxes == 0; }));
    child<ToggleSwitch>("automaticSwitch")->setChecked(false);
    // Stopped directly as well, since a finished automatic run turns the timer on whatever the
    // switch shows.
    processingTimer()->stop();

    EXPECT_EQ(mostOpen, 1);
    // Not compared with exactly one: once the first box is closed, a later failure may open
    // another. What must hold is that no two were open together.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(messages[0].text, QStringLiteral("Login não tentado: pausa 1"));
    // Failure 1 went to the box and failures 2 to 4 came while it was open, which makes
    // notifications 0 to 2. There can be more, as further cycles may fail before the timer stops.
    ASSERT_GE(notifications.size(), 3u);
    EXPECT_EQ(notifications[0], QStringLiteral("Login não tentado: pausa 2"));
    EXPECT_EQ(notifications[2], QStringLiteral("Login não tentado: pausa 4"));
    EXPECT_TRUE(
        child<QPlainTextEdit>("serviceLog")->toPlainText().contains(QStringLiteral("Login não tentado: pausa 3")));
}

// The same with the window's own modal boxes (offscreen, and on a real X server under xvfb-run): while the
// operator leaves the first box open, the cycles that fail meanwhile open no other.
TEST_F(MainWindowTest, WithRealBoxesAtMostOneAutomaticFailureBoxIsOpen)
{
    writeSettings("[Geral]\r\nAtivarstatus=1\r\n");
    MainWindow::Environment environment;
    environment.homeFolder = home.path();
    environment.keyFilePath = keys.file(QStringLiteral("secret.key"));
    environment.notificationAreaAvailable = [] { return true; };
    std::vector<QString> notifications;
    environment.notification = [&](const QString &text) { notifications.push_back(text); };
    window = std::make_unique<MainWindow>(std::move(environment), host, engine);
    window->show();
    jobBody = [](Job) { throw std::runtime_error("Login não tentado"); };
    processingTimer()->setInterval(20);

    // Counts the message boxes on the screen by looking through the application's top-level
    // windows, as these boxes are the window's own and no callback reports them.
    const auto openBoxes = [] {
        int open = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            open += qobject_cast<QMessageBox *>(widget) && widget->isVisible() ? 1 : 0;
        return open;
    };
    int mostOpen = 0;
    // The operator reads the first box until five cycles have failed, then presses OK on every box.
    QTimer operatorHand;
    operatorHand.setInterval(5);
    // The box's modal loop holds the test inside the call that opened it, but that loop still
    // fires timers. This handler is thus what closes the box; it samples the number open before it
    // decides, so the count includes the boxes it is about to close.
    QObject::connect(&operatorHand, &QTimer::timeout, [&] {
        mostOpen = std::max(mostOpen, openBoxes());
        // Until the fifth failure the box is left open, which gives four more cycles the chance to
        // open a second one.
        if (finished.size() < 5)
            return;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                box->done(QMessageBox::Ok);
        }
    });
    operatorHand.start();

    window->runAutomaticCycle();
    ASSERT_TRUE(waitUntil([&] { return finished.size() >= 5; }));
    // A minute between ticks keeps further cycles from starting while the last boxes are closed
    // and the engine comes to rest.
    processingTimer()->setInterval(60000);
    ASSERT_TRUE(waitUntil([&] { return openBoxes() == 0 && !engine.isBusy(); }));
    operatorHand.stop();
    EXPECT_EQ(mostOpen, 1);
    // Five failures with one in the box leave at least four for the notification.
    EXPECT_GE(notifications.size(), 4u);
}

TEST_F(MainWindowTest, AutomaticRunThatEndsNormallyMovesAnEarlierDateToToday)
{
    const QDate today = QDate::currentDate();
    // Pairs of the date before and after the run. A past date goes to today in one step, however
    // old it is, and today or a later date stays.
    const std::vector<std::pair<QDate, QDate>> cases = {
        { today.addDays(-1), today },
        { today.addDays(-400), today },
        { today, today },
        { today.addDays(1), today.addDays(1) },
    };
    // There is no settings file, so the switch is off for the whole test; the timer found running
    // after each cycle was started by the cycle itself.
    open();
    auto *date = child<QDateEdit>("additionsDateEdit");
    for (const auto &[before, after] : cases) {
        SCOPED_TRACE(before.toString(Qt::ISODate).toStdString());
        date->setDate(before);
        // Taken before the run, because `finished` keeps growing through the loop.
        const std::size_t done = finished.size();
        window->runAutomaticCycle();
        ASSERT_TRUE(waitForFinished(done + 1));
        EXPECT_EQ(date->date(), after);
        EXPECT_TRUE(processingTimer()->isActive()) << "on after an automatic run, whatever the switch shows";
    }

    // A manual run does not move the date.
    date->setDate(today.addDays(-1));
    const std::size_t done = finished.size();
    window->runManualCycle();
    ASSERT_TRUE(waitForFinished(done + 1));
    EXPECT_EQ(date->date(), today.addDays(-1));
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, OperationsViewerGuards)
{
    const QString switchOn
        = QStringLiteral("Processo de atualização ativada, desative o processo e realize a operação novamente");
    const QString cpfMissing = QStringLiteral("Obrigatório informar o Cpf/cnpj do Cedente");
    struct Case {
        bool switchIsOn;
        QString cpf;
        QString message; // empty: the operations job starts
    };
    // The first case breaks both rules and expects the switch's message, so the switch is checked
    // before the document. Three blanks count as filled in: only an empty box is refused here.
    const std::vector<Case> cases = {
        { true, QString(), switchOn },
        { true, QStringLiteral("12345678000195"), switchOn },
        { false, QString(), cpfMissing },
        { false, QStringLiteral("   "), QString() },
        { false, QStringLiteral("12345678000195"), QString() },
    };
    open();
    auto *toggle = child<ToggleSwitch>("automaticSwitch");
    for (const Case &c : cases) {
        SCOPED_TRACE((c.switchIsOn ? "on, \"" : "off, \"") + c.cpf.toStdString() + "\"");
        // A click reverses the switch, so it is made only when the state differs from the case's.
        if (toggle->isChecked() != c.switchIsOn)
            QTest::mouseClick(toggle, Qt::LeftButton);
        child<QLineEdit>("merchantDocumentEdit")->setText(c.cpf);
        messages.clear();
        const std::size_t done = finished.size();

        QTest::mouseClick(child<QPushButton>("operationsButton"), Qt::LeftButton);

        if (c.message.isEmpty()) {
            ASSERT_TRUE(waitForFinished(done + 1));
            EXPECT_EQ(finished.back(), Job::Operations);
            EXPECT_TRUE(messages.empty());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, c.message);
            // A guard's refusal must come before the engine is asked: nothing is running and no
            // job has ended since.
            EXPECT_FALSE(engine.isBusy());
            EXPECT_EQ(finished.size(), done);
        }
    }
    std::lock_guard lock(jobsMutex);
    // One entry for each of the two cases without a message; the three refused ones left none.
    EXPECT_EQ(jobsRun, (std::vector<Job> { Job::Operations, Job::Operations }));
}

TEST_F(MainWindowTest, JobAskedForWhileAnotherRunsIsRefused)
{
    // With automatic mode on, a refused request that stopped the timer would show. "Atualizar
    // Aditivos" is the telling one, as it turns the timer off when its run is accepted.
    writeSettings("[Geral]\r\nAtivarstatus=1\r\n");
    open();
    jobBody = [this](Job) { gate.wait(); };
    QTest::mouseClick(child<QPushButton>("updateMerchantsButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return gate.entered(); }));
    // The refusal names the job that is running, Merchants, and not the one asked for, so the same
    // text is expected for each button.
    const QString refusal = Engine::busyRefusal(Job::Merchants);

    for (const char *button : { "updateBuyersButton", "updateAdditionsButton" }) {
        SCOPED_TRACE(button);
        messages.clear();
        QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, refusal);
        EXPECT_TRUE(processingTimer()->isActive()) << "a refused run leaves automatic mode as it was";
    }
    // "Operações" passes its own guard with the switch off and is refused by the engine.
    QTest::mouseClick(child<ToggleSwitch>("automaticSwitch"), Qt::LeftButton);
    messages.clear();
    QTest::mouseClick(child<QPushButton>("operationsButton"), Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, refusal);
    // Switches automatic mode back on, so the check after the skipped tick finds the timer
    // running.
    QTest::mouseClick(child<ToggleSwitch>("automaticSwitch"), Qt::LeftButton);

    // A tick during a job is skipped without a word.
    messages.clear();
    window->runAutomaticCycle();
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(processingTimer()->isActive());

    gate.open();
    ASSERT_TRUE(waitForFinished(1));
    std::lock_guard lock(jobsMutex);
    EXPECT_EQ(jobsRun, std::vector<Job> { Job::Merchants });
}

TEST_F(MainWindowTest, EngineReportsReachTheWindowAndSettingsReachTheEngine)
{
    open();
    auto *baseUrl = child<QLineEdit>("baseUrlEdit");
    baseUrl->setText(QStringLiteral("https://127.0.0.1:8443/api/v1/"));
    child<QLineEdit>("platformEmailEdit")->setText(QStringLiteral("agente@example.com"));
    child<QLineEdit>("platformPasswordEdit")->setText(QStringLiteral("s3nha"));
    child<QCheckBox>("saveJsonCheckBox")->setChecked(true);
    auto *date = child<QDateEdit>("additionsDateEdit");
    date->setDate(QDate(2024, 3, 15));
    child<QCheckBox>("openTitlesCheckBox")->setChecked(true);

    PlatformLogin seenLogin;
    bool seenSaveJson = false;
    std::optional<QDate> seenDate;
    std::atomic<bool> pastMessage = false;
    // Runs on the engine's thread and copies what the host hands over into variables the test
    // reads after the job has ended. pastMessage alone is read while the job is still going, which
    // is why it is atomic.
    jobBody = [&](Job) {
        seenLogin = host.platformLogin();
        seenSaveJson = host.saveJsonCopies();
        seenDate = host.openTitlesDate();
        host.clearLog();
        host.addLogEntry(QStringLiteral("Lendo tabelas de Aditivos"));
        host.setProgress(3, 10);
        host.setJsonView(QStringLiteral("{\r\n\"a\": 1\r\n}"));
        host.showMessage(QStringLiteral("Erro: recusado"));
        pastMessage = true;
        host.addLogEntry(QStringLiteral("depois da mensagem"));
    };
    // Text from before the run, which the job's clearLog has to remove; the comparisons of the log
    // below would show it otherwise.
    child<QPlainTextEdit>("serviceLog")->setPlainText(QStringLiteral("linha da execução anterior"));
    // The engine waits at the message until the operator has pressed OK, that is until the box function returns.
    bool pastMessageWhileShown = true;
    QString logAtMessage;
    QString progressAtMessage;
    onMessage = [&] {
        logAtMessage = child<QPlainTextEdit>("serviceLog")->toPlainText();
        progressAtMessage = child<QLabel>("progressLabel")->text();
        // Handles events for 200 milliseconds with the box still open. A job that did not wait for
        // the answer would have time to set pastMessage, and the next line would catch it.
        QTest::qWait(200);
        pastMessageWhileShown = pastMessage;
    };
    window->runManualCycle();
    ASSERT_TRUE(waitForFinished(1));

    EXPECT_EQ(seenLogin.baseUrl, QStringLiteral("https://127.0.0.1:8443/api/v1/"));
    EXPECT_EQ(seenLogin.email, QStringLiteral("agente@example.com"));
    EXPECT_EQ(seenLogin.password, QStringLiteral("s3nha"));
    EXPECT_TRUE(seenSaveJson);
    EXPECT_EQ(seenDate, QDate(2024, 3, 15));
    EXPECT_EQ(child<QPlainTextEdit>("serviceLog")->toPlainText(),
        QStringLiteral("Lendo tabelas de Aditivos\ndepois da mensagem"));
    EXPECT_EQ(child<QLabel>("progressLabel")->text(), QStringLiteral("Registros 3  de  10"));
    EXPECT_EQ(child<QProgressBar>("progressBar")->maximum(), 10);
    EXPECT_EQ(child<QProgressBar>("progressBar")->value(), 3);
    // The job sent CR LF line ends; toPlainText gives them back as single line feeds.
    EXPECT_EQ(child<QPlainTextEdit>("jsonView")->toPlainText(), QStringLiteral("{\n\"a\": 1\n}"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Information);
    EXPECT_EQ(messages[0].text, QStringLiteral("Erro: recusado"));
    EXPECT_FALSE(pastMessageWhileShown);
    // The box comes after what the job showed before it.
    EXPECT_EQ(logAtMessage, QStringLiteral("Lendo tabelas de Aditivos"));
    EXPECT_EQ(progressAtMessage, QStringLiteral("Registros 3  de  10"));

    // Unticking the filter takes the date away at once.
    child<QCheckBox>("openTitlesCheckBox")->setChecked(false);
    EXPECT_FALSE(host.openTitlesDate().has_value());
}

// A cycle hands over entries far faster than a window can draw them one by one: they are drawn in a few batches,
// every entry in its place, with the latest progress and JSON view.
TEST_F(MainWindowTest, ABurstOfEntriesIsDrawnInFewBatchesWithEveryEntryInOrder)
{
    open();
    constexpr int additions = 3000;
    QStringList logged;
    jobBody = [&](Job) {
        host.clearLog();
        // Each pass sends two log entries, so 3000 passes give 6000. Every hundredth pass makes
        // the second entry empty, to check that an empty entry keeps its line and does not vanish
        // from the batch.
        for (int i = 1; i <= additions; ++i) {
            host.setProgress(i, additions);
            host.setJsonView(QStringLiteral("{\"aditivo\": %1}").arg(i));
            host.addLogEntry(QStringLiteral("Reg: %1 adicionado com sucesso").arg(i));
            host.addLogEntry(i % 100 == 0 ? QString() : QStringLiteral("Cedente %1").arg(i));
        }
    };
    // Builds the expected log with the same rule as the job, so a lost, doubled or misplaced entry
    // makes the texts differ.
    for (int i = 1; i <= additions; ++i)
        logged << QStringLiteral("Reg: %1 adicionado com sucesso").arg(i)
               << (i % 100 == 0 ? QString() : QStringLiteral("Cedente %1").arg(i));
    auto *log = child<QPlainTextEdit>("serviceLog");
    log->setPlainText(QStringLiteral("linha da execução anterior"));
    int draws = 0;
    // Connected after setPlainText above, so that change is not counted; what is counted is the
    // clearing and the batches of the run.
    QObject::connect(log->document(), &QTextDocument::contentsChanged, log, [&] { ++draws; });

    window->runManualCycle();
    ASSERT_TRUE(waitForFinished(1));

    EXPECT_EQ(log->toPlainText(), logged.join(QLatin1Char('\n')));
    EXPECT_LT(draws, 100) << "the log is drawn in batches, not once per entry";
    EXPECT_EQ(child<QLabel>("progressLabel")->text(), QStringLiteral("Registros 3000  de  3000"));
    EXPECT_EQ(child<QProgressBar>("progressBar")->value(), additions);
    EXPECT_EQ(child<QPlainTextEdit>("jsonView")->toPlainText(), QStringLiteral("{\"aditivo\": 3000}"));
}

// The whole list of operations (30 MiB in one line, as the platform sends it) laid out in the JSON view held the
// window's thread for a long while: it is shown cut, a note first, and the window stays free.
TEST_F(MainWindowTest, AJsonViewOfTensOfMegabytesIsShownCutWithANoteFirst)
{
    open();
    const QString operation = QStringLiteral(R"({"id":1,"uuid":"3f0c8a4e-1111-2222-3333-444455556666","status":"D"},)");
    QString list = QStringLiteral("[");
    // Room for the loop's last append, which can pass the limit by less than one operation, so the
    // string need not be moved while it grows.
    list.reserve(30LL * 1024 * 1024 + operation.size());
    while (list.size() < 30LL * 1024 * 1024)
        list += operation;
    // The loop leaves a comma at the end; the empty object after it keeps the list valid JSON.
    list += QStringLiteral("{}]");
    jobBody = [&](Job) { host.setJsonView(list); };

    QElapsedTimer shown;
    shown.start();
    window->runManualCycle();
    ASSERT_TRUE(waitForFinished(1));
    EXPECT_LT(shown.elapsed(), 10000) << "the window's thread was held";

    const QString text = child<QPlainTextEdit>("jsonView")->toPlainText();
    // Taken from the window's own constant, so the expected note and text follow when the limit is
    // changed.
    const qsizetype cut = WindowUpdates::maxJsonViewCharacters;
    EXPECT_EQ(text.section(QLatin1Char('\n'), 0, 0),
        QStringLiteral("[Texto cortado na janela: mostrados os primeiros %1 de %2 caracteres. O texto inteiro da lista "
                       "de operações sai com: veltrano --run operations]")
            .arg(cut)
            .arg(list.size()));
    // The list has no line feed of its own, so the first one in the view ends the note, and what
    // follows must be exactly the first `cut` characters.
    EXPECT_EQ(text.section(QLatin1Char('\n'), 1), list.first(cut));

    // A text within the limit is shown whole, without a note.
    EXPECT_EQ(WindowUpdates::shownJsonView(list.first(cut)), list.first(cut));
}

} // namespace
