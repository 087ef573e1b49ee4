#pragma once

#include <QString>

#include <optional>

namespace veltrano {

// What a processing cycle counted as it went, for the monitoring record written at its end. Nothing here costs a
// statement of its own: each figure is one the cycle already had in hand.
struct CycleFigures {
    std::optional<int> pendingSelected; // rows of the pending selection; nothing when it did not run
    int heldInSelection = 0; // of those, the additions a record of an earlier run holds (in doubt, in flight)
    int additionsExported = 0; // exported and written back
    int additionsLeftInFlight = 0; // sent by this cycle and left with a record (in doubt, not written back)
    // Additions marked in flight in the database that nobody is sending, after phase 1 (the operator's to
    // answer, whichever installation sent them); nothing when phase 1 did not get that far.
    std::optional<int> additionsInDoubt;
    QString exportSuspended; // why phase 1 sent nothing (the pause after a doubt, the cap); empty when it could

    // The additions the selection found that are still to be sent: neither exported nor held by a record.
    std::optional<int> pendingLeft() const
    {
        if (!pendingSelected)
            return std::nullopt;
        return *pendingSelected - heldInSelection - additionsExported - additionsLeftInFlight;
    }
};

} // namespace veltrano
