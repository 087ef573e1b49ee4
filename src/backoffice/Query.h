#pragma once

#include "backoffice/FieldValue.h"
#include "backoffice/ParameterValue.h"
#include "backoffice/SelectedRows.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

namespace veltrano {

class BackofficeConnection;
class HeldTransaction;

// A query object on the back-office connection: SQL text kept as numbered lines, named parameters, and the rows
// of the last select.
//
// SQL text: lines numbered from 0, joined with "\n" when the statement is prepared. Any change of the text
// closes the query; parameter values whose names the new text still has are kept.
// Parameters: ":name" in the text, matched without regard to case; one name may stand several times and has
// one value. Every parameter of the text must have been given a value (null included) before open or execute.
// Values always travel as bound parameters, never inside the SQL text.
//
// open() runs the select in a read-committed read-only transaction, fetches every row, commits, and positions
// on the first row: no transaction stays open while the rows are walked. recordCount() is therefore the number
// of all rows at once. execute() runs a statement without rows in a transaction of its own, committed when it
// returns; a failed statement is rolled back and leaves the database as it was.
//
// Navigation follows the dataset rules the program was written against: after open or first() the current row
// is the first one and eof() is false (true only when there is no row); next() past the last row and last()
// leave the last row current and make eof() true. recNo() is the 1-based current row, 0 when there is none.
//
// Fields are read by column name without regard to case (the first column of that name when a join returns two).
// On a result without rows every column reads as null. A name the result lacks is a DatabaseError naming it.
// With declared fields, opening fails when the result lacks one of them, and only those fields can be read.
//
// The program's own statements are Statement values run by selectRows / executeStatement (backoffice/Statement.h),
// which run a Query of their own; a Query is not kept between statements.
//
// Belongs to the thread that owns the connection.
class Query {
public:
    explicit Query(
        BackofficeConnection &connection, const QStringList &sqlLines = {}, const QStringList &declaredFields = {});

    // The SQL text.
    const QStringList &sql() const { return m_lines; }
    void setSql(const QStringList &lines);
    void setSqlLine(int index, const QString &line); // the line must exist
    void appendSql(const QString &line);
    void clearSql();
    QString sqlText() const { return m_lines.join(QLatin1Char('\n')); }

    // Parameters, by name with or without the colon; a name that the text lacks is a DatabaseError.
    void setParamAsInteger(const QString &name, qint64 value);
    void setParamAsDouble(const QString &name, double value);
    void setParamAsText(const QString &name, const QString &value);
    void setParamAsDate(const QString &name, const QDate &value);
    void setParamAsDateTime(const QString &name, const QDateTime &value);
    void setParamNull(const QString &name);
    void setParam(const QString &name, ParameterValue value);
    QStringList paramNames() const; // upper-cased, in order of first appearance

    // Running.
    void open();
    void open(HeldTransaction &transaction); // in a held transaction, which keeps what a "with lock" select took
    qint64 execute(); // rows affected
    QString prepare(); // checks the statement with the database without running it; gives its plan
    qint64 execute(HeldTransaction &transaction); // in a held transaction, committed with it
    void close();
    bool isOpen() const { return m_open; }

    // Navigation.
    void first();
    void next();
    void last();
    bool eof() const;
    int recNo() const;
    int recordCount() const;

    // Fields of the current row.
    QString fieldAsText(const QString &column) const;
    qint64 fieldAsInteger(const QString &column) const;
    double fieldAsDouble(const QString &column) const;
    QDateTime fieldAsDateTime(const QString &column) const;
    bool fieldIsNull(const QString &column) const;
    QStringList fieldNames() const; // the readable columns of the open result

    // The rows of the open result, taken out of the query, which is closed.
    SelectedRows takeRows();

private:
    void openIn(HeldTransaction *transaction);
    void textChanged();
    std::vector<ParameterValue> boundValues(const QStringList &placeNames) const;
    // The current row (the no-row view when there is none); the column names what was being read.
    Row currentRow(const QString &column) const;

    BackofficeConnection &m_connection;
    QStringList m_lines;
    QStringList m_declared;
    QStringList m_paramNames; // of the current text, upper-cased
    QHash<QString, ParameterValue> m_paramValues; // by upper-cased name

    bool m_open = false;
    SelectedRows m_rows;
    int m_row = 0;
    bool m_eof = true;
};

} // namespace veltrano
