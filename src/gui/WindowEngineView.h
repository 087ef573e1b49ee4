#pragma once

#include "gui/WindowUpdates.h"

class QObject;

namespace Ui {
class MainWindow;
}

namespace veltrano {

class WindowHost;

// What the engine shows, on the window's pages: the service log ("Serviços"), the progress of the rows and the
// JSON view ("Código Json"). The host's reports are taken as they come on the engine's thread and drawn in
// batches on the window's (WindowUpdates).
class WindowEngineView {
public:
    // The batches' timer belongs to parent (the window); the boxes are the window's and outlive this.
    WindowEngineView(Ui::MainWindow &ui, WindowHost &host, QObject *parent);

    // Draws at once what has come and is not drawn yet: before a box, or after a job's end.
    void flush();

private:
    void draw(const WindowUpdates::Batch &batch);

    Ui::MainWindow &m_ui;
    WindowUpdates *m_updates = nullptr;
};

} // namespace veltrano
