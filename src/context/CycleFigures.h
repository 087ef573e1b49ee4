#pragma once

#include <optional>

namespace veltrano {

// What a processing cycle counted as it went, for the monitoring record written at its end. Nothing here costs a
// statement of its own: each figure is one the cycle already had in hand.
struct CycleFigures {
    // Who exports from the database, as phase 1 decided it.
    enum class ExportTurn {
        Unknown, // the cycle ended before phase 1 decided
        ThisExports,
        OtherExports, // another installation exports now
        RememberedExporter, // the installation remembered as exporter is absent: nobody exports
        OtherCandidate, // another installation was deciding at the same moment
    };

    std::optional<int> pendingSelected; // rows of the pending selection; nothing when it did not run
    int heldInSelection = 0; // of those, the additions a record of an earlier run holds (in doubt, in flight)
    int additionsExported = 0; // exported and written back
    int additionsLeftInFlight = 0; // sent by this cycle and left with a record (in doubt, not written back)
    ExportTurn exportTurn = ExportTurn::Unknown;

    // The additions the selection found that are still to be sent: neither exported nor held by a record.
    std::optional<int> pendingLeft() const
    {
        if (!pendingSelected)
            return std::nullopt;
        return *pendingSelected - heldInSelection - additionsExported - additionsLeftInFlight;
    }
};

} // namespace veltrano
