/*
 * Reads rows of aditivos into keys, values and states, and builds the statements that move a row
 * from pending to marked and then to written back or put back. The statements on a single
 * addition's row go through additionStatement, which supplies the key condition; the join with the
 * merchant spells out its own. Claims lock a row with a select, and the updates made under a claim
 * run in that claim's transaction. The tests on uuid and atualizado_web inside the statements must
 * agree with additionRowState, because together they decide which changes a row still allows.
 */
#include "export/Addition.h"

#include "api/JsonMemberReader.h"
#include "backoffice/BackofficeConnection.h"
#include "backoffice/DatabaseError.h"
#include "backoffice/SelectedRows.h"

#include <QRegularExpression>

#include <tuple>

namespace veltrano {

QString AdditionKey::text() const
{
    return QStringLiteral("%1/%2/%3/%4").arg(bordero).arg(addition).arg(merchant).arg(area);
}

std::optional<AdditionKey> AdditionKey::parse(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('/'));
    // Empty parts are kept by the split, so "1024/2/17" stops here with three parts, while
    // "1024/2/17/" has four and fails below on the empty number.
    if (parts.size() != 4)
        return std::nullopt;
    qint64 numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // Blanks around each number are accepted, so "1024 / 2 / 17 / 1" gives the same key as
        // "1024/2/17/1". Letters, an empty part or a number too large for 64 bits clear ok and
        // refuse the whole text.
        numbers[i] = parts[i].trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    return AdditionKey { numbers[0], numbers[1], numbers[2], numbers[3] };
}

bool AdditionKey::operator<(const AdditionKey &other) const
{
    // Compares as numbers, field by field: 1024/2/17/1 comes before 1024/10/3/1, which sorting by
    // text would reverse. markedAdditionsStatement orders its rows by the same columns in the same
    // sequence.
    return std::tie(bordero, addition, merchant, area)
        < std::tie(other.bordero, other.addition, other.merchant, other.area);
}

QString additionName(const AdditionKey &key)
{
    return QStringLiteral("Aditivo Nº: %1 (borderô %2)").arg(key.addition).arg(key.bordero);
}

AdditionKey additionKeyOfRow(const Row &addition)
{
    // The row must carry all four key columns, so a select whose rows come here has to list them,
    // as markedAdditionsStatement and proveSendingMark do.
    return { addition.fieldAsInteger(QStringLiteral("COD_BORDERO")), addition.fieldAsInteger(QStringLiteral("ADITIVO")),
        addition.fieldAsInteger(QStringLiteral("CODIGO_CEDENTE")), addition.fieldAsInteger(QStringLiteral("area")) };
}

AdditionValues additionValuesOfRow(const Row &row)
{
    AdditionValues v;
    v.total = row.fieldAsDouble(QStringLiteral("VALOR_REAL"));
    // The reference is the addition's number alone, as text; the borderô is not part of it.
    v.reference = row.fieldAsText(QStringLiteral("ADITIVO"));
    v.discount = row.fieldAsDouble(QStringLiteral("VALOR_DESCONTO"));
    v.paid = row.fieldAsDouble(QStringLiteral("LIQUIDO"));
    v.iof = row.fieldAsDouble(QStringLiteral("VALOR_IOF"));
    v.additionalIof = row.fieldAsDouble(QStringLiteral("VALOR_CPMF"));
    v.advalorem = row.fieldAsDouble(QStringLiteral("ADVALOREM"));
    v.operationsExpenses = row.fieldAsDouble(QStringLiteral("DESPESA"));
    v.minimumTerm = row.fieldAsDouble(QStringLiteral("prazo_medio"));
    v.iss = row.fieldAsDouble(QStringLiteral("VALOR_ISS"));
    v.publishedAt = row.fieldAsDateTime(QStringLiteral("DATA")).date();
    return v;
}

bool isPlatformIdentifier(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return form.match(text).hasMatch();
}

std::optional<QString> platformIdentifierOf(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!isPlatformIdentifier(trimmed))
        return std::nullopt;
    return trimmed.toLower();
}

AdditionAnswer readAdditionAnswer(const QString &answer)
{
    // The search minds case, so an answer with only "uuid" counts as not taken.
    const qsizetype at = answer.indexOf(QLatin1String("UUID"));
    if (at < 0)
        return {};
    // The platform took the addition. Its identifier stands in a fixed place after the name; an answer written
    // another way ("UUID":"..." without the blank) still names it as a member.
    const QString inPlace = answer.mid(at + 8, 36);
    // In "UUID": "..." the name's 4 letters, its closing quote, the colon, the blank and the
    // opening quote make the 8 skipped characters. Without the blank the 36 characters start one
    // too late and end on the closing quote, so the form does not match and the JSON reading below
    // decides.
    if (isPlatformIdentifier(inPlace))
        return { true, inPlace };
    const QString member = jsonMemberText(answer, QStringLiteral("UUID"), RegionalSettings::brazilian());
    if (isPlatformIdentifier(member))
        return { true, member };
    // Taken stays true so that the addition is not treated as refused. Written back with this
    // empty identifier, the row gets 'S' and a null uuid, which additionRowState still reads as
    // Sent.
    return { true, QString() };
}

