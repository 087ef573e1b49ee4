/*
 * Builds and runs the statements that set, undo, find and lock the in-flight mark, and classifies
 * a row by what it holds. markAdditionSending takes a pending row to marked, claimMarkedAddition
 * locks it in that state, and putBackStatement returns it to its earlier value. The where clauses
 * of those two updates repeat the state they expect, so a row that has moved on meanwhile is left
 * as it is and counts as zero rows changed.
 */
#include "export/AdditionMark.h"

#include "backoffice/BackofficeConnection.h"
#include "backoffice/DatabaseError.h"
#include "export/AdditionExport.h"

namespace veltrano {

// `head` must stop before the where clause, and each line of `tail` must carry on from it ("and
// ...", "with lock"). Parameters that `head` or `tail` name are bound by the caller on the
// returned statement.
Statement additionStatement(const QString &head, const AdditionKey &key, const QStringList &tail)
{
    return Statement { QStringList { head, QStringLiteral(" where cod_bordero = :cod_bordero"),
                           QStringLiteral("   and aditivo = :aditivo"),
                           QStringLiteral("   and codigo_cedente = :codigo_cedente"),
                           QStringLiteral("   and area = :area") }
        + tail }
        .bind(QStringLiteral("cod_bordero"), key.bordero)
        .bind(QStringLiteral("aditivo"), key.addition)
        .bind(QStringLiteral("codigo_cedente"), key.merchant)
        .bind(QStringLiteral("area"), key.area);
}

Statement markSendingStatement(const AdditionKey &key)
{
    // The tail is the pending condition itself: a row that already has a uuid, "S" or "E" does not
    // match, so it cannot be marked a second time.
    return additionStatement(QStringLiteral("update aditivos set atualizado_web = :marca"), key,
        { QStringLiteral("   and uuid is null and (atualizado_web is null or atualizado_web = 'N')") })
        .bind(QStringLiteral("marca"), sendingMark);
}

qint64 markAdditionSending(HeldTransaction &claim, const AdditionKey &key)
{
    return executeStatement(claim, markSendingStatement(key));
}

Statement putBackStatement(const AdditionKey &key, const QString &previous)
{
    // An empty `previous` goes back as null, "N" as "N". Requiring the mark and a null uuid keeps
    // this from overwriting an addition whose outcome was written in the meantime.
    return additionStatement(QStringLiteral("update aditivos set atualizado_web = :anterior"), key,
        { QStringLiteral("   and uuid is null and atualizado_web = :marca") })
        .bind(QStringLiteral("anterior"), textOrNull(previous))
        .bind(QStringLiteral("marca"), sendingMark);
}

Statement markedClaimStatement(const AdditionKey &key)
{
    return additionStatement(QStringLiteral("select cod_bordero from aditivos"), key,
        { QStringLiteral("   and uuid is null and atualizado_web = :marca"), QStringLiteral("   with lock") })
        .bind(QStringLiteral("marca"), sendingMark);
}

RowClaim claimMarkedAddition(
    BackofficeConnection &connection, const AdditionKey &key, BackofficeConnection::LockWait wait)
{
    // No row comes back for an addition that is unmarked or has an identifier, so there is nothing
    // to lock; `wait` settles what happens when another transaction holds the row.
    return RowClaim::take(connection, markedClaimStatement(key), wait);
}

Statement markedAdditionsStatement()
{
    return Statement {
        { QStringLiteral("select cod_bordero, aditivo, codigo_cedente, area from aditivos"),
            QStringLiteral(" where uuid is null and atualizado_web = :marca"),
            QStringLiteral(" order by cod_bordero, aditivo, codigo_cedente, area") },
        { QStringLiteral("cod_bordero"), QStringLiteral("aditivo"), QStringLiteral("codigo_cedente"),
            QStringLiteral("area") }
    }.bind(QStringLiteral("marca"), sendingMark);
}

QList<AdditionKey> selectMarkedAdditions(BackofficeConnection &connection)
{
    QList<AdditionKey> keys;
    for (const Row row : selectRows(connection, markedAdditionsStatement()))
        keys << additionKeyOfRow(row);
    return keys;
}

QString proveSendingMark(BackofficeConnection &connection)
{
    const QStringList keyColumns { QStringLiteral("cod_bordero"), QStringLiteral("aditivo"),
        QStringLiteral("codigo_cedente"), QStringLiteral("area") };
    // A pending row is preferred because it is the kind that gets marked in real use; failing
    // that, any row serves, since the update below is conditioned on the key alone.
    SelectedRows rows = selectRows(connection,
        Statement { { QStringLiteral("select first 1 cod_bordero, aditivo, codigo_cedente, area from aditivos"),
                        QStringLiteral(" where uuid is null and (atualizado_web is null or atualizado_web = 'N')") },
            keyColumns });
    if (rows.isEmpty())
        rows = selectRows(connection,
            Statement { { QStringLiteral("select first 1 cod_bordero, aditivo, codigo_cedente, area from aditivos") },
                keyColumns });
    if (rows.isEmpty())
        return QStringLiteral("a tabela aditivos está vazia: a marca \"E\" de aditivos.atualizado_web será provada no "
                              "primeiro envio");
    const AdditionKey key = additionKeyOfRow(rows.first());
    try {
        // The transaction lives only inside this block and is never committed, so the trial mark
        // is already undone when the result is returned. Committing here would leave an addition
        // marked that was never sent.
        const std::unique_ptr<HeldTransaction> proof = connection.beginHeldTransaction();
        executeStatement(*proof,
            additionStatement(QStringLiteral("update aditivos set atualizado_web = :marca"), key, {})
                .bind(QStringLiteral("marca"), sendingMark));
        // Not committed: the transaction's end undoes the change.
    } catch (const DatabaseError &e) {
        // A row locked by someone else says nothing about whether the column takes the mark, so
        // this gives an inconclusive answer instead of an error. Any other database error in the
        // trial counts as a refusal and is thrown with the column named.
        if (e.isLockConflict())
            return QStringLiteral("não provada agora: o aditivo %1, usado na prova, está em uso por outra transação")
                .arg(key.text());
        throw DatabaseError(QStringLiteral("a coluna aditivos.atualizado_web não aceita a marca \"E\" (em envio), "
                                           "que este programa grava antes de enviar cada aditivo: %1. Sem ela "
                                           "nenhum aditivo é enviado; peça ao administrador do banco que a permita")
                                .arg(e.message()));
    }
    return QStringLiteral("a coluna aditivos.atualizado_web aceita a marca \"E\" (provado no aditivo %1, numa "
                          "transação desfeita)")
        .arg(key.text());
}

QString sentMarkValue(const Row &row)
{
    return row.fieldIsNull(QStringLiteral("atualizado_web"))
        ? QString()
        : row.fieldAsText(QStringLiteral("atualizado_web")).trimmed();
}

AdditionRowState additionRowState(const Row &row)
{
    AdditionRowState state;
    state.mark = sentMarkValue(row);
    const bool noIdentifier = row.fieldIsNull(QStringLiteral("uuid"));
    state.identifier = noIdentifier ? QString() : row.fieldAsText(QStringLiteral("uuid")).trimmed().toLower();
    // The order of the tests matters: an identifier outweighs the mark, so a row with a uuid and
    // "E" is Sent, not Marked. Without a uuid, "S" is Sent, "E" Marked, null, blank or "N"
    // Pending, and any other text Other.
    if (!noIdentifier || state.mark == QLatin1String("S"))
        state.kind = AdditionRowState::Kind::Sent;
    else if (state.mark == sendingMark)
        state.kind = AdditionRowState::Kind::Marked;
    else if (state.mark.isEmpty() || state.mark == QLatin1String("N"))
        state.kind = AdditionRowState::Kind::Pending;
    else
        state.kind = AdditionRowState::Kind::Other;
    return state;
}

RowClaim claimAdditionToDecide(BackofficeConnection &connection, const AdditionKey &key)
{
    // Selects the two columns additionRowState reads and sets no condition on them, so that a row
    // already sent or changed by others can be told apart from one that is gone.
    return RowClaim::take(connection,
        additionStatement(
            QStringLiteral("select uuid, atualizado_web from aditivos"), key, { QStringLiteral("   with lock") }));
}

} // namespace veltrano
