#pragma once

#include "api/DocumentLines.h"
#include "text/RegionalSettings.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace veltrano {

// One title of an operation as "titles/update" reports it.
struct TitleUpdateItem {
    QString uuid; // the title's platform identifier as read (trimmed when the document is written)
    QString status; // the title's status code as read (trimmed and mapped when the document is written)
    QDate dueDate; // a null date reads as day zero
};

// The status the platform gets for a title: "P" is reported as "C"; every other code goes as it is.
// Compared on the trimmed text, case-sensitive.
QString titleStatusSent(const QString &statusRead);

// The whole "titles/update" document of one operation, line by line: the merchant line, the "addition" object
// shared with the export document, then one item per title (the last one closed without a comma).
QStringList titleUpdateDocumentLines(const QString &merchantDocumentNumber, const AdditionValues &addition,
    const QList<TitleUpdateItem> &titles, const RegionalSettings &rs);

} // namespace veltrano
