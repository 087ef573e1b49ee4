#include "gui/MainWindow.h"

#include "gui/AdditionsInDoubtDialog.h"
#include "app/AppSettings.h"
#include "app/IniFile.h"
#include "app/ProtectedPassword.h"
#include "gui/ToggleSwitch.h"
#include "gui/WindowHost.h"
#include "export/AdditionsInFlight.h"
#include "export/ArchiveFolder.h"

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
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Integração LedoraWeb 1.0"));
    setWindowIcon(programIcon());
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(643, 368);

    buildWidgets();
    connectHost();
    FormCreate();
    connectWidgets();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildWidgets()
{
    auto *windowLayout = new QVBoxLayout(this);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->setSpacing(0);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *panel1Layout = new QVBoxLayout(Panel1);
    panel1Layout->setContentsMargins(4, 4, 4, 0);
    PageControl1 = new QTabWidget(Panel1);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    panel1Layout->addWidget(PageControl1);
    windowLayout->addWidget(Panel1, 1);

    // "Serviços": the service log and the progress of the current run.
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto *servicesLayout = new QVBoxLayout(TabSheet1);
    servicesLayout->setContentsMargins(6, 6, 6, 6);
    servicesLayout->setSpacing(4);
    Memo1 = new QPlainTextEdit(TabSheet1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Label5 = new QLabel(QStringLiteral("Processo..."), TabSheet1);
    Label5->setObjectName(QStringLiteral("Label5"));
    ProgressBar1 = new QProgressBar(TabSheet1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 1);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedHeight(14);
    servicesLayout->addWidget(Memo1, 1);
    servicesLayout->addWidget(Label5);
    servicesLayout->addWidget(ProgressBar1);
    PageControl1->addTab(TabSheet1, QStringLiteral("Serviços"));

    // "Código Json": the document last built, or the platform's list of operations.
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    auto *jsonLayout = new QVBoxLayout(TabSheet2);
    jsonLayout->setContentsMargins(6, 6, 6, 6);
    mmJson = new QPlainTextEdit(TabSheet2);
    mmJson->setObjectName(QStringLiteral("mmJson"));
    mmJson->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmJson->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmJson->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    jsonLayout->addWidget(mmJson);
    PageControl1->addTab(TabSheet2, QStringLiteral("Código Json"));

    // "Processos Manual": the operator's commands and the filter of the pending additions.
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    auto *manualLayout = new QHBoxLayout(TabSheet3);
    manualLayout->setContentsMargins(12, 12, 12, 12);
    manualLayout->setSpacing(18);
    auto *buttonsLayout = new QVBoxLayout;
    buttonsLayout->setSpacing(8);
    const auto makeButton = [this](const char *name, const QString &caption) {
        auto *button = new QPushButton(caption, TabSheet3);
        button->setObjectName(QString::fromLatin1(name));
        button->setMinimumSize(150, 30);
        return button;
    };
    BitBtn2 = makeButton("BitBtn2", QStringLiteral("Atualizar Cedente"));
    BitBtn3 = makeButton("BitBtn3", QStringLiteral("Atualizar Sacados"));
    BitBtn6 = makeButton("BitBtn6", QStringLiteral("Atualizar Aditivos"));
    BitBtn7 = makeButton("BitBtn7", QStringLiteral("Operações"));
    btnEmDuvida = makeButton("btnEmDuvida", QStringLiteral("Aditivos em dúvida"));
    for (QPushButton *button : { BitBtn2, BitBtn3, BitBtn6, BitBtn7, btnEmDuvida })
        buttonsLayout->addWidget(button);
    buttonsLayout->addStretch(1);
    manualLayout->addLayout(buttonsLayout);

    auto *filterLayout = new QVBoxLayout;
    filterLayout->setSpacing(8);
    auto *dateGroup = new QGroupBox(QStringLiteral("Data Aditivos"), TabSheet3);
    dateGroup->setObjectName(QStringLiteral("GroupBox1"));
    auto *dateLayout = new QVBoxLayout(dateGroup);
    EdtData = new QDateEdit(dateGroup);
    EdtData->setObjectName(QStringLiteral("EdtData"));
    EdtData->setCalendarPopup(true);
    EdtData->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    EdtData->setMinimumWidth(120);
    dateLayout->addWidget(EdtData, 0, Qt::AlignLeft);
    filterLayout->addWidget(dateGroup);
    CheckBox1 = new QCheckBox(QStringLiteral("Títulos abertos antes da data"), TabSheet3);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    filterLayout->addWidget(CheckBox1);
    filterLayout->addSpacing(10);
    auto *cpfLabel = new QLabel(QStringLiteral("Cpf  do Cedente"), TabSheet3);
    cpfLabel->setObjectName(QStringLiteral("Label6"));
    edtCpf = new QLineEdit(TabSheet3);
    edtCpf->setObjectName(QStringLiteral("edtCpf"));
    cpfLabel->setBuddy(edtCpf);
    filterLayout->addWidget(cpfLabel);
    filterLayout->addWidget(edtCpf);
    filterLayout->addStretch(1);
    manualLayout->addLayout(filterLayout, 1);
    PageControl1->addTab(TabSheet3, QStringLiteral("Processos Manual"));

    // "Configurações": the settings of "Veltrano.ini".
    tsConfiguracao = new QWidget;
    tsConfiguracao->setObjectName(QStringLiteral("tsConfiguracao"));
    auto *settingsLayout = new QGridLayout(tsConfiguracao);
    settingsLayout->setContentsMargins(12, 12, 12, 12);
    settingsLayout->setHorizontalSpacing(8);
    settingsLayout->setVerticalSpacing(8);
    const auto addSetting
        = [this, settingsLayout](int row, const char *labelName, const QString &caption, const char *editName) {
              auto *label = new QLabel(caption, tsConfiguracao);
              label->setObjectName(QString::fromLatin1(labelName));
              auto *edit = new QLineEdit(tsConfiguracao);
              edit->setObjectName(QString::fromLatin1(editName));
              label->setBuddy(edit);
              settingsLayout->addWidget(label, row, 0);
              settingsLayout->addWidget(edit, row, 1);
              return edit;
          };
    edtBaseUrl = addSetting(0, "Label1", QStringLiteral("Base URL"), "edtBaseUrl");
    edtEmailAut = addSetting(1, "Label2", QStringLiteral("Email de Autenticação"), "edtEmailAut");
    edtPassAut = addSetting(2, "Label3", QStringLiteral("Senha de autenticação"), "edtPassAut");
    edtPassAut->setEchoMode(QLineEdit::Password);
    edtHostLedora = addSetting(3, "Label4", QStringLiteral("Host Name (Servidor)"), "edtHostLedora");
    edtBancoLedora = addSetting(4, "Label7", QStringLiteral("Banco Ledora"), "edtBancoLedora");
    SpeedButton2 = new QToolButton(tsConfiguracao);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    SpeedButton2->setToolTip(QStringLiteral("Selecionar o banco de dados"));
    settingsLayout->addWidget(SpeedButton2, 4, 2);

    auto *saveLayout = new QHBoxLayout;
    Tb03 = new QPushButton(QStringLiteral("Salvar"), tsConfiguracao);
    Tb03->setObjectName(QStringLiteral("Tb03"));
    Tb03->setToolTip(QStringLiteral("Salvar Partametros"));
    Tb03->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    Tb03->setMinimumSize(100, 28);
    CheckBox2 = new QCheckBox(QStringLiteral("Salvar Json"), tsConfiguracao);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    saveLayout->addWidget(Tb03);
    saveLayout->addSpacing(16);
    saveLayout->addWidget(CheckBox2);
    saveLayout->addStretch(1);
    settingsLayout->addLayout(saveLayout, 5, 1, 1, 2);
    settingsLayout->setColumnStretch(1, 1);
    settingsLayout->setRowStretch(6, 1);
    PageControl1->addTab(tsConfiguracao, QStringLiteral("Configurações"));

    // The bottom bar: the processing switch, "Sair" and the activity indicator along the bottom edge.
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(60);
    auto *panel2Layout = new QVBoxLayout(Panel2);
    panel2Layout->setContentsMargins(0, 0, 0, 0);
    panel2Layout->setSpacing(0);
    auto *barLayout = new QHBoxLayout;
    barLayout->setContentsMargins(10, 6, 10, 6);
    RxS_Processo = new ToggleSwitch(Panel2);
    RxS_Processo->setObjectName(QStringLiteral("RxS_Processo"));
    RxS_Processo->setToolTip(QStringLiteral("Processamento automático"));
    auto *switchLabel = new QLabel(QStringLiteral("Processamento automático"), Panel2);
    switchLabel->setObjectName(QStringLiteral("Label8"));
    Tb06 = new QPushButton(QStringLiteral("Sair"), Panel2);
    Tb06->setObjectName(QStringLiteral("Tb06"));
    Tb06->setMinimumSize(90, 30);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *minimise = PopupMenu1->addAction(QStringLiteral("Minimizar"));
    minimise->setObjectName(QStringLiteral("MenuItem1"));
    QAction *leave = PopupMenu1->addAction(QStringLiteral("Sair do Sistema"));
    leave->setObjectName(QStringLiteral("MenuItem2"));
    Tb06->setMenu(PopupMenu1);
    barLayout->addWidget(RxS_Processo);
    barLayout->addSpacing(6);
    barLayout->addWidget(switchLabel);
    barLayout->addStretch(1);
    barLayout->addWidget(Tb06);
    panel2Layout->addLayout(barLayout, 1);
    pbProcesso = new QProgressBar(Panel2);
    pbProcesso->setObjectName(QStringLiteral("pbProcesso"));
    pbProcesso->setFixedHeight(9);
    pbProcesso->setTextVisible(false);
    pbProcesso->setRange(0, 10);
    pbProcesso->setValue(0);
    panel2Layout->addWidget(pbProcesso);
    windowLayout->addWidget(Panel2);

    // The notification-area icon and its menu.
    pmMenu = new QMenu(this);
    pmMenu->setObjectName(QStringLiteral("pmMenu"));
    QAction *open = pmMenu->addAction(QStringLiteral("Abrir Aplicativo"));
    open->setObjectName(QStringLiteral("Abrir1"));
    QAction *end = pmMenu->addAction(QStringLiteral("Encerrar o Integrador"));
    end->setObjectName(QStringLiteral("Fechar1"));
    RxTIcon = new QSystemTrayIcon(windowIcon(), this);
    RxTIcon->setObjectName(QStringLiteral("RxTIcon"));
    RxTIcon->setToolTip(QStringLiteral("Veltrano"));
    RxTIcon->setContextMenu(pmMenu);

    TmProcesso = new QTimer(this);
    TmProcesso->setObjectName(QStringLiteral("TmProcesso"));
    TmProcesso->setInterval(kProcessingInterval);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kIndicatorInterval);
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

    connect(BitBtn2, &QPushButton::clicked, this, handle(&MainWindow::BitBtn2Click));
    connect(BitBtn3, &QPushButton::clicked, this, handle(&MainWindow::BitBtn3Click));
    connect(BitBtn6, &QPushButton::clicked, this, handle(&MainWindow::BitBtn6Click));
    connect(BitBtn7, &QPushButton::clicked, this, handle(&MainWindow::BitBtn7Click));
    connect(Tb03, &QPushButton::clicked, this, handle(&MainWindow::Tb03Click));
    connect(btnEmDuvida, &QPushButton::clicked, this, handle(&MainWindow::showAdditionsInDoubt));
    connect(SpeedButton2, &QToolButton::clicked, this, handle(&MainWindow::SpeedButton2Click));
    connect(RxS_Processo, &ToggleSwitch::toggled, this, handle(&MainWindow::RxS_ProcessoClick));
    connect(
        findChild<QAction *>(QStringLiteral("MenuItem1")), &QAction::triggered, this, handle(&MainWindow::MenuItem1Click));
    connect(
        findChild<QAction *>(QStringLiteral("MenuItem2")), &QAction::triggered, this, handle(&MainWindow::MenuItem2Click));
    connect(findChild<QAction *>(QStringLiteral("Abrir1")), &QAction::triggered, this, handle(&MainWindow::Abrir1Click));
    connect(findChild<QAction *>(QStringLiteral("Fechar1")), &QAction::triggered, this, handle(&MainWindow::Fechar1Click));
    connect(RxTIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            RxTIconDblClick();
    });
    connect(Timer1, &QTimer::timeout, this, handle(&MainWindow::Timer1Timer));
    connect(TmProcesso, &QTimer::timeout, this, handle(&MainWindow::TmProcessoTimer));

    // What the engine reads at the moment of use follows the boxes as the operator edits them.
    for (QLineEdit *edit : { edtBaseUrl, edtEmailAut, edtPassAut })
        connect(edit, &QLineEdit::textChanged, this, &MainWindow::publishSnapshot);
    connect(CheckBox1, &QCheckBox::toggled, this, &MainWindow::publishSnapshot);
    connect(CheckBox2, &QCheckBox::toggled, this, &MainWindow::publishSnapshot);
    connect(EdtData, &QDateEdit::dateChanged, this, &MainWindow::publishSnapshot);
}

