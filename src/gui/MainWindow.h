#pragma once

#include "app/runtime/Engine.h"
#include "app/settings/InstallationSettings.h"

#include <QMessageBox>
#include <QWidget>

#include <QDateTime>
#include <functional>
#include <memory>

#include <optional>

class QCloseEvent;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace Ui {
class MainWindow;
}

namespace veltrano {

class PasswordKeyring;
class WindowEngineView;
class WindowHost;
class WindowSettings;

// The main window: the service log, the JSON view, the manual commands and the settings on four tabs, the
// automatic-processing switch with its timers, and the notification-area icon. Closing the window only hides
// it; the program lives on in the notification area. The window starts jobs on the engine and shows what the
// engine reports through the WindowHost; it never runs a query or a request itself.
// Its widgets, their texts and sizes and the layout are in MainWindow.ui; the class adds what a form cannot
// hold: the icons, the two menus, the notification-area icon, the timers and the connections. Its side of the
// settings file is WindowSettings, the drawing of what the engine reports WindowEngineView.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Every message box of the window goes through this one function; a test puts its own in.
    using MessageBoxFunction = std::function<void(QMessageBox::Icon icon, const QString &text)>;

    // What the window takes from the desktop and the installation.
    struct Environment {
        QString homeFolder; // the program's folder: "Veltrano.ini", "Integracao"
        InstallationSettings installation; // login defaults and the preset of "Cpf  do Cedente"
        QString keyFilePath; // of the protected passwords; empty: the user's own key file
        std::shared_ptr<PasswordKeyring> keyring; // where "Salvar" keeps "PassAut"; empty: the settings file
        MessageBoxFunction messageBox; // empty: a modal QMessageBox
        // The notification-area icon's message; a test puts its own in. Empty: QSystemTrayIcon::showMessage.
        std::function<void(const QString &text)> notification;
        std::function<bool()> notificationAreaAvailable; // empty: ask the desktop
    };

    // Builds the window, fills it from the settings file and starts its timers.
    MainWindow(Environment environment, WindowHost &host, Engine &engine, QWidget *parent = nullptr);
    ~MainWindow() override;

    // What the window's controls and timers run.

    // Stores the switch state and hides the window. Returns false (and shows why) when the state could not be
    // stored: the window then stays as it was.
    bool storeSwitchAndHide();
    // Shows the window again ("Abrir Aplicativo", a double click on the notification-area icon).
    void openWindow();
    // "Minimizar": closes the window, that is stores the switch state and hides it.
    void minimise();
    // "Sair do Sistema", "Encerrar o Integrador": stores the switch state and ends the program once no job runs.
    void quit();
    // The automatic-processing switch turns the processing timer on or off.
    void applyAutomaticSwitch();
    // Every second: the activity indicator shows a marquee exactly while the processing timer is on.
    void updateActivityIndicator();
    // The processing timer's tick: an automatic cycle, unless a job runs.
    void runAutomaticCycle();
    void updateMerchants();
    void updateBuyers();
    void runManualCycle();
    // The platform's operations of the merchant in the document box, unless automatic processing is on.
    void showOperations();
    // "Salvar": the settings page goes to "Veltrano.ini" (and "PassAut" to the keyring).
    void saveSettings();
    void chooseDatabaseFile();
    // The additions held in doubt, and the operator's answer for each.
    void showAdditionsInDoubt();

    // SIGTERM or SIGINT: ends the program as "Encerrar o Integrador" does, also when the switch state cannot be
    // stored.
    void endOnStopSignal();

    // What the operator's console asks of the window, on the window's thread: the switch and the processing
    // timer, and a manual job started as its button starts it (a manual cycle with the console's date filter,
    // set in the date box and "Títulos abertos antes da data"). A refusal goes back to the console, not to a box.
    bool automaticSwitchOn() const;
    QDateTime nextAutomaticCycle() const; // invalid while the timer is off
    void setAutomaticSwitch(bool on);
    bool startConsoleJob(Job job, std::optional<QDate> openTitlesBefore, QString *refusal);

signals:
    // The program is to end now: the window has stored its state and no job is running any more.
    void endProgram();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void addIconsMenusAndTimers();
    void startUp();
    void connectHost();
    void connectWidgets();
    void showMessageBox(QMessageBox::Icon icon, const QString &text);
    void hideToNotificationArea();
    // Writes "Ativarstatus"; the reason when it could not.
    std::optional<QString> storeSwitchState();
    // Starts a job; a refusal because another job runs is shown. Returns whether it started.
    bool startJob(Job job);
    void startCycle(Job job);
    // A cycle has started: the processing timer is off while it runs, and "Serviços" shows it.
    void cycleStarted(Job job);
    void onJobFinished(Job job, bool completed, const QString &failure);
    // The failure that ended a job: a box, or for an automatic cycle while one waits, the log and a notification.
    void showJobFailure(Job job, const QString &failure);
    void requestEndOfProgram();
    bool notificationAreaAvailable() const;

    Environment m_environment;
    WindowHost &m_host;
    Engine &m_engine;
    bool m_endAfterJob = false;
    // An automatic cycle's failure is waiting in its box (the event loop runs on in it, and so do the cycles).
    bool m_cycleFailureBoxOpen = false;

    std::unique_ptr<Ui::MainWindow> m_ui;
    std::unique_ptr<WindowSettings> m_settings;
    std::unique_ptr<WindowEngineView> m_engineView;
    QMenu *m_exitMenu = nullptr;
    QMenu *m_trayMenu = nullptr;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QTimer *m_processingTimer = nullptr;
    QTimer *m_indicatorTimer = nullptr;
};

} // namespace veltrano
