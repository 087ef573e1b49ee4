/*
 * Runs SQL text on a borrowed connection and walks the fetched rows with a cursor made of m_row
 * and m_eof. Text edits pass through textChanged(), which drops the result and refreshes the
 * parameter names, so the text must be set before setParam() accepts its names. Opening or
 * executing parses the text again, lines the stored values up with its places through
 * boundValues(), and hands both to the connection. Field reads go through currentRow(), which
 * refuses until an open has succeeded.
 */
#include "backoffice/Query.h"

#include "backoffice/BackofficeConnection.h"
#include "backoffice/DatabaseError.h"
#include "backoffice/NamedParameterSql.h"

namespace veltrano {

namespace {

// Brings a caller's spelling to the form the parser lists names in: " :id " becomes "ID".
QString paramKey(const QString &name)
{
    QString key = name.trimmed();
    if (key.startsWith(QLatin1Char(':')))
        key.remove(0, 1);
    return key.toUpper();
}

} // namespace

Query::Query(BackofficeConnection &connection, const QStringList &sqlLines, const QStringList &declaredFields)
    : m_connection(connection)
    , m_lines(sqlLines)
    , m_declared(declaredFields)
{
    textChanged();
}

void Query::setSql(const QStringList &lines)
{
    m_lines = lines;
    textChanged();
}

void Query::setSqlLine(int index, const QString &line)
{
    // Checked before anything changes, so a bad index leaves the text and an open result as they
    // were. With 3 lines, index 3 is refused; appendSql() adds a line.
    if (index < 0 || index >= m_lines.size())
        throw DatabaseError(
            QStringLiteral("The SQL text has no line %1 (it has %2 lines)").arg(index).arg(m_lines.size()));
    m_lines[index] = line;
    textChanged();
}

void Query::appendSql(const QString &line)
{
    m_lines << line;
    textChanged();
}

void Query::clearSql()
{
    m_lines.clear();
    textChanged();
}

void Query::textChanged()
{
    close();
    m_paramNames = NamedParameterSql::parse(sqlText()).distinctNames();
    // Drops values whose names left the text. If A and B had values and the new text uses only A,
    // B is erased, and should B come back later it needs a value again.
    for (auto it = m_paramValues.begin(); it != m_paramValues.end();) {
        if (m_paramNames.contains(it.key()))
            ++it;
        else
            it = m_paramValues.erase(it);
    }
}

void Query::setParam(const QString &name, ParameterValue value)
{
    const QString key = paramKey(name);
    if (!m_paramNames.contains(key))
        throw DatabaseError(
            QStringLiteral("The query has no parameter :%1 (its parameters: %2)")
                .arg(name, m_paramNames.isEmpty() ? QStringLiteral("none") : m_paramNames.join(QStringLiteral(", "))));
    m_paramValues.insert(key, std::move(value));
}

void Query::setParamAsInteger(const QString &name, qint64 value)
{
    setParam(name, value);
}

void Query::setParamAsDouble(const QString &name, double value)
{
    setParam(name, value);
}

void Query::setParamAsText(const QString &name, const QString &value)
{
    setParam(name, value);
}

void Query::setParamAsDate(const QString &name, const QDate &value)
{
    setParam(name, value);
}

void Query::setParamAsDateTime(const QString &name, const QDateTime &value)
{
    setParam(name, value);
}

void Query::setParamNull(const QString &name)
{
    setParam(name, std::monostate {});
}

QStringList Query::paramNames() const
{
    return m_paramNames;
}

// Repeats a value for each place of its name: places A, B, A with A=1 and B=2 give 1, 2, 1. A null
// set by setParamNull() counts as a value; a name never set throws before the connection is asked
// to run anything.
std::vector<ParameterValue> Query::boundValues(const QStringList &placeNames) const
{
    std::vector<ParameterValue> values;
    values.reserve(placeNames.size());
    for (const QString &name : placeNames) {
        const auto it = m_paramValues.constFind(name);
        if (it == m_paramValues.constEnd())
            throw DatabaseError(QStringLiteral("Parameter :%1 has no value").arg(name));
        values.push_back(*it);
    }
    return values;
}

void Query::open()
{
    openIn(nullptr);
}

void Query::open(HeldTransaction &transaction)
{
    openIn(&transaction);
}

void Query::openIn(HeldTransaction *transaction)
{
    // Closing first means that a missing value or a failed select leaves the query closed and
    // empty, not showing the previous rows. m_open turns true only once the new rows are in place.
    close();
    const NamedParameterSql sql = NamedParameterSql::parse(sqlText());
    m_rows = SelectedRows(m_connection.select(sql, boundValues(sql.placeNames), transaction), m_declared);
    m_open = true;
    first();
}

// Needs no parameter values, since boundValues() is not called; an open result is still dropped.
QString Query::prepare()
{
    close();
    return m_connection.prepare(NamedParameterSql::parse(sqlText()));
}

qint64 Query::execute()
{
    close();
    const NamedParameterSql sql = NamedParameterSql::parse(sqlText());
    return m_connection.execute(sql, boundValues(sql.placeNames));
}

qint64 Query::execute(HeldTransaction &transaction)
{
    close();
    const NamedParameterSql sql = NamedParameterSql::parse(sqlText());
    return m_connection.execute(sql, boundValues(sql.placeNames), &transaction);
}

void Query::close()
{
    m_open = false;
    m_rows = SelectedRows();
    m_row = 0;
    m_eof = true;
}

void Query::first()
{
    m_row = 0;
    m_eof = m_rows.isEmpty();
}

// The row index stops at the last row and only m_eof moves on. With 3 rows and m_row at 2, the
// call keeps m_row at 2, so recNo() stays 3 and fields still read the third row.
void Query::next()
{
    if (m_row + 1 < m_rows.size())
        ++m_row;
    else
        m_eof = true;
}

// Sets m_eof at once, so a loop that tests eof() after last() does not visit the last row.
void Query::last()
{
    m_row = m_rows.isEmpty() ? 0 : m_rows.size() - 1;
    m_eof = true;
}

bool Query::eof() const
{
    return m_eof;
}

int Query::recNo() const
{
    return m_rows.isEmpty() ? 0 : m_row + 1;
}

int Query::recordCount() const
{
    return m_rows.size();
}

Row Query::currentRow(const QString &column) const
{
    // A closed query and an open one without rows differ here: the first throws, while the second
    // gives the no-row view, whose columns read as null.
    if (!m_open)
        throw DatabaseError(QStringLiteral("Column %1 cannot be read: the query is not open").arg(column));
    return m_rows.isEmpty() ? m_rows.first() : m_rows.at(m_row);
}

QString Query::fieldAsText(const QString &column) const
{
    return currentRow(column).fieldAsText(column);
}

qint64 Query::fieldAsInteger(const QString &column) const
{
    return currentRow(column).fieldAsInteger(column);
}

double Query::fieldAsDouble(const QString &column) const
{
    return currentRow(column).fieldAsDouble(column);
}

QDateTime Query::fieldAsDateTime(const QString &column) const
{
    return currentRow(column).fieldAsDateTime(column);
}

bool Query::fieldIsNull(const QString &column) const
{
    return currentRow(column).fieldIsNull(column);
}

// Declared names are returned even while the query is closed; without them the list comes from the
// rows and is empty until an open succeeds.
QStringList Query::fieldNames() const
{
    return m_declared.isEmpty() ? m_rows.fieldNames() : m_declared;
}

SelectedRows Query::takeRows()
{
    // The rows are moved out before close() replaces m_rows, since closing first would discard
    // them. close() then also resets the cursor, and parameter values stay for another open.
    SelectedRows rows = std::move(m_rows);
    close();
    return rows;
}

} // namespace veltrano
