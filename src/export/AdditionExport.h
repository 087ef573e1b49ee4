#pragma once

#include "backoffice/RowClaim.h"
#include "backoffice/Statement.h"
#include "export/AdditionsInFlight.h"

#include <QList>
#include <QString>

namespace veltrano {

class BackofficeConnection;
class Row;
struct CycleState;
struct JobContext;

// Phase 1 of the processing cycle, for one addition (a row of the pending selection): registers its merchant,
// sends its document to "titles/add", and when the platform takes it writes the platform's identifier back
// (which takes the addition out of the pending set for good) and keeps an archive file of its titles.
//
// Just before the document is sent the row, still pending, is claimed (see RowClaim) and marked in flight
// (export/AdditionMark.h), the document is announced in `inFlight`, and the marked row is held for the request:
// an addition whose request ended without an answer after it may have left stays marked, "in doubt", instead of
// being left to be posted again. A definite refusal puts the row back as pending. A failed request or
// write-back is shown (after the claim is dropped) and the run goes on; database reads that fail end the run.
void exportPendingAddition(JobContext &ctx, CycleState &cycle, const AdditionsInFlight &inFlight, const Row &addition);

// What an answer of "titles/add" says. The platform took the addition when the answer holds "UUID" (upper
// case). Its identifier is the 36 characters that begin 8 characters after the first "UUID", provided they have
// the form of an identifier (8-4-4-4-12 hexadecimal digits); otherwise the member "UUID" of the answer read as
// JSON, with the same proviso. An addition taken without a readable identifier has an empty one.
struct AdditionAnswer {
    bool taken = false;
    QString identifier;
};
AdditionAnswer readAdditionAnswer(const QString &answer);

// The key of an addition from a row that has the addition's columns.
AdditionKey additionKeyOfRow(const Row &addition);

// Takes the addition for this program, provided it is still pending (see RowClaim), to mark it in flight; the
// claim's row gives atualizado_web as it was.
RowClaim claimAdditionRow(BackofficeConnection &connection, const AdditionKey &key);
Statement additionClaimStatement(const AdditionKey &key); // the locking select of that claim

// The statement that writes an addition's outcome back: atualizado_web = 'S' and uuid = the identifier (null
// when empty).
Statement additionWriteBack(const AdditionKey &key, const QString &identifier);

} // namespace veltrano
