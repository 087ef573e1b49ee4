/*
 * Builds the statements that pick merchants and buyers and runs them. Each table has one base
 * statement with a slot for a filter line, so the bulk and single selections share the same
 * conditions and order.
 */
#include "parties/PartySelections.h"

#include "backoffice/BackofficeColumns.h"
#include "backoffice/Statement.h"

namespace veltrano {

namespace {

Statement activeMerchants(const QString &filterLine)
{
    // The where clause is already open here, so a filter must begin with "and".
    return Statement({ QStringLiteral("select * from cedentes"), QStringLiteral(" where status_cedente= 'A'"),
                         QStringLiteral("   and emailweb is not null"), filterLine, QStringLiteral("order by nome") },
        merchantColumns());
}

Statement buyers(const QString &filterLine)
{
    // No where clause of its own: a filter brings "where" with it, and an empty one selects the
    // whole table.
    return Statement(
        { QStringLiteral("select * from sacados"), filterLine, QString(), QStringLiteral("order by nome") });
}

} // namespace

SelectedRows selectMerchantsToRegister(BackofficeConnection &database)
{
    return selectRows(database, activeMerchants(QStringLiteral(" and emailweb like '%@%' ")));
}

Statement activeMerchantStatement(qint64 code)
{
    // The code is bound as a parameter, not written into the SQL text.
    return activeMerchants(QStringLiteral(" and codigo = :codigo")).bind(QStringLiteral("codigo"), code);
}

SelectedRows selectActiveMerchant(BackofficeConnection &database, qint64 code)
{
    return selectRows(database, activeMerchantStatement(code));
}

SelectedRows selectAllBuyers(BackofficeConnection &database)
{
    return selectRows(database, buyers(QString()));
}

Statement buyerStatement(qint64 code)
{
    return buyers(QStringLiteral(" where  codigo = :codigo")).bind(QStringLiteral("codigo"), code);
}

SelectedRows selectBuyer(BackofficeConnection &database, qint64 code)
{
    return selectRows(database, buyerStatement(code));
}

} // namespace veltrano
