/*
 * Fills an addition's plain values from one database row, looking each column up by name, so any
 * query whose rows are passed here has to select or alias its columns under these names.
 */
#include "export/AdditionRow.h"

#include "backoffice/SelectedRows.h"

namespace veltrano {

AdditionValues additionValuesOfRow(const Row &row)
{
    AdditionValues v;
    v.total = row.fieldAsDouble(QStringLiteral("VALOR_REAL"));
    v.reference = row.fieldAsText(QStringLiteral("ADITIVO"));
    v.discount = row.fieldAsDouble(QStringLiteral("VALOR_DESCONTO"));
    v.paid = row.fieldAsDouble(QStringLiteral("LIQUIDO"));
    v.iof = row.fieldAsDouble(QStringLiteral("VALOR_IOF"));
    v.additionalIof = row.fieldAsDouble(QStringLiteral("VALOR_CPMF"));
    v.advalorem = row.fieldAsDouble(QStringLiteral("ADVALOREM"));
    v.operationsExpenses = row.fieldAsDouble(QStringLiteral("DESPESA"));
    v.minimumTerm = row.fieldAsDouble(QStringLiteral("prazo_medio"));
    v.iss = row.fieldAsDouble(QStringLiteral("VALOR_ISS"));
    // Only the calendar day is kept: a DATA of 2024-03-05 17:40 gives 2024-03-05.
    v.publishedAt = row.fieldAsDateTime(QStringLiteral("DATA")).date();
    return v;
}

} // namespace veltrano
