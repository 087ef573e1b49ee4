/*
 * Builds the shared queries with their starting SQL and gives the column lists that three of them
 * declare. The statements are held as lists of lines, so a caller can replace one line, such as a
 * filter, and leave the rest alone. The merchant and title queries use "select *", so their column
 * lists are what ties them to the fields the program reads.
 */
#include "backoffice/BackofficeQueries.h"

namespace veltrano {

const QStringList &BackofficeQueries::merchantColumns()
{
    // Built on the first call and kept until exit, so the returned reference stays valid; Cedentes
    // and GetCedentes share this one list.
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

const QStringList &BackofficeQueries::titleColumns()
{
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

BackofficeQueries::BackofficeQueries(BackofficeConnection &connection)
    : Cedentes(connection,
        {
            QStringLiteral("select * from cedentes"),
            QStringLiteral(" where status_cedente= 'A'"),
            QStringLiteral("   and emailweb is not null"),
            QString(),
            QStringLiteral("order by nome"),
        },
        merchantColumns())
    , Sacados(connection,
          {
              QStringLiteral("select * from sacados"),
              QString(),
              QString(),
              QStringLiteral("order by nome"),
          })
    , Aditivos(connection)
    , Upd_Aditivos(connection,
          {
              QStringLiteral("update aditivos set atualizado_web = 'S', UUID = :UUID"),
              QStringLiteral(" where cod_bordero = :cod_bordero"),
              QStringLiteral("   and aditivo = :aditivo"),
              QStringLiteral("   and codigo_cedente = :codigo_cedente"),
              QStringLiteral("   and area = :area"),
              QString(),
          })
    , Titulos(connection,
          {
              QStringLiteral("select * from movimento_geral"),
              QStringLiteral(" where no_bordero = :no_bordero "),
              QStringLiteral("  and no_aditivo = :no_aditivo"),
              QStringLiteral("  and codigo_cedente = :codigo_cedente"),
              QStringLiteral("  and area = :area"),
              QString(),
          },
          titleColumns())
    , GetCedentes(connection,
          {
              QStringLiteral("select * from cedentes"),
              QStringLiteral(" where codigo = :id"),
              QString(),
              QStringLiteral("order by nome"),
          },
          merchantColumns())
    , q_apoio(connection)
    , m_connection(connection)
{
}

} // namespace veltrano
