#include "app/folder/FolderLock.h"
#include "app/settings/IniFile.h"
#include "gui/MainWindow.h"
#include "gui/WindowMain.h"
#include "util/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

#include <unistd.h>

using namespace veltrano;

namespace {

// The whole window mode: the application object, the settings of the program folder, the engine with the jobs
// the factory gives, the window, and the end of the program through "Encerrar o Integrador".
TEST(WindowMain, RunsTheWindowWithTheGivenJobsUntilTheOperatorEndsIt)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    testutil::TempDir home;
    testutil::writeFileBytes(home.file(QStringLiteral("Veltrano.ini")), "[Geral]\r\nAtivarstatus=1\r\n");
    qputenv("VELTRANO_KEY_FILE", home.file(QStringLiteral("secret.key")).toUtf8());

    std::atomic<bool> merchantsRan = false;
    EngineHost *hostGiven = nullptr;
    bool startedVisible = false;
    bool startedInAutomaticMode = false;
    bool jobRanInWindow = false;

    const int status = runWindow(home.path(), [&](EngineHost &host, const AgentSetup &) -> Engine::JobBody {
        hostGiven = &host;
        // The factory is called once the application object exists: drive the window from its event loop, and
        // stop it should a message box wait for an operator who is not there.
        QTimer::singleShot(30000, [] {
            ADD_FAILURE() << "the window did not end";
            QCoreApplication::exit(4);
        });
        QTimer::singleShot(0, [&] {
            MainWindow *window = nullptr;
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *form = qobject_cast<MainWindow *>(widget))
                    window = form;
            if (!window) {
                ADD_FAILURE() << "no main window";
                QCoreApplication::exit(3);
                return;
            }
            startedVisible = window->isVisible();
            startedInAutomaticMode = window->findChild<QTimer *>(QStringLiteral("processingTimer"))->isActive();
            QTest::mouseClick(
                window->findChild<QPushButton *>(QStringLiteral("updateMerchantsButton")), Qt::LeftButton);
            jobRanInWindow = QTest::qWaitFor([&] { return merchantsRan.load(); }, 10000);
            window->findChild<QAction *>(QStringLiteral("trayQuitAction"))->trigger();
        });
        return [&](Job job) {
            if (job == Job::Merchants)
                merchantsRan = true;
        };
    });
    qunsetenv("VELTRANO_KEY_FILE");

    EXPECT_EQ(status, 0);
    EXPECT_NE(hostGiven, nullptr);
    EXPECT_TRUE(startedVisible);
    EXPECT_TRUE(startedInAutomaticMode);
    EXPECT_TRUE(jobRanInWindow);
    EXPECT_EQ(IniFile(home.file(QStringLiteral("Veltrano.ini")))
                  .readValue(QStringLiteral("Geral"), QStringLiteral("Ativarstatus")),
        QStringLiteral("1"));
    EXPECT_TRUE(QDir(home.path()).exists(QStringLiteral("Integracao")));
    EXPECT_EQ(QCoreApplication::instance(), nullptr) << "the application object made for the window is gone";
}

// How a window that may not start ended: its exit status, the message box it showed (closed as the operator
// would), and whether it got as far as making the engine's jobs.
struct RefusedStart {
    int status = -1;
    QString shown;
    bool factoryCalled = false;
};

RefusedStart runWindowThatMayNotStart(const QString &home)
{
    qputenv("VELTRANO_KEY_FILE", QDir(home).filePath(QStringLiteral("secret.key")).toUtf8());
    int argc = 1;
    char name[] = "gui_test";
    char *argv[] = { name, nullptr };
    RefusedStart result;
    {
        QApplication application(argc, argv);
        // Read the message box the program waits on, then close it as the operator would.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                result.shown = box->text();
                box->accept();
            }
        });
        poll.start(20);
        QTimer::singleShot(30000, [] { QCoreApplication::exit(4); });
        result.status = runWindow(home, [&](EngineHost &, const AgentSetup &) -> Engine::JobBody {
            result.factoryCalled = true;
            return [](Job) {};
        });
    }
    qunsetenv("VELTRANO_KEY_FILE");
    return result;
}

// A settings file that is there but cannot be read ends the program before any window, and the operator is told
// which file and why.
TEST(WindowMain, ASettingsFileThatCannotBeReadIsShownAndEndsTheProgram)
{
    testutil::TempDir home;
    // A folder in place of the file cannot be read by anyone, root included.
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Veltrano.ini")));
    const RefusedStart run = runWindowThatMayNotStart(home.path());
    EXPECT_FALSE(run.factoryCalled);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.shown,
        QStringLiteral("O arquivo de configurações %1 existe, mas não pôde ser lido: Is a directory.")
            .arg(home.file(QStringLiteral("Veltrano.ini"))));
}

// A window started on a folder that another copy works with (a second window, or one beside --headless) says which
// copy has it and ends before its engine exists.
TEST(WindowMain, AFolderThatAnotherCopyHoldsIsShownAndEndsTheProgram)
{
    testutil::TempDir home;
    testutil::writeFileBytes(home.file(QStringLiteral("Veltrano.ini")), "[Geral]\r\nAtivarstatus=1\r\n");
    const FolderLock otherCopy(home.path(), QStringLiteral("--headless"));
    const RefusedStart run = runWindowThatMayNotStart(home.path());
    EXPECT_FALSE(run.factoryCalled);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.shown,
        QStringLiteral("Outra cópia do Veltrano (processo %1, --headless, desde %2) já trabalha com a pasta %3; esta "
                       "não foi iniciada.")
            .arg(::getpid())
            .arg(FolderLock::holder(home.path())->since, home.path()));
}

} // namespace
