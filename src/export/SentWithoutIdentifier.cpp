/*
 * Keeps one notice per addition that was written back without an identifier, through
 * AdditionNotices. Recording, listing and acknowledging all open the same store through noticesIn,
 * and the addition's key ties them together.
 */
#include "export/SentWithoutIdentifier.h"

#include "export/AdditionNotices.h"

namespace veltrano {

namespace {

// In QString characters: an answer of 1000 keeps its first 300, a shorter one is kept whole.
constexpr qsizetype excerptLength = 300;

AdditionNotices noticesIn(const QString &programFolder)
{
    return AdditionNotices(programFolder, QStringLiteral("SemUUID"), QStringLiteral("registro de aditivo sem UUID"),
        QStringLiteral("[AditivoSemUUID]"));
}

} // namespace

void recordSentWithoutIdentifier(
    const QString &programFolder, const AdditionKey &key, const QString &answerExcerpt, const QDateTime &when)
{
    noticesIn(programFolder)
        .put(key,
            { { QStringLiteral("Marcado"), when.toString(Qt::ISODateWithMs) },
                { QStringLiteral("Resposta"), answerExcerpt.left(excerptLength) } });
}

QList<SentWithoutIdentifier> additionsSentWithoutIdentifier(const QString &programFolder, QStringList *notes)
{
    QList<SentWithoutIdentifier> found;
    for (const AdditionNotices::Notice &notice : noticesIn(programFolder).all(notes)) {
        SentWithoutIdentifier record;
        record.key = notice.key;
        record.markedAt = QDateTime::fromString(notice.fields.value(QStringLiteral("Marcado")), Qt::ISODateWithMs);
        // A notice with a problem shows that problem in parentheses in place of the excerpt, so
        // the record stays in the list.
        record.answerExcerpt = notice.problem.isEmpty() ? notice.fields.value(QStringLiteral("Resposta"))
                                                        : QStringLiteral("(%1)").arg(notice.problem);
        // A missing or malformed "Marcado" gives an invalid date; the notice's own change time
        // then stands in.
        if (!record.markedAt.isValid())
            record.markedAt = notice.changedAt;
        found << record;
    }
    return found;
}

bool acknowledgeSentWithoutIdentifier(const QString &programFolder, const AdditionKey &key)
{
    return noticesIn(programFolder).acknowledge(key);
}

} // namespace veltrano
