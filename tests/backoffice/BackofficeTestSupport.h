#pragma once

// Small helpers shared by the back-office tests.

#include "backoffice/BackofficeConnection.h"
#include "backoffice/DatabaseError.h"
#include "backoffice/Statement.h"

#include <QString>
#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace backofficetest {

inline veltrano::ConnectionSettings embedded(
    const QString &path, const QString &noneCharset = QStringLiteral("WIN1252"))
{
    veltrano::ConnectionSettings settings;
    settings.database = path;
    settings.noneCharset = noneCharset;
    return settings;
}

// The error message of `action`, or a failure when it did not throw a DatabaseError.
template <typename Action> QString databaseErrorOf(Action action)
{
    try {
        action();
    } catch (const veltrano::DatabaseError &e) {
        return e.message();
    }
    ADD_FAILURE() << "no DatabaseError was thrown";
    return QString();
}

// The first column of the first row of a select, as text.
inline QString scalarText(veltrano::BackofficeConnection &connection, const QString &sql)
{
    const veltrano::SelectedRows rows = veltrano::selectRows(connection, veltrano::Statement({ sql }));
    return rows.first().fieldAsText(rows.fieldNames().value(0));
}

// The id of the connection's attachment (MON$ATTACHMENT_ID).
inline qint64 attachmentId(veltrano::BackofficeConnection &connection)
{
    return scalarText(connection, QStringLiteral("select current_connection from rdb$database")).toLongLong();
}

// How many transactions the attachment has open, seen from another attachment.
inline int openTransactions(veltrano::BackofficeConnection &observer, qint64 attachment)
{
    return int(veltrano::selectRows(observer,
        veltrano::Statement(
            { QStringLiteral("select count(*) as n from mon$transactions where mon$attachment_id = :id") })
            .bind(QStringLiteral("id"), attachment))
                   .first()
                   .fieldAsInteger(QStringLiteral("n")));
}

} // namespace backofficetest
