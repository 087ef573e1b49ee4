#pragma once

#include "api/TokenUseCounter.h"
#include "context/EngineHost.h"

#include <QString>

namespace veltrano {

// How a processing cycle was started.
enum class CycleMode {
    Manual, // the "Atualizar Aditivos" button or --run-once: additions only
    Automatic, // the processing timer: additions, then the operations are reported back
};

// The state of one processing cycle, shared by its three phases and gone when the run ends.
struct CycleState {
    CycleMode mode = CycleMode::Manual;
    int selectedCount = 0; // rows of the current phase's selection
    int additionsExported = 0; // additions exported and written back in this run
    // Additions of the selection that this run leaves with a record of the folder "EmEnvio": sent without an
    // outcome (in doubt, or on the platform but not written back), or found with a record on the way.
    int additionsLeftInFlight = 0;
    int operationsReported = 0; // operations marked done by the current feedback phase
    TokenUseCounter tokenUses; // items handled since the token was last fetched, across all phases
    // A document may have reached the platform without an answer: the platform is out of reach, and the
    // additions after it wait for the next cycle rather than each becoming a doubt of its own.
    bool documentsHeldBack = false;
    int doubtsMade = 0; // additions this run left in doubt
    int documentsAnswered = 0; // documents the platform answered (taken or refused)
    // Why phase 1 sends no further document in this run (the database refused the in-flight mark); empty while
    // it may.
    QString sendingStopped;
};

// The head of every row a phase walks: false once the program is ending (the phase stops before the row);
// otherwise the progress shows the 0-based `row`'s place in the selection.
inline bool beginRow(EngineHost &host, const CycleState &cycle, int row)
{
    if (host.stopRequested())
        return false;
    host.setProgress(row + 1, cycle.selectedCount);
    return true;
}

// The service log's rule line: 91 hyphen-minus characters.
inline QString ruleLine()
{
    return QString(91, QLatin1Char('-'));
}

} // namespace veltrano
