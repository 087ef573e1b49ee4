/*
 * Translates duplicate alarms into notices with named fields and back, while AdditionNotices does
 * the storing. Each function builds its own AdditionNotices over the same folder, so the stored
 * notices are the only state they share.
 */
#include "export/DuplicateAlarms.h"

#include "export/AdditionNotices.h"

namespace veltrano {

namespace {

// The folder and section name decide where alarms are found, so writing, listing and acknowledging
// all take them from here.
AdditionNotices noticesIn(const QString &programFolder)
{
    return AdditionNotices(programFolder, QStringLiteral("Duplicados"), QStringLiteral("alarme de aditivo duplicado"),
        QStringLiteral("[AditivoDuplicado]"));
}

} // namespace

void recordDuplicate(const QString &programFolder, const DuplicateAlarm &alarm)
{
    noticesIn(programFolder)
        .put(alarm.key,
            { { QStringLiteral("Encontrado"), alarm.foundAt.toString(Qt::ISODateWithMs) },
                { QStringLiteral("UUIDBanco"), alarm.databaseIdentifier },
                { QStringLiteral("UUIDRegistro"), alarm.recordIdentifier } });
}

QList<DuplicateAlarm> duplicateAlarms(const QString &programFolder, QStringList *notes)
{
    QList<DuplicateAlarm> found;
    for (const AdditionNotices::Notice &notice : noticesIn(programFolder).all(notes)) {
        DuplicateAlarm alarm;
        alarm.key = notice.key;
        alarm.foundAt = QDateTime::fromString(notice.fields.value(QStringLiteral("Encontrado")), Qt::ISODateWithMs);
        // An alarm whose time is missing or damaged is still listed, dated by the notice's own
        // time of change.
        if (!alarm.foundAt.isValid())
            alarm.foundAt = notice.changedAt;
        alarm.databaseIdentifier = notice.fields.value(QStringLiteral("UUIDBanco"));
        alarm.recordIdentifier = notice.fields.value(QStringLiteral("UUIDRegistro"));
        found << alarm;
    }
    return found;
}

bool acknowledgeDuplicate(const QString &programFolder, const AdditionKey &key)
{
    return noticesIn(programFolder).acknowledge(key);
}

} // namespace veltrano
