#pragma once

#include <QString>

namespace veltrano::bench {

// One manual cycle run through the program's real window, in this process: the window, its host and persistent
// log, the engine with the program's own jobs, on the database file `database` (embedded engine) and against a
// fresh stand-in platform answering at once. The cycle starts with a click on "Atualizar Aditivos"; a timer on
// the window's thread every 5 ms records its lateness until the window has handled the end of the job and shows
// the whole service log. Writes its figures to `resultPath`; throws std::runtime_error when the cycle did not
// export every addition, showed a message, or the service log does not hold every entry the job logged, in
// order.
void runWindowCycle(const QString &folder, const QString &database, const QString &resultPath);

} // namespace veltrano::bench
