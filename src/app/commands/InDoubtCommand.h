#pragma once

#include "export/AdditionsInFlight.h"

#include <QString>
#include <QTextStream>

namespace veltrano {

// The operator's answers about additions, written into the program folder's records for the next cycle:
// `veltrano --release-addition KEY` (held in doubt, not on the platform: send it; also takes back an earlier
// "on the platform" of the operator's that no cycle has written yet), `veltrano --addition-on-platform KEY
// [--uuid ID]` (held in doubt, on the platform already: mark it sent) and `veltrano --acknowledge-addition KEY`
// (the operator has seen that it was marked sent without an identifier). Each says what was done on out and
// returns 0, or 1 with the reason on err (unknown key, nothing to answer, a record that cannot be written, an
// identifier refused).
struct InDoubtCommand {
    static int release(const QString &programFolder, const QString &key, QTextStream &out, QTextStream &err);
    static int markOnPlatform(const QString &programFolder, const QString &key, const QString &identifier,
        QTextStream &out, QTextStream &err);
    static int acknowledge(const QString &programFolder, const QString &key, QTextStream &out, QTextStream &err);
};

// The operator's "on the platform" answer for the addition, from the window or the command line. A non-empty
// identifier is stored in the platform's lower-case form, and only once the back-office database (the one the
// program folder's settings name) shows that no other addition holds it in `aditivos`.`uuid`, nor another record
// of the folder: the phases that follow join the tables on it. Gives the record as it was. Throws
// InFlightStoreError with a message for the operator: not of the platform's form, held by another addition, the
// database cannot be reached (nothing is stored unchecked), or as AdditionsInFlight::markOnPlatform does.
InFlightAddition answerAdditionOnPlatform(
    const QString &programFolder, const AdditionKey &key, const QString &identifier);

} // namespace veltrano
