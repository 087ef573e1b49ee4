#pragma once

// Small helpers shared by the back-office tests.

#include "backoffice/BackofficeConnection.h"
#include "backoffice/Query.h"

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

// The first column of the first row of a select, as text.
inline QString scalarText(veltrano::BackofficeConnection &connection, const QString &sql)
{
    veltrano::Query q(connection, { sql });
    q.open();
    return q.fieldAsText(q.fieldNames().value(0));
}

// The id of the connection's attachment (MON$ATTACHMENT_ID).
inline qint64 attachmentId(veltrano::BackofficeConnection &connection)
{
    return scalarText(connection, QStringLiteral("select current_connection from rdb$database")).toLongLong();
}

// How many transactions the attachment has open, seen from another attachment.
inline int openTransactions(veltrano::BackofficeConnection &observer, qint64 attachment)
{
    veltrano::Query q(
        observer, { QStringLiteral("select count(*) as n from mon$transactions where mon$attachment_id = :id") });
    q.setParamAsInteger(QStringLiteral("id"), attachment);
    q.open();
    return int(q.fieldAsInteger(QStringLiteral("n")));
}

} // namespace backofficetest
