#include "gui/MainWindow.h"

#include "feedback/OperationsViewer.h"

#include "export/AdditionsInFlight.h"
#include "gui/AdditionsInDoubtDialog.h"
#include "gui/ProgramIcon.h"
#include "gui/ToggleSwitch.h"
#include "gui/WindowEngineView.h"
#include "gui/WindowHost.h"
#include "gui/WindowSettings.h"
#include "text/Failure.h"
#include "ui_MainWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <exception>

namespace veltrano {

namespace {

constexpr int kProcessingInterval = 20000;
constexpr int kIndicatorInterval = 1000;
// Runs one handler as the window's handler of last resort: a failure ends the handler and is shown.
template <typename Handler>
auto guarded(MainWindow *window, Handler handler, const std::function<void(const QString &)> &showError)
{
    return [window, handler, showError] {
        try {
            (window->*handler)();
        } catch (const std::exception &e) {
            showError(messageOf(e));
        }
    };
}

} // namespace

MainWindow::MainWindow(Environment environment, WindowHost &host, Engine &engine, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_environment(std::move(environment))
    , m_host(host)
    , m_engine(engine)
    , m_ui(std::make_unique<Ui::MainWindow>())
    , m_settings(std::make_unique<WindowSettings>(m_environment, *m_ui, m_host))
{
    m_ui->setupUi(this);
    addIconsMenusAndTimers();
    connectHost();
    startUp();
    connectWidgets();
}

MainWindow::~MainWindow() = default;

void MainWindow::addIconsMenusAndTimers()
{
    setWindowIcon(programIcon());
    m_ui->chooseDatabaseButton->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    m_ui->saveSettingsButton->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));

    m_exitMenu = new QMenu(this);
    m_exitMenu->setObjectName(QStringLiteral("exitMenu"));
    m_exitMenu->addAction(m_ui->minimiseAction);
    m_exitMenu->addAction(m_ui->quitAction);
    m_ui->exitButton->setMenu(m_exitMenu);

    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
    m_trayMenu->addAction(m_ui->trayOpenAction);
    m_trayMenu->addAction(m_ui->trayQuitAction);
    m_trayIcon = new QSystemTrayIcon(windowIcon(), this);
    m_trayIcon->setObjectName(QStringLiteral("trayIcon"));
    m_trayIcon->setToolTip(QStringLiteral("Veltrano"));
    m_trayIcon->setContextMenu(m_trayMenu);

    m_processingTimer = new QTimer(this);
    m_processingTimer->setObjectName(QStringLiteral("processingTimer"));
    m_processingTimer->setInterval(kProcessingInterval);
    m_indicatorTimer = new QTimer(this);
    m_indicatorTimer->setObjectName(QStringLiteral("indicatorTimer"));
    m_indicatorTimer->setInterval(kIndicatorInterval);
}

void MainWindow::connectHost()
{
    m_engineView = std::make_unique<WindowEngineView>(*m_ui, m_host, this);
    connect(
        &m_host, &WindowHost::messageRequested, this,
        [this](const QString &text) {
            m_engineView->flush(); // the box comes after what was logged before it
            showMessageBox(QMessageBox::Information, text);
            m_host.acknowledgeMessage();
        },
        Qt::QueuedConnection);
    connect(&m_engine, &Engine::jobFinished, this, &MainWindow::onJobFinished, Qt::QueuedConnection);
}

void MainWindow::connectWidgets()
{
    const auto showError = [this](const QString &text) { showMessageBox(QMessageBox::Critical, text); };
    const auto handle = [this, showError](auto handler) { return guarded(this, handler, showError); };

    connect(m_ui->updateMerchantsButton, &QPushButton::clicked, this, handle(&MainWindow::updateMerchants));
    connect(m_ui->updateBuyersButton, &QPushButton::clicked, this, handle(&MainWindow::updateBuyers));
    connect(m_ui->updateAdditionsButton, &QPushButton::clicked, this, handle(&MainWindow::runManualCycle));
    connect(m_ui->operationsButton, &QPushButton::clicked, this, handle(&MainWindow::showOperations));
    connect(m_ui->saveSettingsButton, &QPushButton::clicked, this, handle(&MainWindow::saveSettings));
    connect(m_ui->additionsInDoubtButton, &QPushButton::clicked, this, handle(&MainWindow::showAdditionsInDoubt));
    connect(m_ui->chooseDatabaseButton, &QToolButton::clicked, this, handle(&MainWindow::chooseDatabaseFile));
    connect(m_ui->automaticSwitch, &ToggleSwitch::toggled, this, handle(&MainWindow::applyAutomaticSwitch));
    connect(m_ui->minimiseAction, &QAction::triggered, this, handle(&MainWindow::minimise));
    connect(m_ui->quitAction, &QAction::triggered, this, handle(&MainWindow::quit));
    connect(m_ui->trayOpenAction, &QAction::triggered, this, handle(&MainWindow::openWindow));
    connect(m_ui->trayQuitAction, &QAction::triggered, this, handle(&MainWindow::quit));
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            openWindow();
    });
    connect(m_indicatorTimer, &QTimer::timeout, this, handle(&MainWindow::updateActivityIndicator));
    connect(m_processingTimer, &QTimer::timeout, this, handle(&MainWindow::runAutomaticCycle));

    // What the engine reads at the moment of use follows the boxes as the operator edits them.
    const auto publishSnapshot = [this] { m_settings->publishSnapshot(); };
    for (QLineEdit *edit : { m_ui->baseUrlEdit, m_ui->platformEmailEdit, m_ui->platformPasswordEdit })
        connect(edit, &QLineEdit::textChanged, this, publishSnapshot);
    connect(m_ui->openTitlesCheckBox, &QCheckBox::toggled, this, publishSnapshot);
    connect(m_ui->saveJsonCheckBox, &QCheckBox::toggled, this, publishSnapshot);
    connect(m_ui->additionsDateEdit, &QDateEdit::dateChanged, this, publishSnapshot);
}

