#pragma once

#include "gui/MainWindow.h"

#include <QString>

#include <optional>

class QWidget;

namespace Ui {
class MainWindow;
}

namespace veltrano {

class ProtectedPassword;
class WindowHost;

// The window's side of "Veltrano.ini": the settings page's boxes filled from it at start-up and written by
// "Salvar" (with "PassAut" in the keyring when there is one), the switch's state stored in it, and what the
// engine reads of the boxes at the moment of use (the login, the JSON copies, the date filter), handed to the
// host as the operator edits them.
class WindowSettings {
public:
    // The environment and the boxes are the window's, and outlive this.
    WindowSettings(const MainWindow::Environment &environment, Ui::MainWindow &ui, WindowHost &host);

    // Fills the boxes and the switch from the settings file, the date box with today, and hands the host what
    // they say.
    void load();
    // Why the stored "PassAut" could not be revealed at start-up; empty when it could.
    const QString &platformPasswordError() const { return m_platformPasswordError; }

    // What the engine reads at the moment of use, from the boxes as they are now.
    void publishSnapshot();
    // "Salvar": the settings page goes to "Veltrano.ini" (and "PassAut" to the keyring).
    void save();
    // The file dialog of the database's path.
    void chooseDatabaseFile(QWidget *dialogParent);
    // Writes "Ativarstatus"; the reason when it could not.
    std::optional<QString> storeSwitchState(bool on);

private:
    QString settingsFilePath() const;
    ProtectedPassword passwords() const;

    const MainWindow::Environment &m_environment;
    Ui::MainWindow &m_ui;
    WindowHost &m_host;
    // Why the stored "PassAut" could not be revealed at start-up, empty when it could; "Salvar" then leaves the
    // stored value alone while the password box holds the empty text it was left with.
    QString m_platformPasswordError;
};

} // namespace veltrano
