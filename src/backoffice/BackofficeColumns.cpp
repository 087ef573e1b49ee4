/*
 * Holds the column names that a selection of merchants or of titles must return. Each list is
 * built once, at its first call, even when several threads ask together, and the returned
 * reference stays valid until static destruction.
 */
#include "backoffice/BackofficeColumns.h"

namespace veltrano {

const QStringList &merchantColumns()
{
    static const QStringList columns {
        QStringLiteral("CODIGO"),
        QStringLiteral("STATUS_CEDENTE"),
        QStringLiteral("EMAILWEB"),
        QStringLiteral("SENHAWEB"),
        QStringLiteral("CGC"),
        QStringLiteral("NOME"),
        QStringLiteral("DATA_RENOVACAO"),
        QStringLiteral("CEP"),
        QStringLiteral("ENDERECO"),
        QStringLiteral("NUMERO"),
        QStringLiteral("COMPLEMENTOCOB"),
        QStringLiteral("BAIRRO"),
        QStringLiteral("CIDADE"),
        QStringLiteral("ESTADO"),
    };
    return columns;
}

const QStringList &titleColumns()
{
    // The first four names follow the order in which an addition's key is shown: borderô, aditivo,
    // cedente, área.
    static const QStringList columns {
        QStringLiteral("NO_BORDERO"),
        QStringLiteral("NO_ADITIVO"),
        QStringLiteral("CODIGO_CEDENTE"),
        QStringLiteral("AREA"),
        QStringLiteral("STATUS"),
        QStringLiteral("SACADOS"),
        QStringLiteral("NUM_TITULO"),
        QStringLiteral("SUB_TIP_TITULO"),
        QStringLiteral("VALOR_TITULO"),
        QStringLiteral("SALDO"),
        QStringLiteral("DATA_ENTRADA"),
        QStringLiteral("DATA_VENCIMENTO"),
    };
    return columns;
}

} // namespace veltrano
