#include "export/SentWithoutIdentifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace veltrano {

namespace {

constexpr qsizetype excerptLength = 300;

AdditionRecordFolder recordsIn(const QString &programFolder)
{
    return AdditionRecordFolder(
        QDir(programFolder).filePath(QStringLiteral("SemUUID")), QStringLiteral("registro de aditivo sem UUID"));
}

} // namespace

void recordSentWithoutIdentifier(
    const QString &programFolder, const AdditionKey &key, const QString &answerExcerpt, const QDateTime &when)
{
    recordsIn(programFolder)
        .replace(key,
            AdditionRecordFolder::recordBytes(QStringLiteral("[AditivoSemUUID]"),
                { { QStringLiteral("Aditivo"), key.text() },
                    { QStringLiteral("Marcado"), when.toString(Qt::ISODateWithMs) },
                    { QStringLiteral("Resposta"), answerExcerpt.left(excerptLength) } }));
}

QList<SentWithoutIdentifier> additionsSentWithoutIdentifier(const QString &programFolder, QStringList *notes)
{
    QList<SentWithoutIdentifier> found;
    for (const AdditionRecordFolder::Entry &entry : recordsIn(programFolder).entries(notes)) {
        SentWithoutIdentifier record;
        record.key = entry.key;
        QFile file(entry.path);
        if (entry.isFile && file.open(QIODevice::ReadOnly)) {
            for (const auto &[field, value] : AdditionRecordFolder::recordFields(file.readAll())) {
                if (field == QLatin1String("Marcado"))
                    record.markedAt = QDateTime::fromString(value, Qt::ISODateWithMs);
                else if (field == QLatin1String("Resposta"))
                    record.answerExcerpt = value;
            }
        } else {
            record.answerExcerpt = QStringLiteral("(o registro %1 não pôde ser lido: %2)")
                                       .arg(QDir::toNativeSeparators(entry.path),
                                           entry.isFile ? file.errorString() : QStringLiteral("é uma pasta"));
        }
        if (!record.markedAt.isValid())
            record.markedAt = QFileInfo(entry.path).lastModified();
        found << record;
    }
    return found;
}

bool acknowledgeSentWithoutIdentifier(const QString &programFolder, const AdditionKey &key)
{
    const AdditionRecordFolder records = recordsIn(programFolder);
    if (!QFileInfo::exists(records.pathOf(key)))
        return false;
    records.remove(key);
    return true;
}

} // namespace veltrano