void MainWindow::showMessageBox(QMessageBox::Icon icon, const QString &text)
{
    m_host.recordMessageBox(
        icon == QMessageBox::Critical ? PersistentLog::Severity::Error : PersistentLog::Severity::Warning, text);
    if (m_environment.messageBox) {
        m_environment.messageBox(icon, text);
        return;
    }
    QMessageBox box(icon, windowTitle(), text, QMessageBox::Ok, isVisible() ? this : nullptr);
    box.exec();
}

void MainWindow::startUp()
{
    m_settings->load();
    m_indicatorTimer->start();
    if (m_ui->automaticSwitch->isChecked())
        m_processingTimer->start();
    else
        m_processingTimer->stop();
    updateActivityIndicator();

    // Shown whether or not a notification area is there yet: at login the panel often comes up after the
    // program, and the icon appears in it as soon as it does.
    m_trayIcon->show();
    if (!m_settings->platformPasswordError().isEmpty())
        showMessageBox(QMessageBox::Warning, m_settings->platformPasswordError());
}

bool MainWindow::notificationAreaAvailable() const
{
    return m_environment.notificationAreaAvailable ? m_environment.notificationAreaAvailable()
                                                   : QSystemTrayIcon::isSystemTrayAvailable();
}

std::optional<QString> MainWindow::storeSwitchState()
{
    return m_settings->storeSwitchState(m_ui->automaticSwitch->isChecked());
}

bool MainWindow::storeSwitchAndHide()
{
    if (const std::optional<QString> failure = storeSwitchState()) {
        showMessageBox(QMessageBox::Critical, *failure);
        return false;
    }
    hideToNotificationArea();
    return true;
}

void MainWindow::hideToNotificationArea()
{
    if (notificationAreaAvailable() && m_trayIcon->isVisible()) {
        hide();
        return;
    }
    // Without an icon in a notification area a hidden window could never be opened again.
    showMinimized();
    m_ui->serviceLog->appendPlainText(
        QStringLiteral("Área de notificação indisponível: a janela foi minimizada em vez de ocultada."));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The window is never destroyed by a close request; the program goes on in the notification area.
    event->ignore();
    storeSwitchAndHide();
}

