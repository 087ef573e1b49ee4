#pragma once

#include "app/Engine.h"

#include <QString>

#include <functional>

namespace veltrano {

class EngineHost;

// Makes the body of the engine's jobs for a host: the real jobs in the program, scripted ones in tests.
using JobBodyFactory = std::function<Engine::JobBody(EngineHost &host)>;

// The program with its window: creates the application object (unless one exists), reads the installation
// settings of homeFolder, builds the window host, the engine running the jobs that makeJobBody gives and the main
// window, shows the window and runs the event loop until the operator ends the program. Returns the exit status.
int runWindow(const QString &homeFolder, const JobBodyFactory &makeJobBody);

} // namespace veltrano
