#pragma once

#include "backoffice/RowClaim.h"
#include "export/AdditionsInFlight.h"

#include <QString>

namespace veltrano {

struct JobContext;

// What phase 1 and the settling of earlier records share about an addition's outcome.

// The log entry of an addition held in doubt, with the operator's two answers.
QString heldEntry(const InFlightAddition &record);

// Drops a record whose outcome the database now holds (or that never reached the platform). A record that
// cannot be removed is told: it is settled again at the next cycle.
void forgetRecord(JobContext &ctx, const AdditionsInFlight &inFlight, const AdditionKey &key);
// Writes the record; one that cannot be written is told (the mark in the row holds the addition all the same).
void keepRecord(JobContext &ctx, const AdditionsInFlight &inFlight, const InFlightAddition &record);

// Kept in the program's folder, so that monitoring warns of the additions this program marked sent without an
// identifier, and of no other.
void noteSentWithoutIdentifier(JobContext &ctx, const AdditionKey &key, const QString &answer);

// The platform did not take the addition (or its document never left): the row is pending again, with the value
// it had before the mark, and the record goes. In `claim` when it holds the row, else in a statement of its own.
// When that cannot be written now the record says so ("não recebido") and the next cycle does it; a lost
// database is then thrown, as any statement's. True when the row is pending again.
bool putBackAsPending(JobContext &ctx, const AdditionsInFlight &inFlight, RowClaim *claim, InFlightAddition &record);

} // namespace veltrano
