#pragma once

#include "backoffice/FieldValue.h"
#include "backoffice/ResultTable.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

namespace veltrano {

class SelectedRows;

// One row of a selection, or no row (a selection without rows: every column reads as null). Fields are read by
// column name without regard to case (the first column of that name when a join returns two); a name the
// selection lacks is a DatabaseError naming it. Valid while its selection lives.
class Row {
public:
    QString fieldAsText(const QString &column) const;
    qint64 fieldAsInteger(const QString &column) const;
    double fieldAsDouble(const QString &column) const;
    QDateTime fieldAsDateTime(const QString &column) const;
    bool fieldIsNull(const QString &column) const;

private:
    friend class SelectedRows;
    Row(const SelectedRows &rows, int index)
        : m_rows(&rows)
        , m_index(index)
    {
    }
    FieldValue field(const QString &column) const;

    const SelectedRows *m_rows;
    int m_index; // -1: no row
};

// Every row one select returned, fetched whole before its transaction ended: a value that can be walked while
// other statements run. With declared fields, only those can be read, and making it fails (DatabaseError)
// when the result lacks one of them.
class SelectedRows {
public:
    SelectedRows() = default; // no columns, no rows
    SelectedRows(ResultTable result, const QStringList &declaredFields);

    int size() const { return int(m_result.rows.size()); }
    bool isEmpty() const { return m_result.rows.empty(); }

    // The 0-based row, which must exist.
    Row at(int index) const { return Row(*this, index); }
    // The first row; the no-row view when there is none.
    Row first() const { return Row(*this, isEmpty() ? -1 : 0); }

    QStringList fieldNames() const; // the readable columns, declared ones or all

    class const_iterator {
    public:
        Row operator*() const { return m_rows->at(m_index); }
        const_iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator==(const const_iterator &) const = default;

    private:
        friend class SelectedRows;
        const_iterator(const SelectedRows *rows, int index)
            : m_rows(rows)
            , m_index(index)
        {
        }
        const SelectedRows *m_rows;
        int m_index;
    };
    const_iterator begin() const { return { this, 0 }; }
    const_iterator end() const { return { this, size() }; }

private:
    friend class Row;
    FieldValue value(int row, const QString &column) const;

    ResultTable m_result;
    QStringList m_declared;
    QHash<QString, int> m_columnIndex; // upper-cased name -> first column of that name
};

} // namespace veltrano
