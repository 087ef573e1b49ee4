#pragma once

#include "export/AdditionRecordFolder.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace veltrano {

// Proof that the platform took an addition twice: the database holds one identifier for it and this program's
// record another. The firm must ask the platform to remove one of them; until the operator acknowledges the
// alarm (veltrano --acknowledge-addition), --status lists it and monitoring warns.
struct DuplicateAlarm {
    AdditionKey key;
    QDateTime foundAt;
    QString databaseIdentifier; // what aditivos.uuid holds
    QString recordIdentifier; // what this program's record held
};

// Kept in "Duplicados" in the program's folder. Throws InFlightStoreError.
void recordDuplicate(const QString &programFolder, const DuplicateAlarm &alarm);
// The alarms not yet acknowledged, ordered by key. Notes, when given, receive one sentence for the log per name
// passed over.
QList<DuplicateAlarm> duplicateAlarms(const QString &programFolder, QStringList *notes = nullptr);
// The operator has seen it. False when there was none. Throws InFlightStoreError when it stays.
bool acknowledgeDuplicate(const QString &programFolder, const AdditionKey &key);

} // namespace veltrano
