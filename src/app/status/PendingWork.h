#pragma once

namespace veltrano {

class BackofficeConnection;

// What the next automatic cycle has to do, counted in the back-office database with the conditions of the
// cycle's own selections.
struct PendingWork {
    int additions = 0; // pending additions that phase 1 would send (no date filter)
    int operationsWithAdditions = 0; // accepted operations with an exported addition and titles (phase 2)
    int operationsToAcknowledge = 0; // rejected or accepted operations not yet done (phase 3)

    // Throws DatabaseError when the database does not answer.
    static PendingWork count(BackofficeConnection &connection);
};

} // namespace veltrano
