#include "gui/MainWindow.h"

#include "app/AppSettings.h"
#include "app/IniFile.h"
#include "app/ProtectedPassword.h"
#include "export/AdditionsInFlight.h"
#include "export/ArchiveFolder.h"
#include "gui/AdditionsInDoubtDialog.h"
#include "gui/ToggleSwitch.h"
#include "gui/WindowHost.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace veltrano {

namespace {

constexpr int kProcessingInterval = 20000;
constexpr int kIndicatorInterval = 1000;
// The window draws what the engine shows at most this often: often enough to look live, seldom enough that a
// busy cycle leaves the window's thread free between batches.
constexpr std::chrono::milliseconds kUpdateInterval { 50 };

// The program's icon: a blue rounded square with a white "V", drawn at the sizes the desktop asks for most.
QIcon programIcon()
{
    QIcon icon;
    for (const int size : { 16, 22, 32, 48, 64 }) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1f, 0x5f, 0xa8));
        painter.drawRoundedRect(QRectF(0, 0, size, size), size / 5.0, size / 5.0);
        QPen pen(Qt::white);
        pen.setWidthF(size / 8.0);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        const qreal m = size * 0.25;
        painter.drawPolyline(QPolygonF({ QPointF(m, m), QPointF(size / 2.0, size - m), QPointF(size - m, m) }));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QString progressText(int row, int total)
{
    return QStringLiteral("Registros ") + QString::number(row) + QStringLiteral("  de  ") + QString::number(total);
}

// Runs one handler as the window's handler of last resort: a failure ends the handler and is shown.
template <typename Handler>
auto guarded(MainWindow *window, Handler handler, const std::function<void(const QString &)> &showError)
{
    return [window, handler, showError] {
        try {
            (window->*handler)();
        } catch (const std::exception &e) {
            showError(QString::fromUtf8(e.what()));
        }
    };
}

} // namespace

