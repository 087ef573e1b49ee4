#pragma once

#include "backoffice/SelectedRows.h"
#include "backoffice/Statement.h"
#include "export/AdditionsInFlight.h"

#include <QString>
#include <QStringList>

namespace veltrano {

class BackofficeConnection;
struct RegionalSettings;

// The titles of one addition (movimento_geral), every row with the columns titleColumns() declares.
SelectedRows selectTitlesOfAddition(BackofficeConnection &database, const AdditionKey &key);
Statement titlesOfAdditionStatement(const AdditionKey &key); // the statement of that selection

// The document of one addition (a row of the pending selection) with all its titles and their buyers, as the
// lines of the JSON view, and the lines of its archive file.
struct AdditionDocument {
    QStringList lines;
    int titleCount = 0;
    QStringList archiveLines;
    QString identity; // additionIdentity of the addition and these titles
};
AdditionDocument buildAdditionDocument(BackofficeConnection &database, const Row &addition,
    const QString &merchantDocumentNumber, const RegionalSettings &regional);

} // namespace veltrano
