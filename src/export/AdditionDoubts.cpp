#include "export/AdditionDoubts.h"

#include "backoffice/BackofficeConnection.h"
#include "backoffice/DatabaseError.h"
#include "backoffice/RowClaim.h"
#include "backoffice/Statement.h"
#include "export/Addition.h"
#include "export/AdditionIdentity.h"
#include "export/SentWithoutIdentifier.h"

#include <QDir>

#include <map>

namespace veltrano {

namespace {

[[noreturn]] void refuse(const QString &why)
{
    throw InFlightStoreError(why);
}

// The addition's row, locked for the answer: a program sending it now holds it, and so does a person editing it.
struct LockedAddition {
    RowClaim claim;
    bool sent = false; // the database has it as sent (an identifier, or "S")
    bool marked = false;
    QString mark; // what atualizado_web holds
    QString identifier; // what aditivos.uuid holds, lower case
};

LockedAddition lockForAnswer(BackofficeConnection &connection, const AdditionKey &key)
{
    LockedAddition locked { claimAdditionToDecide(connection, key), false, false, QString(), QString() };
    switch (locked.claim.outcome()) {
    case RowClaim::Outcome::Claimed:
        break;
    case RowClaim::Outcome::NoLongerDue:
        refuse(
            QStringLiteral("O aditivo %1 (borderô/aditivo/cedente/área) não está no banco de dados").arg(key.text()));
    case RowClaim::Outcome::HeldElsewhere:
        refuse(QStringLiteral("O aditivo %1 está sendo enviado agora por um programa, ou em uso por outra transação; "
                              "responda quando terminar (veltrano --status)")
                   .arg(key.text()));
    case RowClaim::Outcome::Failed:
        refuse(QStringLiteral("O aditivo %1 não pôde ser lido no banco de dados: %2")
                   .arg(key.text(), locked.claim.failure()));
    }
    const AdditionRowState row = additionRowState(locked.claim.lockedRows().first());
    locked.mark = row.mark;
    locked.identifier = row.identifier;
    locked.sent = row.kind == AdditionRowState::Kind::Sent;
    locked.marked = row.kind == AdditionRowState::Kind::Marked;
    if (locked.sent)
        refuse(QStringLiteral("O aditivo %1 já consta como enviado no banco de dados (UUID %2): não há o que responder")
                   .arg(key.text(), locked.identifier.isEmpty() ? QStringLiteral("nenhum") : locked.identifier));
    return locked;
}

// The other addition of the database that holds the identifier (in any case of its letters), if any.
std::optional<AdditionKey> otherHolder(
    BackofficeConnection &connection, const AdditionKey &key, const QString &identifier)
{
    const SelectedRows rows = selectRows(connection,
        Statement { { QStringLiteral("select cod_bordero, aditivo, codigo_cedente, area from aditivos"),
                        QStringLiteral(" where lower(uuid) = :UUID") } }
            .bind(QStringLiteral("UUID"), identifier));
    for (const Row row : rows) {
        const AdditionKey holder = additionKeyOfRow(row);
        if (!(holder == key))
            return holder;
    }
    return std::nullopt;
}

void commit(RowClaim &claim)
{
    claim.transaction().commit();
    claim.release();
}

} // namespace

QList<AdditionInDoubt> listAdditionsInDoubt(BackofficeConnection &connection, const AdditionsInFlight &inFlight)
{
    std::map<AdditionKey, AdditionInDoubt> found;
    for (const AdditionKey &key : selectMarkedAdditions(connection)) {
        AdditionInDoubt &doubt = found[key];
        doubt.key = key;
        doubt.markedInDatabase = true;
        RowClaim probe = claimMarkedAddition(connection, key, BackofficeConnection::LockWait::None);
        doubt.beingSent = probe.outcome() == RowClaim::Outcome::HeldElsewhere;
    }
    for (const InFlightAddition &record : inFlight.all()) {
        AdditionInDoubt &doubt = found[record.key];
        doubt.key = record.key;
        doubt.record = record;
    }
    QList<AdditionInDoubt> doubts;
    for (auto &[key, doubt] : found)
        doubts << doubt;
    return doubts;
}

QString releaseAdditionInDoubt(
    BackofficeConnection &connection, const AdditionsInFlight &inFlight, const AdditionKey &key)
{
    LockedAddition locked = lockForAnswer(connection, key);
    const std::optional<InFlightAddition> record = inFlight.find(key);
    if (!locked.marked && !record)
        refuse(QStringLiteral("O aditivo %1 não está em dúvida: não está marcado em envio no banco de dados nem tem "
                              "registro de envio em %2")
                   .arg(key.text(), QDir::toNativeSeparators(inFlight.folder())));
    // Nobody holds the row, so nobody is sending it: a record "enviando" is a doubt like any other.
    const InFlightAddition before = record ? inFlight.answerable(key, true) : InFlightAddition {};
    if (locked.marked) {
        const QString previous = record && record->markedInDatabase ? record->previousMark : QStringLiteral("N");
        executeStatement(locked.claim.transaction(), putBackStatement(key, previous));
        commit(locked.claim);
    }
    if (record)
        inFlight.remove(key);
    QString told;
    if (record && before.state == InFlightAddition::State::OnPlatform)
        told
            = QStringLiteral("A resposta \"na plataforma\" do aditivo %1 foi desfeita antes de ser gravada no banco de "
                             "dados. ")
                  .arg(key.text());
    return told
        + QStringLiteral("Aditivo %1 liberado: voltou aos pendentes no banco de dados, e o próximo ciclo o envia à "
                         "plataforma.")
              .arg(key.text());
}

QString answerAdditionOnPlatform(BackofficeConnection &connection, const AdditionsInFlight &inFlight,
    const AdditionKey &key, const QString &identifier)
{
    QString stored;
    if (!identifier.trimmed().isEmpty()) {
        const std::optional<QString> form = platformIdentifierOf(identifier);
        if (!form)
            refuse(QStringLiteral("\"%1\" não é um identificador da plataforma (36 caracteres: 8-4-4-4-12 dígitos "
                                  "hexadecimais)")
                       .arg(identifier));
        stored = *form;
    }
    const std::optional<InFlightAddition> record = inFlight.find(key);
    if (stored.isEmpty() && record)
        stored = record->identifier; // the platform gave it, and it is never thrown away
    if (!stored.isEmpty()) {
        if (const std::optional<AdditionKey> holder = otherHolder(connection, key, stored))
            refuse(QStringLiteral("O UUID %1 já é do aditivo %2 no banco de dados: um UUID é de um aditivo só; confira "
                                  "na plataforma o identificador do aditivo %3")
                       .arg(stored, holder->text(), key.text()));
    }
    LockedAddition locked = lockForAnswer(connection, key);
    const QString withIdentifier
        = stored.isEmpty() ? QStringLiteral(", sem UUID") : QStringLiteral(" com o UUID ") + stored;
    if (record) {
        inFlight.markOnPlatform(key, stored, true);
        // The operator vouches for the addition as it stands now: that is what the next cycle checks it against.
        InFlightAddition answered = *inFlight.find(key);
        answered.identity = currentAdditionIdentity(connection, key);
        if (!locked.marked) {
            // A row an older version left unmarked: marked now, so that nobody sends it before it is written.
            markAdditionSending(locked.claim.transaction(), key);
            commit(locked.claim);
            answered.markedInDatabase = true;
            answered.previousMark = locked.mark;
        }
        inFlight.put(answered);
        return QStringLiteral(
            "Aditivo %1 marcado como recebido pela plataforma%2: o próximo ciclo o grava como enviado "
            "no banco de dados e não o envia de novo. Até lá, veltrano --release-addition %1 desfaz "
            "esta resposta.")
            .arg(key.text(), withIdentifier);
    }
    if (!locked.marked)
        refuse(QStringLiteral("O aditivo %1 não está em dúvida: não está marcado em envio no banco de dados nem tem "
                              "registro de envio em %2")
                   .arg(key.text(), QDir::toNativeSeparators(inFlight.folder())));
    executeStatement(locked.claim.transaction(), additionWriteBack(key, stored));
    commit(locked.claim);
    if (stored.isEmpty())
        recordSentWithoutIdentifier(inFlight.programFolder(), key,
            QStringLiteral("resposta do operador: a plataforma tem o aditivo"), QDateTime::currentDateTime());
    return QStringLiteral("Aditivo %1 gravado como enviado no banco de dados%2: não é enviado de novo.")
        .arg(key.text(), withIdentifier);
}

} // namespace veltrano
