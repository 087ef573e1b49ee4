#pragma once

#include "export/AdditionRecordFolder.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace veltrano {

// A folder of the program's folder that keeps one notice per addition for the operator until they acknowledge
// it (additions sent without an identifier, proofs of a duplicate): written whole, read forgivingly (see
// AdditionRecordFolder), removed by the operator's acknowledgement.
class AdditionNotices {
public:
    struct Notice {
        AdditionKey key;
        QHash<QString, QString> fields; // "Campo" -> value; empty when the notice cannot be read
        QString problem; // why it could not be read; empty when it could
        QDateTime changedAt; // when it was written
    };

    // `folderName` below the program's folder; `what` names one notice in messages; `section` heads its file.
    AdditionNotices(
        const QString &programFolder, const QString &folderName, const QString &what, const QString &section);

    // Writes the notice of the addition (replacing its earlier one). Throws InFlightStoreError.
    void put(const AdditionKey &key, const AdditionRecordFolder::Fields &fields) const;
    // Every notice, ordered by key. Notes, when given, receive one sentence for the log per name passed over.
    QList<Notice> all(QStringList *notes = nullptr) const;
    // Removes the notice; false when there was none. Throws InFlightStoreError when it stays.
    bool acknowledge(const AdditionKey &key) const;

private:
    AdditionRecordFolder m_records;
    QString m_section;
};

} // namespace veltrano
