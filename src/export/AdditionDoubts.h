#pragma once

#include "export/AdditionsInFlight.h"

#include <QList>
#include <QString>

#include <optional>

namespace veltrano {

class BackofficeConnection;

// An addition that may be on the platform: its row carries the in-flight mark (sendingMark, export/Addition.h),
// or this folder holds a record of it that a cycle has not settled yet.
struct AdditionInDoubt {
    AdditionKey key;
    std::optional<InFlightAddition> record; // this folder's detail (when, why, what was sent), when it has one
    bool markedInDatabase = false;
    bool beingSent = false; // a program holds the row now: its request is in progress, not a doubt (yet)
};

// Every addition in doubt as the database and this folder see them, ordered by key: the marked rows, whoever
// marked them, and this folder's records. Throws DatabaseError.
QList<AdditionInDoubt> listAdditionsInDoubt(BackofficeConnection &connection, const AdditionsInFlight &inFlight);

// The operator's answers about an addition in doubt, from any installation on the database (the window, the
// command line, the console). Each takes effect in the row at once and gives what was done, in a sentence for the
// operator; it throws InFlightStoreError with the reason when the addition cannot be answered so (a program is
// sending it now, the database has it as sent already, the platform's own answer said it holds it, ...).
//
// Not on the platform: the row is pending again (with the value it had before the mark, "N" when this folder
// does not know it), the record goes, and the next cycle of any installation sends it. Also takes back the
// operator's own "on the platform" that no cycle has written yet.
QString releaseAdditionInDoubt(
    BackofficeConnection &connection, const AdditionsInFlight &inFlight, const AdditionKey &key);
// On the platform (with this identifier; empty: the one this folder's record knows, else none): where this
// folder has the record, the answer goes into it and the next cycle writes it back (the row stays marked
// meanwhile, and the answer may be taken back or corrected until then); a marked row without a record here is
// written back at once. A non-empty identifier must be of the platform's form and held by no other addition of
// the database, nor by another record of the folder; it is stored in lower case.
QString answerAdditionOnPlatform(BackofficeConnection &connection, const AdditionsInFlight &inFlight,
    const AdditionKey &key, const QString &identifier);

} // namespace veltrano
