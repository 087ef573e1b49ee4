#pragma once

#include "app/commands/CommandLine.h"
#include "app/folder/HomeFolder.h"
#include "app/runtime/AgentRuntime.h"

namespace veltrano {

// The program without a window. With --run it runs one job and returns its exit status (0 when the job ran to
// its end, 1 when a failure ended it); with --headless it runs a cycle in automatic mode 20 seconds after the
// previous one ended until SIGINT or SIGTERM, and then returns 0 once the item in hand is finished.
// Service-log entries go to stdout, each followed by a line feed; message boxes go to stderr. Both go to the
// persistent log too (which, under systemd, is stderr with the journal's priority prefixes instead), without
// secrets; --headless names the program's folder on stderr at start. Before any job, it takes the folder's lock
// (FolderLock) for the life of the run; when another copy holds it, it says which on stderr and returns 1.
int runHeadless(const CommandLine &commandLine, const HomeFolder &home, const JobBodyFactory &makeJobBody);

} // namespace veltrano
