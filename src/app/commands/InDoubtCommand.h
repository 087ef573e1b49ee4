#pragma once

#include "export/AdditionDoubts.h"
#include "export/AdditionsInFlight.h"

#include <QString>
#include <QTextStream>

namespace veltrano {

// The operator's answers about additions in doubt (export/AdditionDoubts.h), on the database the program folder's
// settings name: `veltrano --release-addition KEY` (not on the platform: send it again; also takes back an
// earlier "on the platform" of the operator's that no cycle has written yet), `veltrano --addition-on-platform
// KEY [--uuid ID]` (on the platform already: mark it sent) and `veltrano --acknowledge-addition KEY` (the operator
// has seen that it was marked sent without an identifier, or that the platform holds it twice). Each says what
// was done on out and returns 0, or 1 with the reason on err (unknown key, nothing to answer, the database out of
// reach, a record that cannot be written, an identifier refused).
struct InDoubtCommand {
    static int release(const QString &programFolder, const QString &key, QTextStream &out, QTextStream &err);
    static int markOnPlatform(const QString &programFolder, const QString &key, const QString &identifier,
        QTextStream &out, QTextStream &err);
    static int acknowledge(const QString &programFolder, const QString &key, QTextStream &out, QTextStream &err);
};

// The two answers as the window and the console give them: the database the folder's settings name is opened
// for the answer. Each gives what was done, in a sentence for the operator, and throws InFlightStoreError with
// the reason (the database out of reach included: nothing is answered unchecked).
QString releaseAdditionInDoubt(const QString &programFolder, const AdditionKey &key);
// The additions in doubt, from the database and the folder (listAdditionsInDoubt). When the database cannot be
// reached, the folder's records alone, with the reason in `problem`.
QList<AdditionInDoubt> additionsInDoubt(const QString &programFolder, QString *problem);
QString answerAdditionOnPlatform(const QString &programFolder, const AdditionKey &key, const QString &identifier);

} // namespace veltrano
