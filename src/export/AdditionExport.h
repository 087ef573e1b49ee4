#pragma once

#include "backoffice/RowClaim.h"

#include <QString>

namespace veltrano {

class BackofficeConnection;
class Query;
struct CycleState;
struct JobContext;

// Phase 1 of the processing cycle, for the addition on the current row of `Aditivos`: registers its merchant,
// sends its document to "titles/add", and when the platform takes it writes the platform's identifier back
// (which takes the addition out of the pending set for good) and keeps an archive file of its titles.
// A failed request or write-back is shown and the addition stays pending; database reads that fail end the run.
void exportPendingAddition(JobContext &ctx, CycleState &cycle);

// The identifier of an accepted addition: the 36 characters that begin 8 characters after the first "UUID"
// of the answer, provided they have the form of an identifier (8-4-4-4-12 hexadecimal digits). Empty when the
// answer holds no "UUID" or no identifier there.
QString acceptedAdditionIdentifier(const QString &answer);

// Takes the addition on the current row of `a` (a row of the pending selection) for this program before anything
// of it is sent, until its write-back commits in the claim's transaction (see RowClaim).
RowClaim claimAdditionRow(BackofficeConnection &connection, const Query &a);

} // namespace veltrano
