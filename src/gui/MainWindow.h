#pragma once

#include "app/Engine.h"
#include "app/InstallationSettings.h"
#include "gui/WindowUpdates.h"

#include <QMessageBox>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QCloseEvent;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;

namespace veltrano {

class PasswordKeyring;
class ProtectedPassword;
class ToggleSwitch;
class WindowHost;

// The main window: the service log, the JSON view, the manual commands and the settings on four tabs, the
// automatic-processing switch with its timers, and the notification-area icon. Closing the window only hides
// it; the program lives on in the notification area. The window starts jobs on the engine and shows what the
// engine reports through the WindowHost; it never runs a query or a request itself.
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
        std::function<bool()> notificationAreaAvailable; // empty: ask the desktop
    };

    // Builds the window and runs FormCreate.
    MainWindow(Environment environment, WindowHost &host, Engine &engine, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Handlers, by the names the operators' documentation uses.
    void FormCreate();
    // Stores the switch state and hides the window. Returns false (and shows why) when the state could not be
    // stored: the window then stays as it was.
    bool FormClose();
    void AbreJanela();
    void Abrir1Click();
    void RxTIconDblClick();
    void MenuItem1Click();
    void MenuItem2Click();
    void Fechar1Click();
    void RxS_ProcessoClick();
    void Timer1Timer();
    void TmProcessoTimer();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn6Click();
    void BitBtn7Click();
    void Tb03Click();
    void SpeedButton2Click();
    // The additions held in doubt, and the operator's answer for each.
    void showAdditionsInDoubt();

    // SIGTERM or SIGINT: ends the program as "Encerrar o Integrador" does, also when the switch state cannot be
    // stored.
    void endOnStopSignal();

signals:
    // The program is to end now: the window has stored its state and no job is running any more.
    void endProgram();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWidgets();
    void connectHost();
    void drawUpdates(const WindowUpdates::Batch &batch);
    void connectWidgets();
    void publishSnapshot();
    void showMessageBox(QMessageBox::Icon icon, const QString &text);
    void hideToNotificationArea();
    // Writes "Ativarstatus"; the reason when it could not.
    std::optional<QString> storeSwitchState();
    // Starts a job; a refusal because another job runs is shown. Returns whether it started.
    bool startJob(Job job);
    void startCycle(Job job);
    void onJobFinished(Job job, bool completed, const QString &failure);
    void requestEndOfProgram();
    QString settingsFilePath() const;
    ProtectedPassword passwords() const;
    bool notificationAreaAvailable() const;

    Environment m_environment;
    // Why the stored "PassAut" could not be revealed at start-up, empty when it could; "Salvar" then leaves the
    // stored value alone while edtPassAut holds the empty text it was left with.
    QString m_platformPasswordError;
    WindowHost &m_host;
    Engine &m_engine;
    bool m_endAfterJob = false;
    WindowUpdates *m_updates = nullptr;

    QWidget *Panel1 = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QLabel *Label5 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QPlainTextEdit *mmJson = nullptr;
    QWidget *TabSheet3 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    QPushButton *BitBtn3 = nullptr;
    QPushButton *BitBtn6 = nullptr;
    QPushButton *BitBtn7 = nullptr;
    QPushButton *btnEmDuvida = nullptr;
    QDateEdit *EdtData = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QLineEdit *edtCpf = nullptr;
    QWidget *tsConfiguracao = nullptr;
    QLineEdit *edtBaseUrl = nullptr;
    QLineEdit *edtEmailAut = nullptr;
    QLineEdit *edtPassAut = nullptr;
    QLineEdit *edtHostLedora = nullptr;
    QLineEdit *edtBancoLedora = nullptr;
    QToolButton *SpeedButton2 = nullptr;
    QPushButton *Tb03 = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    QWidget *Panel2 = nullptr;
    ToggleSwitch *RxS_Processo = nullptr;
    QPushButton *Tb06 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QProgressBar *pbProcesso = nullptr;
    QSystemTrayIcon *RxTIcon = nullptr;
    QMenu *pmMenu = nullptr;
    QTimer *TmProcesso = nullptr;
    QTimer *Timer1 = nullptr;
};

} // namespace veltrano
