#pragma once

#include "export/AdditionRecordFolder.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace veltrano {

// An addition that this program wrote back as sent without a platform identifier (the platform's answer said
// it was taken but held no readable identifier): its operations can never be matched to it, so the operator is
// told until they acknowledge it.
struct SentWithoutIdentifier {
    AdditionKey key;
    QDateTime markedAt; // when it was written back
    QString answerExcerpt; // the start of the platform's answer, for the operator
};

// Records, in "SemUUID" in the program's folder, that the addition was written back without an identifier. Only
// these additions count as "sent without identifier" for --status: a row that the program never marked so is
// the back office's own data. The excerpt is cut to a few hundred characters. Throws InFlightStoreError (the
// write-back is done; the caller logs the message).
void recordSentWithoutIdentifier(
    const QString &programFolder, const AdditionKey &key, const QString &answerExcerpt, const QDateTime &when);

// The additions recorded and not yet acknowledged, ordered by key. Notes, when given, receive one sentence for
// the log per name passed over in the folder. A record that cannot be read still counts, with what is known.
QList<SentWithoutIdentifier> additionsSentWithoutIdentifier(const QString &programFolder, QStringList *notes = nullptr);

// The operator has seen it: the record is removed, and the addition no longer warns. False when there was none.
// Throws InFlightStoreError when it stays.
bool acknowledgeSentWithoutIdentifier(const QString &programFolder, const AdditionKey &key);

} // namespace veltrano
