#pragma once

#include "api/DocumentLines.h"
#include "backoffice/RowClaim.h"
#include "backoffice/Statement.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltrano {

class BackofficeConnection;
class HeldTransaction;
class Row;

// An addition of the back office (a row of aditivos) as every part of the program names, reads and writes it:
// its key, what its row says, the platform's identifier and answer, and the statements on its row.

// An addition's key in the back office: borderô, addition number, merchant code and area.
struct AdditionKey {
    qint64 bordero = 0;
    qint64 addition = 0;
    qint64 merchant = 0;
    qint64 area = 0;

    // "borderô/aditivo/cedente/área", e.g. "1024/2/17/1": how the operator names the addition to the program.
    QString text() const;
    static std::optional<AdditionKey> parse(const QString &text);
    bool operator==(const AdditionKey &) const = default;
    bool operator<(const AdditionKey &other) const;
};

// How the log names an addition.
QString additionName(const AdditionKey &key);

// The key of an addition from a row that has the addition's columns.
AdditionKey additionKeyOfRow(const Row &addition);

// The values of the "addition" object from a row that has an addition's columns
// (the pending selection, or the operations joined with their addition). Null amounts read as 0, a null date as
// day zero.
AdditionValues additionValuesOfRow(const Row &row);

// True for the 8-4-4-4-12 hexadecimal form of a platform identifier.
bool isPlatformIdentifier(const QString &text);
// The identifier as the platform writes it (trimmed, lower case); nothing when the text is not one.
std::optional<QString> platformIdentifierOf(const QString &text);

// What an answer of "titles/add" says. The platform took the addition when the answer holds "UUID" (upper
// case). Its identifier is the 36 characters that begin 8 characters after the first "UUID", provided they have
// the form of an identifier (8-4-4-4-12 hexadecimal digits); otherwise the member "UUID" of the answer read as
// JSON, with the same proviso. An addition taken without a readable identifier has an empty one.
struct AdditionAnswer {
    bool taken = false;
    QString identifier;
};
AdditionAnswer readAdditionAnswer(const QString &answer);

// The in-flight mark of an addition, in its own row: aditivos.atualizado_web = 'E' ("em envio") from just
// before its document leaves until the outcome is known. The pending selection (no uuid, atualizado_web null or
// 'N') does not select a marked row, in this program or in any other copy, installation or version of it, so
// whatever becomes of a program folder, an addition that may be on the platform is never posted again by itself.
// The write-back ('S' with the identifier) ends the mark; a definite refusal puts back the value the row had; an
// outcome that is not known keeps it until an operator answers, from any installation.
inline const QString sendingMark = QStringLiteral("E");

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

// A statement on aditivos about one addition: `head`, the addition's key condition, then `tail`, with the key
// bound.
Statement additionStatement(const QString &head, const AdditionKey &key, const QStringList &tail);

// The addition's row joined with its merchant's, with every column, as the pending selection reads a row.
Statement additionWithMerchantStatement(const AdditionKey &key);

// Takes the addition for this program, provided it is still pending (see RowClaim), to mark it in flight; the
// claim's row gives atualizado_web as it was.
RowClaim claimAdditionRow(BackofficeConnection &connection, const AdditionKey &key);
Statement additionClaimStatement(const AdditionKey &key); // the locking select of that claim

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

// Locks one addition's row whatever it holds (uuid and atualizado_web), to decide what becomes of it.
RowClaim claimAdditionToDecide(BackofficeConnection &connection, const AdditionKey &key);

// The statement that writes an addition's outcome back: atualizado_web = 'S' and uuid = the identifier (null
// when empty).
Statement additionWriteBack(const AdditionKey &key, const QString &identifier);
// The same write-back on a row that has no identifier yet, for a second try outside the claim.
Statement additionWriteBackIfUnidentified(const AdditionKey &key, const QString &identifier);
// Writes the platform's identifier back in `claim` (atualizado_web = 'S', which ends the mark) and commits.
// Throws DatabaseError.
void writeAdditionBack(HeldTransaction &claim, const AdditionKey &key, const QString &identifier);

} // namespace veltrano