void MainWindow::openWindow()
{
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::minimise()
{
    close();
}

void MainWindow::quit()
{
    if (storeSwitchAndHide())
        requestEndOfProgram();
}

void MainWindow::requestEndOfProgram()
{
    // A job is never cut short: it finishes the item in hand, stops before the next, and the program ends then.
    if (m_engine.isBusy()) {
        m_endAfterJob = true;
        m_host.shutDown();
        return;
    }
    emit endProgram();
}

void MainWindow::endOnStopSignal()
{
    // The session is ending (logout, shutdown) or the service is stopped: the program ends as "Encerrar o
    // Integrador" ends it, except that a settings file it cannot write does not keep it alive, since nobody is
    // there to read a message box. The failure goes to the log.
    if (const std::optional<QString> failure = storeSwitchState())
        m_host.recordMessageBox(PersistentLog::Severity::Error, *failure);
    hide();
    requestEndOfProgram();
}

bool MainWindow::automaticSwitchOn() const
{
    return m_ui->automaticSwitch->isChecked();
}

QDateTime MainWindow::nextAutomaticCycle() const
{
    return m_processingTimer->isActive() ? QDateTime::currentDateTime().addMSecs(m_processingTimer->remainingTime())
                                         : QDateTime();
}

void MainWindow::setAutomaticSwitch(bool on)
{
    m_ui->automaticSwitch->setChecked(on);
}

bool MainWindow::startConsoleJob(Job job, std::optional<QDate> openTitlesBefore, QString *refusal)
{
    if (job == Job::CycleManual) {
        m_ui->openTitlesCheckBox->setChecked(openTitlesBefore.has_value());
        if (openTitlesBefore)
            m_ui->additionsDateEdit->setDate(*openTitlesBefore);
    }
    if (!m_engine.start(job, refusal))
        return false;
    cycleStarted(job);
    return true;
}

void MainWindow::applyAutomaticSwitch()
{
    if (m_ui->automaticSwitch->isChecked())
        m_processingTimer->start();
    else
        m_processingTimer->stop();
}

void MainWindow::updateActivityIndicator()
{
    const bool marquee = m_processingTimer->isActive();
    const bool showsMarquee = m_ui->activityIndicator->minimum() == 0 && m_ui->activityIndicator->maximum() == 0;
    if (marquee == showsMarquee)
        return;
    if (marquee) {
        m_ui->activityIndicator->setRange(0, 0);
    } else {
        m_ui->activityIndicator->setRange(0, 10);
        m_ui->activityIndicator->setValue(0);
    }
}

void MainWindow::runAutomaticCycle()
{
    // One job at a time: a tick during a job is skipped, and the timer stays as it is.
    if (m_engine.isBusy())
        return;
    startCycle(Job::Cycle);
}

void MainWindow::runManualCycle()
{
    startCycle(Job::CycleManual);
}

void MainWindow::startCycle(Job job)
{
    QString refusal;
    if (!m_engine.start(job, &refusal)) {
        // A tick that lost the race with another job is skipped like any tick during a job.
        if (job != Job::Cycle)
            showMessageBox(QMessageBox::Warning, refusal);
        return;
    }
    cycleStarted(job);
}

void MainWindow::cycleStarted(Job job)
{
    if (job != Job::Cycle && job != Job::CycleManual)
        return;
    m_processingTimer->stop();
    m_ui->pages->setCurrentIndex(0);
}

bool MainWindow::startJob(Job job)
{
    QString refusal;
    if (m_engine.start(job, &refusal))
        return true;
    showMessageBox(QMessageBox::Warning, refusal);
    return false;
}

void MainWindow::showAdditionsInDoubt()
{
    const AdditionsInFlight inFlight(m_environment.homeFolder);
    AdditionsInDoubtDialog dialog(
        inFlight, [this](const QString &text) { showMessageBox(QMessageBox::Warning, text); }, {}, this);
    dialog.exec();
}

void MainWindow::updateMerchants()
{
    startJob(Job::Merchants);
}

void MainWindow::updateBuyers()
{
    startJob(Job::Buyers);
}

void MainWindow::showOperations()
{
    if (const std::optional<QString> refusal
        = operationsViewerRefusal(m_ui->automaticSwitch->isChecked(), m_ui->merchantDocumentEdit->text())) {
        showMessageBox(QMessageBox::Information, *refusal);
        return;
    }
    startJob(Job::Operations);
}

void MainWindow::onJobFinished(Job job, bool completed, const QString &failure)
{
    m_engineView->flush(); // the job's last entries are shown before anything that follows its end
    // A cycle leaves the timer in its own mode, whatever the switch shows: on after an automatic run, off after
    // a manual one.
    if (job == Job::Cycle)
        m_processingTimer->start();
    else if (job == Job::CycleManual)
        m_processingTimer->stop();

    if (job == Job::Cycle && completed) {
        const QDate today = QDate::currentDate();
        if (today > m_ui->additionsDateEdit->date())
            m_ui->additionsDateEdit->setDate(today);
    }
    // Only now may the next job start: a tick or click queued behind this end found the engine busy. The
    // failure's box comes after, with the timer already on, as after any failed run.
    m_engine.endHandled();
    if (!completed)
        showJobFailure(job, failure);

    if (m_endAfterJob) {
        m_endAfterJob = false;
        emit endProgram();
    }
}

void MainWindow::showJobFailure(Job job, const QString &failure)
{
    if (job != Job::Cycle) {
        showMessageBox(QMessageBox::Critical, failure);
        return;
    }
    // Automatic cycles go on while their failure waits in its box (a refused login fails every cycle until the
    // pause ends): one box at a time, and the failures meanwhile go to the log and the icon's notification.
    if (m_cycleFailureBoxOpen) {
        m_host.recordMessageBox(PersistentLog::Severity::Error, failure);
        m_ui->serviceLog->appendPlainText(failure);
        if (m_environment.notification)
            m_environment.notification(failure);
        else
            m_trayIcon->showMessage(windowTitle(), failure, QSystemTrayIcon::Critical);
        return;
    }
    m_cycleFailureBoxOpen = true;
    showMessageBox(QMessageBox::Critical, failure);
    m_cycleFailureBoxOpen = false;
}

void MainWindow::saveSettings()
{
    m_settings->save();
}

void MainWindow::chooseDatabaseFile()
{
    m_settings->chooseDatabaseFile(this);
}

} // namespace veltrano
