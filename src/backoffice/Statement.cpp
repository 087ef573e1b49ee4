#include "backoffice/Statement.h"

#include "backoffice/BackofficeConnection.h"
#include "backoffice/Query.h"

namespace veltrano {

namespace {

Query queryOf(BackofficeConnection &connection, const Statement &statement)
{
    Query query(connection, statement.lines, statement.declaredFields);
    for (const auto &[name, value] : statement.values)
        query.setParam(name, value);
    return query;
}

} // namespace

SelectedRows selectRows(BackofficeConnection &connection, const Statement &statement)
{
    Query query = queryOf(connection, statement);
    query.open();
    return query.takeRows();
}

SelectedRows selectRows(HeldTransaction &transaction, const Statement &statement)
{
    Query query = queryOf(transaction.connection(), statement);
    query.open(transaction);
    return query.takeRows();
}

qint64 executeStatement(BackofficeConnection &connection, const Statement &statement)
{
    return queryOf(connection, statement).execute();
}

qint64 executeStatement(HeldTransaction &transaction, const Statement &statement)
{
    return queryOf(transaction.connection(), statement).execute(transaction);
}

QString prepareStatement(BackofficeConnection &connection, const Statement &statement)
{
    return queryOf(connection, statement).prepare();
}

} // namespace veltrano
