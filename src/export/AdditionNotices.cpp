/*
 * Keeps one record file per addition in a folder of its own, by way of AdditionRecordFolder. put
 * replaces the file, all reads the files back into fields, and acknowledge removes one.
 */
#include "export/AdditionNotices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace veltrano {

AdditionNotices::AdditionNotices(
    const QString &programFolder, const QString &folderName, const QString &what, const QString &section)
    : m_records(QDir(programFolder).filePath(folderName), what)
    , m_section(section)
{
}

void AdditionNotices::put(const AdditionKey &key, const AdditionRecordFolder::Fields &fields) const
{
    // The key's text goes first, so the file itself says which addition it concerns.
    AdditionRecordFolder::Fields all { { QStringLiteral("Aditivo"), key.text() } };
    all += fields;
    m_records.replace(key, AdditionRecordFolder::recordBytes(m_section, all));
}

QList<AdditionNotices::Notice> AdditionNotices::all(QStringList *notes) const
{
    QList<Notice> found;
    for (const AdditionRecordFolder::Entry &entry : m_records.entries(notes)) {
        Notice notice;
        notice.key = entry.key;
        QFile file(entry.path);
        // A folder is never opened, hence its own wording below. An entry that cannot be read is
        // still listed, with its problem, so the operator learns of it.
        if (entry.isFile && file.open(QIODevice::ReadOnly)) {
            for (const auto &[field, value] : AdditionRecordFolder::recordFields(file.readAll()))
                notice.fields.insert(field, value);
        } else {
            notice.problem = QStringLiteral("o registro %1 não pôde ser lido: %2")
                                 .arg(QDir::toNativeSeparators(entry.path),
                                     entry.isFile ? file.errorString() : QStringLiteral("é uma pasta"));
        }
        notice.changedAt = QFileInfo(entry.path).lastModified();
        found << notice;
    }
    return found;
}

bool AdditionNotices::acknowledge(const AdditionKey &key) const
{
    const QFileInfo info(m_records.pathOf(key));
    // exists() follows links and is false for a broken one; the second test lets such a link be
    // removed too.
    if (!info.exists() && !info.isSymLink())
        return false;
    m_records.remove(key);
    return true;
}

} // namespace veltrano