void MainWindow::publishSnapshot()
{
    m_host.setPlatformLogin(PlatformLogin { edtBaseUrl->text(), edtEmailAut->text(), edtPassAut->text() });
    m_host.setSaveJsonCopies(CheckBox2->isChecked());
    m_host.setOpenTitlesDate(CheckBox1->isChecked() ? std::optional<QDate>(EdtData->date()) : std::nullopt);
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

void MainWindow::FormCreate()
{
    PageControl1->setCurrentIndex(0);

    // Where the archive files of the exported additions go. A failure shows later, when a file is written.
    ensureArchiveFolder(m_environment.homeFolder);

    const IniFile file(settingsFilePath());
    const AppSettings settings = AppSettings::read(
        file, m_environment.installation, m_environment.homeFolder, passwords(), m_environment.keyring.get());
    edtBaseUrl->setText(settings.baseUrl);
    edtEmailAut->setText(settings.platformEmail);
    edtPassAut->setText(settings.platformPassword);
    edtHostLedora->setText(settings.databaseServer);
    edtBancoLedora->setText(settings.databasePath);
    // The handlers are connected after start-up, so loading the switch does not run RxS_ProcessoClick.
    RxS_Processo->setChecked(settings.automaticMode);
    edtCpf->setText(m_environment.installation.merchantDocumentPreset);

    EdtData->setDate(QDate::currentDate());
    CheckBox1->setChecked(false);
    CheckBox2->setChecked(false);
    publishSnapshot();

    Timer1->start();
    if (RxS_Processo->isChecked())
        TmProcesso->start();
    else
        TmProcesso->stop();
    Timer1Timer();

    // Shown whether or not a notification area is there yet: at login the panel often comes up after the
    // program, and the icon appears in it as soon as it does.
    RxTIcon->show();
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
        AppSettings::writeAutomaticMode(file, RxS_Processo->isChecked());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

bool MainWindow::FormClose()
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
    if (notificationAreaAvailable() && RxTIcon->isVisible()) {
        hide();
        return;
    }
    // Without an icon in a notification area a hidden window could never be opened again.
    showMinimized();
    Memo1->appendPlainText(
        QStringLiteral("Área de notificação indisponível: a janela foi minimizada em vez de ocultada."));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The window is never destroyed by a close request; the program goes on in the notification area.
    event->ignore();
    FormClose();
}

void MainWindow::AbreJanela()
{
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::Abrir1Click()
{
    AbreJanela();
}

void MainWindow::RxTIconDblClick()
{
    AbreJanela();
}

void MainWindow::MenuItem1Click()
{
    close();
}

void MainWindow::MenuItem2Click()
{
    if (FormClose())
        requestEndOfProgram();
}

void MainWindow::Fechar1Click()
{
    if (FormClose())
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

void MainWindow::RxS_ProcessoClick()
{
    if (RxS_Processo->isChecked())
        TmProcesso->start();
    else
        TmProcesso->stop();
}

void MainWindow::Timer1Timer()
{
    const bool marquee = TmProcesso->isActive();
    const bool showsMarquee = pbProcesso->minimum() == 0 && pbProcesso->maximum() == 0;
    if (marquee == showsMarquee)
        return;
    if (marquee) {
        pbProcesso->setRange(0, 0);
    } else {
        pbProcesso->setRange(0, 10);
        pbProcesso->setValue(0);
    }
}

void MainWindow::TmProcessoTimer()
{
    // One job at a time: a tick during a job is skipped, and the timer stays as it is.
    if (m_engine.isBusy())
        return;
    startCycle(Job::Cycle);
}

void MainWindow::BitBtn6Click()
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
    TmProcesso->stop();
    PageControl1->setCurrentIndex(0);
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

void MainWindow::BitBtn2Click()
{
    startJob(Job::Merchants);
}

void MainWindow::BitBtn3Click()
{
    startJob(Job::Buyers);
}

void MainWindow::BitBtn7Click()
{
    if (RxS_Processo->isChecked()) {
        showMessageBox(QMessageBox::Information,
            QStringLiteral("Processo de atualização ativada, desative o processo e realize a operação novamente"));
        return;
    }
    if (edtCpf->text().isEmpty()) {
        showMessageBox(QMessageBox::Information, QStringLiteral("Obrigatório informar o Cpf/cnpj do Cedente"));
        return;
    }
    startJob(Job::Operations);
}

void MainWindow::drawUpdates(const WindowUpdates::Batch &batch)
{
    if (batch.clearLog)
        Memo1->clear();
    if (!batch.entries.isEmpty())
        Memo1->appendPlainText(batch.entries.join(QLatin1Char('\n')));
    if (batch.progress) {
        const auto [row, total] = *batch.progress;
        Label5->setText(progressText(row, total));
        // A range of 0..0 would turn the bar into a busy indicator; an empty selection shows an empty bar.
        ProgressBar1->setRange(0, qMax(total, 1));
        ProgressBar1->setValue(qBound(0, row, qMax(total, 1)));
    }
    if (batch.jsonView)
        mmJson->setPlainText(*batch.jsonView);
}

void MainWindow::onJobFinished(Job job, bool completed, const QString &failure)
{
    m_updates->flush(); // the job's last entries are shown before anything that follows its end
    // A cycle leaves the timer in its own mode, whatever the switch shows: on after an automatic run, off after
    // a manual one.
    if (job == Job::Cycle)
        TmProcesso->start();
    else if (job == Job::CycleManual)
        TmProcesso->stop();

    if (job == Job::Cycle && completed) {
        const QDate today = QDate::currentDate();
        if (today > EdtData->date())
            EdtData->setDate(today);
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

void MainWindow::Tb03Click()
{
    AppSettings settings;
    settings.baseUrl = edtBaseUrl->text();
    settings.platformEmail = edtEmailAut->text();
    settings.platformPassword = edtPassAut->text();
    // The operator has not typed a password in place of the one that could not be revealed: keep the stored one.
    if (!edtPassAut->isModified())
        settings.platformPasswordError = m_platformPasswordError;
    settings.databaseServer = edtHostLedora->text();
    settings.databasePath = edtBancoLedora->text();
    IniFile file(settingsFilePath());
    // A keyring that could not take the password: it went to the file in the protected form, and the log says so.
    if (const auto keyringFailure = settings.save(file, passwords(), m_environment.keyring.get()))
        m_host.addLogEntry(*keyringFailure);
}

void MainWindow::SpeedButton2Click()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Selecione o Report"),
        m_environment.homeFolder, QStringLiteral("Arquivos (*.gdb);;Todos os Arquivos (*.*)"));
    if (!path.isEmpty())
        edtBancoLedora->setText(QDir::toNativeSeparators(path));
}

} // namespace veltrano
