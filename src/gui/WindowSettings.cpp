#include "gui/WindowSettings.h"

#include "app/secrets/ProtectedPassword.h"
#include "app/settings/AppSettings.h"
#include "app/settings/IniFile.h"
#include "gui/ToggleSwitch.h"
#include "gui/WindowHost.h"
#include "text/Failure.h"
#include "ui_MainWindow.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>

#include <exception>

namespace veltrano {

WindowSettings::WindowSettings(const MainWindow::Environment &environment, Ui::MainWindow &ui, WindowHost &host)
    : m_environment(environment)
    , m_ui(ui)
    , m_host(host)
{
}

QString WindowSettings::settingsFilePath() const
{
    return QDir(m_environment.homeFolder).filePath(AppSettings::fileName());
}

ProtectedPassword WindowSettings::passwords() const
{
    return ProtectedPassword(
        m_environment.keyFilePath.isEmpty() ? ProtectedPassword::defaultKeyFilePath() : m_environment.keyFilePath);
}

void WindowSettings::load()
{
    const IniFile file(settingsFilePath());
    const AppSettings settings = AppSettings::read(
        file, m_environment.installation, m_environment.homeFolder, passwords(), m_environment.keyring.get());
    m_ui.baseUrlEdit->setText(settings.baseUrl);
    m_ui.platformEmailEdit->setText(settings.platformEmail);
    m_ui.platformPasswordEdit->setText(settings.platformPassword);
    m_ui.databaseServerEdit->setText(settings.databaseServer);
    m_ui.databasePathEdit->setText(settings.databasePath);
    // The window's handlers are connected after start-up, so loading the switch does not run
    // applyAutomaticSwitch.
    m_ui.automaticSwitch->setChecked(settings.automaticMode);
    m_ui.merchantDocumentEdit->setText(m_environment.installation.merchantDocumentPreset);

    m_ui.additionsDateEdit->setDate(QDate::currentDate());
    m_ui.openTitlesCheckBox->setChecked(false);
    m_ui.saveJsonCheckBox->setChecked(false);
    m_platformPasswordError = settings.platformPasswordError;
    publishSnapshot();
}

void WindowSettings::publishSnapshot()
{
    // The stored password that could not be read stands in the empty box until the operator types one: the
    // refusal to log in then says where it is kept.
    const QString password = m_ui.platformPasswordEdit->text();
    m_host.setPlatformLogin(PlatformLogin { m_ui.baseUrlEdit->text(), m_ui.platformEmailEdit->text(), password,
        password.isEmpty() ? m_platformPasswordError : QString() });
    m_host.setSaveJsonCopies(m_ui.saveJsonCheckBox->isChecked());
    m_host.setOpenTitlesDate(
        m_ui.openTitlesCheckBox->isChecked() ? std::optional<QDate>(m_ui.additionsDateEdit->date()) : std::nullopt);
}

std::optional<QString> WindowSettings::storeSwitchState(bool on)
{
    try {
        IniFile file(settingsFilePath());
        AppSettings::writeAutomaticMode(file, on);
    } catch (const std::exception &e) {
        return messageOf(e);
    }
    return std::nullopt;
}

void WindowSettings::save()
{
    AppSettings settings;
    settings.baseUrl = m_ui.baseUrlEdit->text();
    settings.platformEmail = m_ui.platformEmailEdit->text();
    settings.platformPassword = m_ui.platformPasswordEdit->text();
    // The operator has not typed a password in place of the one that could not be revealed: keep the stored one.
    if (!m_ui.platformPasswordEdit->isModified())
        settings.platformPasswordError = m_platformPasswordError;
    settings.databaseServer = m_ui.databaseServerEdit->text();
    settings.databasePath = m_ui.databasePathEdit->text();
    IniFile file(settingsFilePath());
    // A keyring that could not take the password: it went to the file in the protected form, and the log says so.
    if (const auto keyringFailure = settings.save(file, passwords(), m_environment.keyring.get()))
        m_host.addLogEntry(*keyringFailure);
}

void WindowSettings::chooseDatabaseFile(QWidget *dialogParent)
{
    const QString path = QFileDialog::getOpenFileName(dialogParent, QStringLiteral("Selecione o Report"),
        m_environment.homeFolder, QStringLiteral("Arquivos (*.gdb);;Todos os Arquivos (*.*)"));
    if (!path.isEmpty())
        m_ui.databasePathEdit->setText(QDir::toNativeSeparators(path));
}

} // namespace veltrano
