#pragma once

#include "backoffice/ParameterValue.h"
#include "backoffice/SelectedRows.h"

#include <QList>
#include <QPair>
#include <QStringList>

namespace veltrano {

class BackofficeConnection;
class HeldTransaction;

// One statement to run: its SQL lines, the value of each of its named parameters, and for a select the columns
// its reader relies on.
//
// SQL text: the lines joined with "\n". Parameters: ":name" in the text, matched without regard to case; one
// name may stand several times and has one value (the last one bound). A bound name that the text lacks is a
// DatabaseError, and so is a parameter of the text left without a value (null included); both are found before
// the database is asked. Values always travel as bound parameters, never inside the SQL text.
// Declared fields: the select fails when its result lacks one of them, and only those can be read (SelectedRows).
struct Statement {
    Statement(QStringList sqlLines, QStringList declared = {})
        : lines(std::move(sqlLines))
        , declaredFields(std::move(declared))
    {
    }

    QStringList lines;
    QStringList declaredFields;
    QList<QPair<QString, ParameterValue>> values;

    // `name` with or without the colon.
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
// returns: no transaction stays open while the rows are walked), or in a held transaction, which keeps the locks
// a "with lock" select takes. Throws DatabaseError.
SelectedRows selectRows(BackofficeConnection &connection, const Statement &statement);
SelectedRows selectRows(HeldTransaction &transaction, const Statement &statement);

// Runs a statement without rows in a transaction of its own, committed when it returns (a failed statement is
// rolled back and leaves the database as it was), or in a held transaction, committed with it. Gives the rows
// affected. Throws DatabaseError.
qint64 executeStatement(BackofficeConnection &connection, const Statement &statement);
qint64 executeStatement(HeldTransaction &transaction, const Statement &statement);

// Has the database check the statement without running it; gives the plan the engine chose for it (see
// BackofficeConnection::prepare).
QString prepareStatement(BackofficeConnection &connection, const Statement &statement);

} // namespace veltrano