MainWindow::MainWindow(Environment environment, WindowHost &host, Engine &engine, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_environment(std::move(environment))
    , m_host(host)
    , m_engine(engine)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Integração LedoraWeb 1.0"));
    setWindowIcon(programIcon());
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(643, 368);

    buildWidgets();
    connectHost();
    startUp();
    connectWidgets();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildWidgets()
{
    auto *windowLayout = new QVBoxLayout(this);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->setSpacing(0);

    m_pagesPanel = new QWidget(this);
    m_pagesPanel->setObjectName(QStringLiteral("pagesPanel"));
    auto *panel1Layout = new QVBoxLayout(m_pagesPanel);
    panel1Layout->setContentsMargins(4, 4, 4, 0);
    m_pages = new QTabWidget(m_pagesPanel);
    m_pages->setObjectName(QStringLiteral("pages"));
    panel1Layout->addWidget(m_pages);
    windowLayout->addWidget(m_pagesPanel, 1);

    // "Serviços": the service log and the progress of the current run.
    m_servicesPage = new QWidget;
    m_servicesPage->setObjectName(QStringLiteral("servicesPage"));
    auto *servicesLayout = new QVBoxLayout(m_servicesPage);
    servicesLayout->setContentsMargins(6, 6, 6, 6);
    servicesLayout->setSpacing(4);
    m_serviceLog = new QPlainTextEdit(m_servicesPage);
    m_serviceLog->setObjectName(QStringLiteral("serviceLog"));
    m_serviceLog->setReadOnly(true);
    m_serviceLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_serviceLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_serviceLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_progressLabel = new QLabel(QStringLiteral("Processo..."), m_servicesPage);
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    m_progressBar = new QProgressBar(m_servicesPage);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setRange(0, 1);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(14);
    servicesLayout->addWidget(m_serviceLog, 1);
    servicesLayout->addWidget(m_progressLabel);
    servicesLayout->addWidget(m_progressBar);
    m_pages->addTab(m_servicesPage, QStringLiteral("Serviços"));

    // "Código Json": the document last built, or the platform's list of operations.
    m_jsonPage = new QWidget;
    m_jsonPage->setObjectName(QStringLiteral("jsonPage"));
    auto *jsonLayout = new QVBoxLayout(m_jsonPage);
    jsonLayout->setContentsMargins(6, 6, 6, 6);
    m_jsonView = new QPlainTextEdit(m_jsonPage);
    m_jsonView->setObjectName(QStringLiteral("jsonView"));
    m_jsonView->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_jsonView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_jsonView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    jsonLayout->addWidget(m_jsonView);
    m_pages->addTab(m_jsonPage, QStringLiteral("Código Json"));

    // "Processos Manual": the operator's commands and the filter of the pending additions.
    m_manualPage = new QWidget;
    m_manualPage->setObjectName(QStringLiteral("manualPage"));
    auto *manualLayout = new QHBoxLayout(m_manualPage);
    manualLayout->setContentsMargins(12, 12, 12, 12);
    manualLayout->setSpacing(18);
    auto *buttonsLayout = new QVBoxLayout;
    buttonsLayout->setSpacing(8);
    const auto makeButton = [this](const char *name, const QString &caption) {
        auto *button = new QPushButton(caption, m_manualPage);
        button->setObjectName(QString::fromLatin1(name));
        button->setMinimumSize(150, 30);
        return button;
    };
    m_updateMerchantsButton = makeButton("updateMerchantsButton", QStringLiteral("Atualizar Cedente"));
    m_updateBuyersButton = makeButton("updateBuyersButton", QStringLiteral("Atualizar Sacados"));
    m_updateAdditionsButton = makeButton("updateAdditionsButton", QStringLiteral("Atualizar Aditivos"));
    m_operationsButton = makeButton("operationsButton", QStringLiteral("Operações"));
    m_additionsInDoubtButton = makeButton("additionsInDoubtButton", QStringLiteral("Aditivos em dúvida"));
    for (QPushButton *button : { m_updateMerchantsButton, m_updateBuyersButton, m_updateAdditionsButton,
             m_operationsButton, m_additionsInDoubtButton })
        buttonsLayout->addWidget(button);
    buttonsLayout->addStretch(1);
    manualLayout->addLayout(buttonsLayout);

    auto *filterLayout = new QVBoxLayout;
    filterLayout->setSpacing(8);
    auto *dateGroup = new QGroupBox(QStringLiteral("Data Aditivos"), m_manualPage);
    dateGroup->setObjectName(QStringLiteral("additionsDateGroup"));
    auto *dateLayout = new QVBoxLayout(dateGroup);
    m_additionsDateEdit = new QDateEdit(dateGroup);
    m_additionsDateEdit->setObjectName(QStringLiteral("additionsDateEdit"));
    m_additionsDateEdit->setCalendarPopup(true);
    m_additionsDateEdit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    m_additionsDateEdit->setMinimumWidth(120);
    dateLayout->addWidget(m_additionsDateEdit, 0, Qt::AlignLeft);
    filterLayout->addWidget(dateGroup);
    m_openTitlesCheckBox = new QCheckBox(QStringLiteral("Títulos abertos antes da data"), m_manualPage);
    m_openTitlesCheckBox->setObjectName(QStringLiteral("openTitlesCheckBox"));
    filterLayout->addWidget(m_openTitlesCheckBox);
    filterLayout->addSpacing(10);
    auto *cpfLabel = new QLabel(QStringLiteral("Cpf  do Cedente"), m_manualPage);
    cpfLabel->setObjectName(QStringLiteral("merchantDocumentLabel"));
    m_merchantDocumentEdit = new QLineEdit(m_manualPage);
    m_merchantDocumentEdit->setObjectName(QStringLiteral("merchantDocumentEdit"));
    cpfLabel->setBuddy(m_merchantDocumentEdit);
    filterLayout->addWidget(cpfLabel);
    filterLayout->addWidget(m_merchantDocumentEdit);
    filterLayout->addStretch(1);
    manualLayout->addLayout(filterLayout, 1);
    m_pages->addTab(m_manualPage, QStringLiteral("Processos Manual"));

    // "Configurações": the settings of "Veltrano.ini".
    m_settingsPage = new QWidget;
    m_settingsPage->setObjectName(QStringLiteral("settingsPage"));
    auto *settingsLayout = new QGridLayout(m_settingsPage);
    settingsLayout->setContentsMargins(12, 12, 12, 12);
    settingsLayout->setHorizontalSpacing(8);
    settingsLayout->setVerticalSpacing(8);
    const auto addSetting
        = [this, settingsLayout](int row, const char *labelName, const QString &caption, const char *editName) {
              auto *label = new QLabel(caption, m_settingsPage);
              label->setObjectName(QString::fromLatin1(labelName));
              auto *edit = new QLineEdit(m_settingsPage);
              edit->setObjectName(QString::fromLatin1(editName));
              label->setBuddy(edit);
              settingsLayout->addWidget(label, row, 0);
              settingsLayout->addWidget(edit, row, 1);
              return edit;
          };
    m_baseUrlEdit = addSetting(0, "baseUrlLabel", QStringLiteral("Base URL"), "baseUrlEdit");
    m_platformEmailEdit
        = addSetting(1, "platformEmailLabel", QStringLiteral("Email de Autenticação"), "platformEmailEdit");
    m_platformPasswordEdit
        = addSetting(2, "platformPasswordLabel", QStringLiteral("Senha de autenticação"), "platformPasswordEdit");
    m_platformPasswordEdit->setEchoMode(QLineEdit::Password);
    m_databaseServerEdit
        = addSetting(3, "databaseServerLabel", QStringLiteral("Host Name (Servidor)"), "databaseServerEdit");
    m_databasePathEdit = addSetting(4, "databasePathLabel", QStringLiteral("Banco Ledora"), "databasePathEdit");
    m_chooseDatabaseButton = new QToolButton(m_settingsPage);
    m_chooseDatabaseButton->setObjectName(QStringLiteral("chooseDatabaseButton"));
    m_chooseDatabaseButton->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    m_chooseDatabaseButton->setToolTip(QStringLiteral("Selecionar o banco de dados"));
    settingsLayout->addWidget(m_chooseDatabaseButton, 4, 2);

    auto *saveLayout = new QHBoxLayout;
    m_saveSettingsButton = new QPushButton(QStringLiteral("Salvar"), m_settingsPage);
    m_saveSettingsButton->setObjectName(QStringLiteral("saveSettingsButton"));
    m_saveSettingsButton->setToolTip(QStringLiteral("Salvar Partametros"));
    m_saveSettingsButton->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    m_saveSettingsButton->setMinimumSize(100, 28);
    m_saveJsonCheckBox = new QCheckBox(QStringLiteral("Salvar Json"), m_settingsPage);
    m_saveJsonCheckBox->setObjectName(QStringLiteral("saveJsonCheckBox"));
    saveLayout->addWidget(m_saveSettingsButton);
    saveLayout->addSpacing(16);
    saveLayout->addWidget(m_saveJsonCheckBox);
    saveLayout->addStretch(1);
    settingsLayout->addLayout(saveLayout, 5, 1, 1, 2);
    settingsLayout->setColumnStretch(1, 1);
    settingsLayout->setRowStretch(6, 1);
    m_pages->addTab(m_settingsPage, QStringLiteral("Configurações"));

    // The bottom bar: the processing switch, "Sair" and the activity indicator along the bottom edge.
    m_bottomBar = new QWidget(this);
    m_bottomBar->setObjectName(QStringLiteral("bottomBar"));
    m_bottomBar->setFixedHeight(60);
    auto *panel2Layout = new QVBoxLayout(m_bottomBar);
    panel2Layout->setContentsMargins(0, 0, 0, 0);
    panel2Layout->setSpacing(0);
    auto *barLayout = new QHBoxLayout;
    barLayout->setContentsMargins(10, 6, 10, 6);
    m_automaticSwitch = new ToggleSwitch(m_bottomBar);
    m_automaticSwitch->setObjectName(QStringLiteral("automaticSwitch"));
    m_automaticSwitch->setToolTip(QStringLiteral("Processamento automático"));
    auto *switchLabel = new QLabel(QStringLiteral("Processamento automático"), m_bottomBar);
    switchLabel->setObjectName(QStringLiteral("automaticSwitchLabel"));
    m_exitButton = new QPushButton(QStringLiteral("Sair"), m_bottomBar);
    m_exitButton->setObjectName(QStringLiteral("exitButton"));
    m_exitButton->setMinimumSize(90, 30);
    m_exitMenu = new QMenu(this);
    m_exitMenu->setObjectName(QStringLiteral("exitMenu"));
    QAction *minimiseAction = m_exitMenu->addAction(QStringLiteral("Minimizar"));
    minimiseAction->setObjectName(QStringLiteral("minimiseAction"));
    QAction *quitAction = m_exitMenu->addAction(QStringLiteral("Sair do Sistema"));
    quitAction->setObjectName(QStringLiteral("quitAction"));
    m_exitButton->setMenu(m_exitMenu);
    barLayout->addWidget(m_automaticSwitch);
    barLayout->addSpacing(6);
    barLayout->addWidget(switchLabel);
    barLayout->addStretch(1);
    barLayout->addWidget(m_exitButton);
    panel2Layout->addLayout(barLayout, 1);
    m_activityIndicator = new QProgressBar(m_bottomBar);
    m_activityIndicator->setObjectName(QStringLiteral("activityIndicator"));
    m_activityIndicator->setFixedHeight(9);
    m_activityIndicator->setTextVisible(false);
    m_activityIndicator->setRange(0, 10);
    m_activityIndicator->setValue(0);
    panel2Layout->addWidget(m_activityIndicator);
    windowLayout->addWidget(m_bottomBar);

    // The notification-area icon and its menu.
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
    QAction *open = m_trayMenu->addAction(QStringLiteral("Abrir Aplicativo"));
    open->setObjectName(QStringLiteral("trayOpenAction"));
    QAction *end = m_trayMenu->addAction(QStringLiteral("Encerrar o Integrador"));
    end->setObjectName(QStringLiteral("trayQuitAction"));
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
    // What the engine shows is drawn in batches (WindowUpdates), taken as it comes on the engine's thread.
    m_updates
        = new WindowUpdates([this](const WindowUpdates::Batch &batch) { drawUpdates(batch); }, kUpdateInterval, this);
    connect(&m_host, &WindowHost::logCleared, m_updates, &WindowUpdates::clearLog, Qt::DirectConnection);
    connect(&m_host, &WindowHost::logEntryAdded, m_updates, &WindowUpdates::addLogEntry, Qt::DirectConnection);
    connect(&m_host, &WindowHost::progressChanged, m_updates, &WindowUpdates::setProgress, Qt::DirectConnection);
    connect(&m_host, &WindowHost::jsonViewChanged, m_updates, &WindowUpdates::setJsonView, Qt::DirectConnection);
    connect(
        &m_host, &WindowHost::messageRequested, this,
        [this](const QString &text) {
            m_updates->flush(); // the box comes after what was logged before it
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

    connect(m_updateMerchantsButton, &QPushButton::clicked, this, handle(&MainWindow::updateMerchants));
    connect(m_updateBuyersButton, &QPushButton::clicked, this, handle(&MainWindow::updateBuyers));
    connect(m_updateAdditionsButton, &QPushButton::clicked, this, handle(&MainWindow::runManualCycle));
    connect(m_operationsButton, &QPushButton::clicked, this, handle(&MainWindow::showOperations));
    connect(m_saveSettingsButton, &QPushButton::clicked, this, handle(&MainWindow::saveSettings));
    connect(m_additionsInDoubtButton, &QPushButton::clicked, this, handle(&MainWindow::showAdditionsInDoubt));
    connect(m_chooseDatabaseButton, &QToolButton::clicked, this, handle(&MainWindow::chooseDatabaseFile));
    connect(m_automaticSwitch, &ToggleSwitch::toggled, this, handle(&MainWindow::applyAutomaticSwitch));
    connect(findChild<QAction *>(QStringLiteral("minimiseAction")), &QAction::triggered, this,
        handle(&MainWindow::minimise));
    connect(findChild<QAction *>(QStringLiteral("quitAction")), &QAction::triggered, this, handle(&MainWindow::quit));
    connect(findChild<QAction *>(QStringLiteral("trayOpenAction")), &QAction::triggered, this,
        handle(&MainWindow::openWindow));
    connect(
        findChild<QAction *>(QStringLiteral("trayQuitAction")), &QAction::triggered, this, handle(&MainWindow::quit));
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            openWindow();
    });
    connect(m_indicatorTimer, &QTimer::timeout, this, handle(&MainWindow::updateActivityIndicator));
    connect(m_processingTimer, &QTimer::timeout, this, handle(&MainWindow::runAutomaticCycle));

    // What the engine reads at the moment of use follows the boxes as the operator edits them.
    for (QLineEdit *edit : { m_baseUrlEdit, m_platformEmailEdit, m_platformPasswordEdit })
        connect(edit, &QLineEdit::textChanged, this, &MainWindow::publishSnapshot);
    connect(m_openTitlesCheckBox, &QCheckBox::toggled, this, &MainWindow::publishSnapshot);
    connect(m_saveJsonCheckBox, &QCheckBox::toggled, this, &MainWindow::publishSnapshot);
    connect(m_additionsDateEdit, &QDateEdit::dateChanged, this, &MainWindow::publishSnapshot);
}

void MainWindow::publishSnapshot()
{
    m_host.setPlatformLogin(
        PlatformLogin { m_baseUrlEdit->text(), m_platformEmailEdit->text(), m_platformPasswordEdit->text() });
    m_host.setSaveJsonCopies(m_saveJsonCheckBox->isChecked());
    m_host.setOpenTitlesDate(
        m_openTitlesCheckBox->isChecked() ? std::optional<QDate>(m_additionsDateEdit->date()) : std::nullopt);
}

QString MainWindow::settingsFilePath() const
{
    return QDir(m_environment.homeFolder).filePath(AppSettings::fileName());
}

ProtectedPassword MainWindow::passwords() const
{
    return ProtectedPassword(
        m_environment.keyFilePath.isEmpty() ? ProtectedPassword::defaultKeyFilePath() : m_environment.keyFilePath);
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
    m_pages->setCurrentIndex(0);

    // Where the archive files of the exported additions go. A failure shows later, when a file is written.
    ensureArchiveFolder(m_environment.homeFolder);

    const IniFile file(settingsFilePath());
    const AppSettings settings = AppSettings::read(
        file, m_environment.installation, m_environment.homeFolder, passwords(), m_environment.keyring.get());
    m_baseUrlEdit->setText(settings.baseUrl);
    m_platformEmailEdit->setText(settings.platformEmail);
    m_platformPasswordEdit->setText(settings.platformPassword);
    m_databaseServerEdit->setText(settings.databaseServer);
    m_databasePathEdit->setText(settings.databasePath);
    // The handlers are connected after start-up, so loading the switch does not run applyAutomaticSwitch.
    m_automaticSwitch->setChecked(settings.automaticMode);
    m_merchantDocumentEdit->setText(m_environment.installation.merchantDocumentPreset);

    m_additionsDateEdit->setDate(QDate::currentDate());
    m_openTitlesCheckBox->setChecked(false);
    m_saveJsonCheckBox->setChecked(false);
    publishSnapshot();

    m_indicatorTimer->start();
    if (m_automaticSwitch->isChecked())
        m_processingTimer->start();
    else
        m_processingTimer->stop();
    updateActivityIndicator();

    // Shown whether or not a notification area is there yet: at login the panel often comes up after the
    // program, and the icon appears in it as soon as it does.
    m_trayIcon->show();
    m_platformPasswordError = settings.platformPasswordError;
    if (!m_platformPasswordError.isEmpty())
        showMessageBox(QMessageBox::Warning, m_platformPasswordError);
}

bool MainWindow::notificationAreaAvailable() const
{
    return m_environment.notificationAreaAvailable ? m_environment.notificationAreaAvailable()
                                                   : QSystemTrayIcon::isSystemTrayAvailable();
}

std::optional<QString> MainWindow::storeSwitchState()
{
    try {
        IniFile file(settingsFilePath());
        AppSettings::writeAutomaticMode(file, m_automaticSwitch->isChecked());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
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
    m_serviceLog->appendPlainText(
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

void MainWindow::applyAutomaticSwitch()
{
    if (m_automaticSwitch->isChecked())
        m_processingTimer->start();
    else
        m_processingTimer->stop();
}

void MainWindow::updateActivityIndicator()
{
    const bool marquee = m_processingTimer->isActive();
    const bool showsMarquee = m_activityIndicator->minimum() == 0 && m_activityIndicator->maximum() == 0;
    if (marquee == showsMarquee)
        return;
    if (marquee) {
        m_activityIndicator->setRange(0, 0);
    } else {
        m_activityIndicator->setRange(0, 10);
        m_activityIndicator->setValue(0);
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
    m_processingTimer->stop();
    m_pages->setCurrentIndex(0);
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
    if (m_automaticSwitch->isChecked()) {
        showMessageBox(QMessageBox::Information,
            QStringLiteral("Processo de atualização ativada, desative o processo e realize a operação novamente"));
        return;
    }
    if (m_merchantDocumentEdit->text().isEmpty()) {
        showMessageBox(QMessageBox::Information, QStringLiteral("Obrigatório informar o Cpf/cnpj do Cedente"));
        return;
    }
    startJob(Job::Operations);
}

void MainWindow::drawUpdates(const WindowUpdates::Batch &batch)
{
    if (batch.clearLog)
        m_serviceLog->clear();
    if (!batch.entries.isEmpty())
        m_serviceLog->appendPlainText(batch.entries.join(QLatin1Char('\n')));
    if (batch.progress) {
        const auto [row, total] = *batch.progress;
        m_progressLabel->setText(progressText(row, total));
        // A range of 0..0 would turn the bar into a busy indicator; an empty selection shows an empty bar.
        m_progressBar->setRange(0, qMax(total, 1));
        m_progressBar->setValue(qBound(0, row, qMax(total, 1)));
    }
    if (batch.jsonView)
        m_jsonView->setPlainText(*batch.jsonView);
}

void MainWindow::onJobFinished(Job job, bool completed, const QString &failure)
{
    m_updates->flush(); // the job's last entries are shown before anything that follows its end
    // A cycle leaves the timer in its own mode, whatever the switch shows: on after an automatic run, off after
    // a manual one.
    if (job == Job::Cycle)
        m_processingTimer->start();
    else if (job == Job::CycleManual)
        m_processingTimer->stop();

    if (job == Job::Cycle && completed) {
        const QDate today = QDate::currentDate();
        if (today > m_additionsDateEdit->date())
            m_additionsDateEdit->setDate(today);
    }
    // Only now may the next job start: a tick or click queued behind this end found the engine busy. The
    // failure's box comes after, with the timer already on, as after any failed run.
    m_engine.endHandled();
    if (!completed)
        showMessageBox(QMessageBox::Critical, failure);

    if (m_endAfterJob) {
        m_endAfterJob = false;
        emit endProgram();
    }
}

void MainWindow::saveSettings()
{
    AppSettings settings;
    settings.baseUrl = m_baseUrlEdit->text();
    settings.platformEmail = m_platformEmailEdit->text();
    settings.platformPassword = m_platformPasswordEdit->text();
    // The operator has not typed a password in place of the one that could not be revealed: keep the stored one.
    if (!m_platformPasswordEdit->isModified())
        settings.platformPasswordError = m_platformPasswordError;
    settings.databaseServer = m_databaseServerEdit->text();
    settings.databasePath = m_databasePathEdit->text();
    IniFile file(settingsFilePath());
    // A keyring that could not take the password: it went to the file in the protected form, and the log says so.
    if (const auto keyringFailure = settings.save(file, passwords(), m_environment.keyring.get()))
        m_host.addLogEntry(*keyringFailure);
}

void MainWindow::chooseDatabaseFile()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Selecione o Report"),
        m_environment.homeFolder, QStringLiteral("Arquivos (*.gdb);;Todos os Arquivos (*.*)"));
    if (!path.isEmpty())
        m_databasePathEdit->setText(QDir::toNativeSeparators(path));
}

} // namespace veltrano
