#pragma once

// What the feedback tests share: rows for an accepted operation on a sent addition, the requests that reached
// one resource of the stand-in platform, JSON bodies parsed strictly, and the operation rows read back.

#include "backoffice/BackofficeConnection.h"
#include "backoffice/Statement.h"
#include "db/DemoDatabase.h"
#include "util/JobFixture.h"
#include "util/StrictJson.h"

#include <QList>
#include <QString>

#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// Shows a carriage return inside a log entry as \r when an expectation fails.
inline void PrintTo(const QString &text, std::ostream *out)
{
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    *out << '"' << shown.toStdString() << '"';
}

namespace feedbacktest {

using namespace Qt::StringLiterals;

using testutil::parseStrictly;
using testutil::requestsTo;

inline veltrano::DemoMerchant merchantWithDocument(int codigo, const QString &cgc)
{
    veltrano::DemoMerchant merchant;
    merchant.codigo = codigo;
    merchant.cgc = cgc;
    return merchant;
}

inline veltrano::DemoOperation operation(
    int id, const QString &uuid, const QString &status, std::optional<QString> atualizado = std::nullopt)
{
    return veltrano::DemoOperation { id, uuid, status, std::move(atualizado) };
}

// The ATUALIZADO column of an operation ("" while it is pending).
inline QString operationDoneMark(veltrano::BackofficeConnection &connection, int operationId)
{
    const veltrano::SelectedRows rows = veltrano::selectRows(connection,
        veltrano::Statement({ u"select atualizado from operacoes_aditivos where id = :id"_s })
            .bind(u"id"_s, qint64(operationId)));
    if (rows.size() != 1)
        throw std::runtime_error("no such operation");
    return rows.first().fieldAsText(u"atualizado"_s);
}

// Makes the database refuse marking this operation done, as a real back-office trigger might.
inline void refuseMarkingOperation(veltrano::BackofficeConnection &connection, int operationId)
{
    veltrano::executeStatement(
        connection, veltrano::Statement({ u"create exception marking_refused 'Operação bloqueada para alteração'"_s }));
    veltrano::executeStatement(connection,
        veltrano::Statement({ u"create trigger refuse_marking for operacoes_aditivos before update as"_s, u"begin"_s,
            QStringLiteral("  if (old.id = %1 and new.ATUALIZADO = 'S') then exception marking_refused;")
                .arg(operationId),
            u"end"_s }));
}

} // namespace feedbacktest
