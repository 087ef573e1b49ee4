#include "backoffice/Statement.h"

#include "backoffice/BackofficeConnection.h"
#include "backoffice/DatabaseError.h"
#include "backoffice/NamedParameterSql.h"

#include <QHash>
#include <QRegularExpression>

#include <optional>

namespace veltrano {

namespace {

QString parameterKey(const QString &name)
{
    QString key = name.trimmed();
    if (key.startsWith(QLatin1Char(':')))
        key.remove(0, 1);
    return key.toUpper();
}

// A statement's text in Firebird's positional form, with its bound values checked against the text's parameters.
class BoundStatement {
public:
    BoundStatement(NamedParameterSql sql, const Statement &statement)
        : m_sql(std::move(sql))
    {
        const QStringList names = m_sql.distinctNames();
        for (const auto &[name, value] : statement.values) {
            const QString key = parameterKey(name);
            if (!names.contains(key))
                throw DatabaseError(QStringLiteral("The query has no parameter :%1 (its parameters: %2)")
                                        .arg(name, names.isEmpty() ? QStringLiteral("none") : names.join(u", ")));
            m_values.insert(key, value);
        }
    }

    const NamedParameterSql &sql() const { return m_sql; }

    // One value per "?" of the positional text; every parameter must have one.
    std::vector<ParameterValue> placeValues() const
    {
        std::vector<ParameterValue> values;
        values.reserve(m_sql.placeNames.size());
        for (const QString &name : m_sql.placeNames) {
            const auto it = m_values.constFind(name);
            if (it == m_values.constEnd())
                throw DatabaseError(QStringLiteral("Parameter :%1 has no value").arg(name));
            values.push_back(*it);
        }
        return values;
    }

private:
    NamedParameterSql m_sql;
    QHash<QString, ParameterValue> m_values; // by upper-cased name
};

// The BLOB columns whose content a select reads (none: every one): the declared fields, the only ones a reader
// can read; without them, none of a "select *", which fetches whatever columns the table has, and every one
// that a select names itself.
std::optional<QStringList> blobColumnsRead(const Statement &statement)
{
    if (!statement.declaredFields.isEmpty())
        return statement.declaredFields;
    static const QRegularExpression everyColumn(
        QStringLiteral(R"(^\s*select\s+(first\s+\S+\s+)?(skip\s+\S+\s+)?(distinct\s+)?\*)"),
        QRegularExpression::CaseInsensitiveOption);
    if (everyColumn.match(statement.lines.join(QLatin1Char('\n'))).hasMatch())
        return QStringList();
    return std::nullopt;
}

} // namespace

// The connection's statement entry points, which take positional text and values; only this unit calls them.
struct StatementRunner {
    static BoundStatement bound(BackofficeConnection &connection, const Statement &statement)
    {
        return BoundStatement(connection.parsedSql(statement.lines.join(QLatin1Char('\n'))), statement);
    }

    static SelectedRows select(BackofficeConnection &connection, const Statement &statement, HeldTransaction *held)
    {
        const BoundStatement bound = StatementRunner::bound(connection, statement);
        return SelectedRows(connection.select(bound.sql(), bound.placeValues(), blobColumnsRead(statement), held),
            statement.declaredFields);
    }

    static qint64 execute(BackofficeConnection &connection, const Statement &statement, HeldTransaction *held)
    {
        const BoundStatement bound = StatementRunner::bound(connection, statement);
        return connection.execute(bound.sql(), bound.placeValues(), held);
    }

    static QString prepare(BackofficeConnection &connection, const Statement &statement)
    {
        return connection.prepare(bound(connection, statement).sql());
    }
};

SelectedRows selectRows(BackofficeConnection &connection, const Statement &statement)
{
    return StatementRunner::select(connection, statement, nullptr);
}

SelectedRows selectRows(HeldTransaction &transaction, const Statement &statement)
{
    return StatementRunner::select(transaction.connection(), statement, &transaction);
}

qint64 executeStatement(BackofficeConnection &connection, const Statement &statement)
{
    return StatementRunner::execute(connection, statement, nullptr);
}

qint64 executeStatement(HeldTransaction &transaction, const Statement &statement)
{
    return StatementRunner::execute(transaction.connection(), statement, &transaction);
}

QString prepareStatement(BackofficeConnection &connection, const Statement &statement)
{
    return StatementRunner::prepare(connection, statement);
}

} // namespace veltrano
