#pragma once

#include "export/Addition.h"
#include "text/Failure.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace veltrano {

// A record of a folder of additions could not be written, read or removed; message() says which and why, for the
// operator.
class InFlightStoreError : public Failure {
public:
    using Failure::Failure;
};

// A folder of the program's folder that holds one small UTF-8 file per addition, named "Aditivo-B-A-C-R.txt"
// after its key, made of "Campo=valor" lines under a section line. The files are what the program knows and the
// database does not; the folder is shared with the operator, so reading it is forgiving:
// - a name that is not exactly the one of a key (a copy "Aditivo-1-2-3-4 (copy).txt", "...txt.bak", a note) is
//   not a record: it is left alone and named in the notes;
// - a temporary file of a write that never finished (its writer died) is removed;
// - an entry of a record's name that is not a file (a folder) is given as such, for the caller to hold its
//   addition rather than fail for every addition.
class AdditionRecordFolder {
public:
    // `what` names a record of this folder in messages ("registro de envio").
    AdditionRecordFolder(const QString &path, const QString &what);

    const QString &path() const { return m_path; }
    QString pathOf(const AdditionKey &key) const;

    struct Entry {
        AdditionKey key;
        QString path;
        bool isFile = true;
    };
    // The records' entries, ordered by key. Notes, when given, receive one sentence for the log per name that
    // was passed over (once in the life of the process: every cycle reads the folder), and per temporary file
    // that could not be removed.
    QList<Entry> entries(QStringList *notes = nullptr) const;

    using Fields = QList<std::pair<QString, QString>>;
    // The bytes of a record: the section line and one "Campo=valor" line per field; a line break in a value
    // becomes one blank.
    static QByteArray recordBytes(const QString &section, const Fields &fields);
    // The fields of a record's bytes, in their order; lines without '=' are passed over.
    static Fields recordFields(const QByteArray &bytes);

    // Writes the record, replacing the one of its addition, durably (the file and the folder flushed). Throws
    // InFlightStoreError.
    void replace(const AdditionKey &key, const QByteArray &bytes) const;
    // Writes the record only when there is none of its addition (nor anything else of its name); as durable as
    // replace(). False, with nothing written, when the name is taken. Throws InFlightStoreError.
    bool createNew(const AdditionKey &key, const QByteArray &bytes) const;
    // Removes the record, if any. Throws InFlightStoreError when it stays.
    void remove(const AdditionKey &key) const;

private:
    void makeFolder() const;
    [[noreturn]] void failWriting(const QString &reason) const;

    QString m_path;
    QString m_what;
};

} // namespace veltrano
