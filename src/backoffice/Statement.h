#pragma once

#include "backoffice/ParameterValue.h"
#include "backoffice/SelectedRows.h"

#include <QList>
#include <QPair>
#include <QStringList>

namespace veltrano {

class BackofficeConnection;
class HeldTransaction;

// One statement to run: its SQL lines, the value of each of its named parameters (every value travels bound,
// never inside the text), and for a select the columns its reader relies on. See Query for the rules of text
// and parameters.
struct Statement {
    Statement(QStringList sqlLines, QStringList declared = {})
        : lines(std::move(sqlLines))
        , declaredFields(std::move(declared))
    {
    }

    QStringList lines;
    QStringList declaredFields;
    QList<QPair<QString, ParameterValue>> values;

    Statement &bind(const QString &name, ParameterValue value)
    {
        values.append({ name, std::move(value) });
        return *this;
    }
};

// A text parameter's value, null when the text is empty.
inline ParameterValue textOrNull(const QString &text)
{
    return text.isEmpty() ? ParameterValue() : ParameterValue(text);
}

// Runs a select and gives every row (a read-committed read-only transaction of its own, committed before it
// returns), or in a held transaction, which keeps the locks a "with lock" select takes. Throws DatabaseError.
SelectedRows selectRows(BackofficeConnection &connection, const Statement &statement);
SelectedRows selectRows(HeldTransaction &transaction, const Statement &statement);

// Runs a statement without rows in a transaction of its own, committed when it returns, or in a held
// transaction, committed with it. Gives the rows affected. Throws DatabaseError.
qint64 executeStatement(BackofficeConnection &connection, const Statement &statement);
qint64 executeStatement(HeldTransaction &transaction, const Statement &statement);

// Has the database check the statement without running it; gives the plan the engine chose for it (see
// BackofficeConnection::prepare).
QString prepareStatement(BackofficeConnection &connection, const Statement &statement);

} // namespace veltrano
