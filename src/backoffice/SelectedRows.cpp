/*
 * Holds a fetched result and resolves column names to positions through an index built once, in
 * the constructor. A Row is a pointer to its selection plus a row number, and its typed reads all
 * go through value(), which finds the column, unpacks the field and leaves conversion to
 * FieldValue.
 */
#include "backoffice/SelectedRows.h"

#include "backoffice/DatabaseError.h"

namespace veltrano {

SelectedRows::SelectedRows(ResultTable result, const QStringList &declaredFields)
    : m_declared(declaredFields)
{
    QHash<QString, int> index;
    for (int i = 0; i < result.columnNames.size(); ++i) {
        const QString key = result.columnNames.at(i).toUpper();
        // The first column of a name wins: ID, NAME, id gives ID at 0 and NAME at 1, and the third
        // column cannot be reached by name.
        if (!index.contains(key))
            index.insert(key, i);
    }
    if (!declaredFields.isEmpty()) {
        QHash<QString, int> declaredIndex;
        for (const QString &name : declaredFields) {
            const QString key = name.toUpper();
            const auto it = index.constFind(key);
            if (it == index.constEnd())
                throw DatabaseError(
                    QStringLiteral("A instrução não devolve a coluna %1, que a consulta declara").arg(name));
            declaredIndex.insert(key, *it);
        }
        // Replacing the whole index is what hides undeclared columns: value() finds names only
        // here, though the packed rows still hold the other fields.
        index = std::move(declaredIndex);
    }
    m_result = std::move(result);
    m_columnIndex = std::move(index);
}

QStringList SelectedRows::fieldNames() const
{
    return m_declared.isEmpty() ? m_result.columnNames : m_declared;
}

FieldValue SelectedRows::value(int row, const QString &column) const
{
    // Most names are written as the index keeps them (upper case, no blanks): found as given, they cost no copy.
    auto it = m_columnIndex.constFind(column);
    // The slower lookup handles other spellings, so " name " finds NAME.
    if (it == m_columnIndex.constEnd())
        it = m_columnIndex.constFind(column.trimmed().toUpper());
    if (it == m_columnIndex.constEnd())
        throw DatabaseError(QStringLiteral("O resultado da consulta não tem a coluna %1").arg(column));
    // Tested after the column lookup, so a misspelt column throws even when the selection has no
    // rows.
    if (row < 0)
        return FieldValue();
    FieldValue value = m_result.rows[std::size_t(row)].value(*it);
    // Throwing keeps a BLOB that was not fetched from passing for a null or empty value.
    if (value.isUnreadBlob())
        throw DatabaseError(QStringLiteral("A coluna %1 é um BLOB cujo conteúdo esta seleção não leu: declare-a entre "
                                           "as colunas que a seleção lê")
                                .arg(column));
    return value;
}

FieldValue Row::field(const QString &column) const
{
    return m_rows->value(m_index, column);
}

QString Row::fieldAsText(const QString &column) const
{
    return field(column).toText();
}

qint64 Row::fieldAsInteger(const QString &column) const
{
    return field(column).toInteger(column);
}

double Row::fieldAsDouble(const QString &column) const
{
    return field(column).toDouble(column);
}

QDateTime Row::fieldAsDateTime(const QString &column) const
{
    return field(column).toDateTime(column);
}

bool Row::fieldIsNull(const QString &column) const
{
    return field(column).isNull();
}

} // namespace veltrano
