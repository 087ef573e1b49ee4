/*
 * Builds and runs the query for additions still to be sent: no uuid, atualizado_web null or 'N',
 * and a merchant with status 'A' and an @ in its emailweb.
 */
#include "export/PendingAdditions.h"

#include "backoffice/Statement.h"

namespace veltrano {

Statement pendingAdditionsStatement(const std::optional<QDate> &openTitlesDate)
{
    Statement selection { {
        QStringLiteral("select *"),
        QStringLiteral("   from aditivos a ,cedentes c"),
        QStringLiteral(" where a.codigo_cedente = c.codigo"),
        QStringLiteral("   and c.status_cedente= 'A'"),
        QStringLiteral("   and c.emailweb is not null"),
        QStringLiteral("   and c.emailweb like '%@%'"),
        QStringLiteral("   and (a.uuid is null )"),
        QStringLiteral("   and (a.atualizado_web is null or a.atualizado_web = 'N')"),
    } };
    // With the 10th as the date, an addition of the 9th is selected only if a title with its
    // bordero, number, merchant and area has status 'A'; one of the 10th needs none. A null date
    // column meets neither comparison, so that row drops out.
    if (openTitlesDate) {
        selection.lines << QStringLiteral("   and ( ( (exists(select t.status from movimento_geral t")
                        << QStringLiteral("         where t.no_bordero = a.cod_bordero")
                        << QStringLiteral("           and t.no_aditivo = a.aditivo")
                        << QStringLiteral("           and t.codigo_cedente = a.codigo_cedente")
                        << QStringLiteral("           and t.area = a.area and t.status = 'A'))")
                        << QStringLiteral("           and (CAST(data AS DATE) < :data ) )")
                        << QStringLiteral("        or (CAST(data AS DATE) >= :data ) )");
        // Bound only in this branch, because without a date the text has no :data.
        selection.bind(QStringLiteral("data"), *openTitlesDate);
    }
    // Must come last, after the optional condition, which still belongs to the where clause.
    selection.lines << QStringLiteral("order by codigo_cedente, cod_bordero, aditivo, area");
    return selection;
}

SelectedRows selectPendingAdditions(BackofficeConnection &database, const std::optional<QDate> &openTitlesDate)
{
    return selectRows(database, pendingAdditionsStatement(openTitlesDate));
}

} // namespace veltrano
