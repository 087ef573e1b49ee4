#include "export/PendingAdditions.h"

#include "backoffice/Query.h"

namespace veltrano {

int openPendingAdditions(Query &Aditivos, const std::optional<QDate> &openTitlesDate)
{
    Aditivos.close();
    Aditivos.clearSql();
    Aditivos.appendSql(QStringLiteral("select *"));
    Aditivos.appendSql(QStringLiteral("   from aditivos a ,cedentes c"));
    Aditivos.appendSql(QStringLiteral(" where a.codigo_cedente = c.codigo"));
    Aditivos.appendSql(QStringLiteral("   and c.status_cedente= 'A'"));
    Aditivos.appendSql(QStringLiteral("   and c.emailweb is not null"));
    Aditivos.appendSql(QStringLiteral("   and c.emailweb like '%@%'"));
    Aditivos.appendSql(QStringLiteral("   and (a.uuid is null )"));
    Aditivos.appendSql(QStringLiteral("   and (a.atualizado_web is null or a.atualizado_web = 'N')"));
    if (openTitlesDate) {
        Aditivos.appendSql(QStringLiteral("   and ( ( (exists(select t.status from movimento_geral t"));
        Aditivos.appendSql(QStringLiteral("         where t.no_bordero = a.cod_bordero"));
        Aditivos.appendSql(QStringLiteral("           and t.no_aditivo = a.aditivo"));
        Aditivos.appendSql(QStringLiteral("           and t.codigo_cedente = a.codigo_cedente"));
        Aditivos.appendSql(QStringLiteral("           and t.area = a.area and t.status = 'A'))"));
        Aditivos.appendSql(QStringLiteral("           and (CAST(data AS DATE) < :data ) )"));
        Aditivos.appendSql(QStringLiteral("        or (CAST(data AS DATE) >= :data ) )"));
    }
    Aditivos.appendSql(QStringLiteral("order by codigo_cedente, cod_bordero, aditivo, area"));
    if (openTitlesDate)
        Aditivos.setParamAsDate(QStringLiteral("data"), *openTitlesDate);

    Aditivos.open();
    Aditivos.last();
    const int count = Aditivos.recordCount();
    Aditivos.first();
    return count;
}

} // namespace veltrano
