#pragma once

#include "DatabaseAccess.h"
#include "RunFolder.h"

namespace veltrano::bench {

// The work of the child processes, one per call, each in a fresh process so that its peak memory is its own.
// Each writes its figures to folder.result(kind) and throws std::runtime_error when the run did not do all
// its work. The measured runs (all but "prepare") open their copy of the database as `access` says and check,
// after the clock stopped, that the attachment went that way.

// How the stand-in platform and the plain loop behave in the measured runs.
struct RunConditions {
    JournalMode journal = JournalMode::DevNull;
    int latencyMs = 0; // how long the stand-in holds each answer
    bool plainRecords = true; // whether the plain loop announces each addition on disk (see runPlainLoop)
    bool plainArchive = true; // whether the plain loop writes each accepted addition's archive file
    bool https = false; // the stand-in speaks HTTPS with a certificate from a test CA that both runs trust
    // The cycle keeps the program's log (ProgramLogHost) and the plain loop writes the same lines plainly
    // (PlainLogFile); otherwise the cycle's log lines are built and dropped, and the loop logs nothing.
    bool realLog = false;
};

// "prepare": generates the master database of `additions` pending additions and, from a throwaway copy of
// it, the requests the plain loop sends; for a real log, also the lines a cycle logs over another copy.
void prepareRun(const RunFolder &folder, int additions, const RunConditions &conditions);

// "cycle": one manual processing cycle over runDatabase() against a fresh stand-in platform.
void cycleRun(const RunFolder &folder, const DatabaseAccess &access, const RunConditions &conditions);

// "selection": opens the pending selection alone (every row fetched) on runDatabase() and reports the peak
// memory of the process before and after, to tell how much of the cycle's peak the selection accounts for.
void selectionRun(const RunFolder &folder, const DatabaseAccess &access);

// "plain": the plain loop over runDatabase() against a fresh stand-in platform.
void plainRun(const RunFolder &folder, const DatabaseAccess &access, const RunConditions &conditions);

} // namespace veltrano::bench
