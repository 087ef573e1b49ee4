#pragma once

#include <QString>
#include <QStringList>

namespace veltrano {

class BackofficeQueries;
class Query;
struct RegionalSettings;

// Looks the buyer up in `Sacados` (its filter line becomes the buyer's code) and gives its document number:
// the cleaned CGC, or the cleaned cpf when CGC is empty. `Sacados` stays on the buyer's row (on no row when the
// code has none: every column then reads as null).
void GetSacados(Query &Sacados, int codigo, QString &documentNumber);

// The document of the addition on the current row of `Aditivos`, with all its titles and their buyers, as the
// lines of the JSON view. Opens `Titulos` for the addition and fills `Listatitulos` with the archive lines.
struct AdditionDocument {
    QStringList lines;
    int titleCount = 0;
};
AdditionDocument buildAdditionDocument(BackofficeQueries &db, const QString &merchantDocumentNumber,
    QStringList &Listatitulos, const RegionalSettings &regional);

} // namespace veltrano
