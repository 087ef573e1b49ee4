#pragma once

#include "app/runtime/AgentRuntime.h"

#include <QString>

namespace veltrano {

// The program with its window: creates the application object (unless one exists), starts the runtime on
// homeFolder (its settings, log and lock), builds the window host, the engine running the jobs that makeJobBody
// gives and the main window, shows the window and runs the event loop until the operator ends the program.
// Returns the exit status.
int runWindow(const QString &homeFolder, const JobBodyFactory &makeJobBody);

} // namespace veltrano
