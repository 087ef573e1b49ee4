#pragma once

#include "backoffice/RowClaim.h"
#include "backoffice/Statement.h"
#include "export/AdditionRecordFolder.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace veltrano {

class BackofficeConnection;
class HeldTransaction;

// The in-flight mark of an addition, in its own row: aditivos.atualizado_web = 'E' ("em envio") from just
// before its document leaves until the outcome is known. The pending selection (no uuid, atualizado_web null or
// 'N') does not select a marked row, in this program or in any other copy, installation or version of it, so
// whatever becomes of a program folder, an addition that may be on the platform is never posted again by itself.
// The write-back ('S' with the identifier) ends the mark; a definite refusal puts back the value the row had; an
// outcome that is not known keeps it until an operator answers, from any installation.
inline const QString sendingMark = QStringLiteral("E");

// A statement on aditivos about one addition: `head`, the addition's key condition, then `tail`, with the key
// bound.
Statement additionStatement(const QString &head, const AdditionKey &key, const QStringList &tail);

// Sets the mark on a row still pending, in the claim's transaction (committed by the caller before the document
// leaves). Gives the rows changed: 0 when the row is no longer pending.
qint64 markAdditionSending(HeldTransaction &claim, const AdditionKey &key);
Statement markSendingStatement(const AdditionKey &key); // the update of that mark
// Puts back `previous` (the value atualizado_web had: empty for null, or "N") on a row still marked and without
// an identifier. Gives the rows changed.
Statement putBackStatement(const AdditionKey &key, const QString &previous);
// Locks a row that is marked and has no identifier (see RowClaim): the claim of the program that sends its
// document, and of whoever answers or looks at a doubt. A program sending the document holds it while its
// request lasts; a row marked and free is a doubt.
Statement markedClaimStatement(const AdditionKey &key);
RowClaim claimMarkedAddition(
    BackofficeConnection &connection, const AdditionKey &key, BackofficeConnection::LockWait wait);
// Every addition marked in the database (without an identifier), ordered by key. One keyed select over the
// identifier's index, which the pending selection uses too.
Statement markedAdditionsStatement();
QList<AdditionKey> selectMarkedAdditions(BackofficeConnection &connection);

// Proves, in a transaction rolled back at once, that the database takes the mark: one addition's row (a pending
// one when there is one) is set to 'E' and the change undone. Gives what was proved, for --check. Throws
// DatabaseError when the database refuses it (a domain or CHECK constraint, a trigger), naming the column.
QString proveSendingMark(BackofficeConnection &connection);

// The value atualizado_web held, as a claim's row reads it: empty for null, else the trimmed text.
QString sentMarkValue(const Row &row);

// How a row of aditivos stands, from its uuid and atualizado_web (read by claimAdditionToDecide).
struct AdditionRowState {
    enum class Kind {
        Pending, // no identifier, atualizado_web null or "N"
        Marked, // no identifier, the in-flight mark
        Sent, // an identifier, or "S"
        Other, // no identifier and a value of the back office's own
    };
    Kind kind = Kind::Pending;
    QString mark; // sentMarkValue
    QString identifier; // uuid trimmed, in lower case; empty when null
};
AdditionRowState additionRowState(const Row &row);
// Locks one addition's row whatever it holds (uuid and atualizado_web), to decide what becomes of it.
RowClaim claimAdditionToDecide(BackofficeConnection &connection, const AdditionKey &key);

} // namespace veltrano