Statement additionStatement(const QString &head, const AdditionKey &key, const QStringList &tail)
{
    // The head must end before the where clause, and each tail line must continue it. Only the
    // four key placeholders are bound here; a caller that puts others in head or tail, such as
    // :marca, binds them on the result.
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

Statement additionWithMerchantStatement(const AdditionKey &key)
{
    // The two tables are joined by an inner join, so an addition whose merchant has no row in
    // cedentes gives no row at all.
    return Statement {
        { QStringLiteral("select *"), QStringLiteral("   from aditivos a ,cedentes c"),
            QStringLiteral(" where a.codigo_cedente = c.codigo"), QStringLiteral("   and a.cod_bordero = :cod_bordero"),
            QStringLiteral("   and a.aditivo = :aditivo"), QStringLiteral("   and a.codigo_cedente = :codigo_cedente"),
            QStringLiteral("   and a.area = :area") }
    }.bind(QStringLiteral("cod_bordero"), key.bordero)
        .bind(QStringLiteral("aditivo"), key.addition)
        .bind(QStringLiteral("codigo_cedente"), key.merchant)
        .bind(QStringLiteral("area"), key.area);
}

Statement markSendingStatement(const AdditionKey &key)
{
    // The pending condition is tested again in the update itself, so a row that has since been
    // marked or sent is left alone. Null needs its own test, since comparing null with 'N' is
    // never true in SQL.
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
    // Requiring the mark and a null uuid keeps this from turning a row already written back into a
    // pending one, which would let it be sent again.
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
    // These rows are read without a lock, so the list can include additions whose document is
    // being sent right now; claimMarkedAddition tells whether one is free.
    QList<AdditionKey> keys;
    for (const Row row : selectRows(connection, markedAdditionsStatement()))
        keys << additionKeyOfRow(row);
    return keys;
}

QString proveSendingMark(BackofficeConnection &connection)
{
    const QStringList keyColumns { QStringLiteral("cod_bordero"), QStringLiteral("aditivo"),
        QStringLiteral("codigo_cedente"), QStringLiteral("area") };
    SelectedRows rows = selectRows(connection,
        Statement { { QStringLiteral("select first 1 cod_bordero, aditivo, codigo_cedente, area from aditivos"),
                        QStringLiteral(" where uuid is null and (atualizado_web is null or atualizado_web = 'N')") },
            keyColumns });
    // With no pending row, any row serves: what is being tested is whether the column takes the
    // value, not the state of the addition.
    if (rows.isEmpty())
        rows = selectRows(connection,
            Statement { { QStringLiteral("select first 1 cod_bordero, aditivo, codigo_cedente, area from aditivos") },
                keyColumns });
    if (rows.isEmpty())
        return QStringLiteral("a tabela aditivos está vazia: a marca \"E\" de aditivos.atualizado_web será provada no "
                              "primeiro envio");
    const AdditionKey key = additionKeyOfRow(rows.first());
    try {
        const std::unique_ptr<HeldTransaction> proof = connection.beginHeldTransaction();
        // The empty tail leaves out any condition on state, so the update reaches the fallback row
        // too, whatever its mark.
        executeStatement(*proof,
            additionStatement(QStringLiteral("update aditivos set atualizado_web = :marca"), key, {})
                .bind(QStringLiteral("marca"), sendingMark));
        // Not committed: the transaction's end undoes the change.
    } catch (const DatabaseError &e) {
        // A lock conflict says nothing about whether the column takes the mark, so it is returned
        // as a result and does not stop the caller; other database errors are thrown on with the
        // column named.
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
    // Null and blank text both come out empty, and trimming lets a value padded with blanks still
    // compare equal to "N", "S" or the mark.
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
    // The identifier is tested first and outranks the mark: a row with a uuid is Sent even if it
    // still holds "E". The test is for null, not for empty text, to match the "uuid is null" of
    // the statements.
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
    // No condition on state, so the row is locked and returned as it stands, with the two columns
    // additionRowState needs.
    return RowClaim::take(connection,
        additionStatement(
            QStringLiteral("select uuid, atualizado_web from aditivos"), key, { QStringLiteral("   with lock") }));
}

namespace {

const QString writeBackHead = QStringLiteral("update aditivos set atualizado_web = 'S', UUID = :UUID");

} // namespace

Statement additionClaimStatement(const AdditionKey &key)
{
    // atualizado_web is selected so that the value from before the mark is known and can later be
    // given to putBackStatement.
    return additionStatement(QStringLiteral("select cod_bordero, atualizado_web from aditivos"), key,
        { QStringLiteral("   and uuid is null and (atualizado_web is null or atualizado_web = 'N')"),
            QStringLiteral("   with lock") });
}

RowClaim claimAdditionRow(BackofficeConnection &connection, const AdditionKey &key)
{
    return RowClaim::take(connection, additionClaimStatement(key));
}

Statement additionWriteBack(const AdditionKey &key, const QString &identifier)
{
    // The last line stays empty, as the statement has always been written.
    return additionStatement(writeBackHead, key, { QString() }).bind(QStringLiteral("UUID"), textOrNull(identifier));
}

Statement additionWriteBackIfUnidentified(const AdditionKey &key, const QString &identifier)
{
    // The extra condition makes a repeated write-back harmless: if an identifier is already
    // stored, no row matches and it is kept.
    return additionStatement(writeBackHead, key, { QStringLiteral("   and uuid is null") })
        .bind(QStringLiteral("UUID"), textOrNull(identifier));
}

void writeAdditionBack(HeldTransaction &claim, const AdditionKey &key, const QString &identifier)
{
    // This update does not check the row's state and relies on the lock held by the claim. The
    // commit ends the transaction and so releases that lock; if the update throws, the commit is
    // not reached.
    executeStatement(claim, additionWriteBack(key, identifier));
    claim.commit();
}

} // namespace veltrano
