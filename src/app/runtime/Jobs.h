#pragma once

#include "app/runtime/Engine.h"
#include "app/settings/AgentSetup.h"

namespace veltrano {

class EngineHost;

// The body of the engine's jobs: on first use (on the engine thread) it makes the back-office connection and
// the platform session, which then serve every job of the program run (the bearer token among them),
// and runs each job on them.
Engine::JobBody makeJobBody(EngineHost &host, const AgentSetup &setup);

} // namespace veltrano
