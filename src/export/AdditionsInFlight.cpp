/*
 * Keeps a small text file for each addition in flight and works out from it what state the
 * addition is in, what the operator may answer and whether the record has stood still too long.
 * Writing goes through the identifier check and the field list to AdditionRecordFolder; reading
 * comes back through find or all into read, which turns damage into a record in doubt instead of
 * an error. The operator's answer joins both ways: the record is found, judged, changed and put
 * back. The class holds no records in memory, so callers work on what the folder holds.
 */
#include "export/AdditionsInFlight.h"

#include "export/Addition.h"
#include "text/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace veltrano {

QString documentDigestOf(const QString &documentText)
{
    return QString::fromLatin1(sha256(documentText.toUtf8()).toHex());
}

// These words are the file format as well as the display text, because stateOfText compares
// against them. Changing one makes records already on disk with the old word read as in doubt.
QString inFlightStateText(InFlightAddition::State state)
{
    switch (state) {
    case InFlightAddition::State::Sending:
        return QStringLiteral("enviando");
    case InFlightAddition::State::InDoubt:
        return QStringLiteral("em dúvida");
    case InFlightAddition::State::OnPlatform:
        return QStringLiteral("na plataforma");
    case InFlightAddition::State::NotTaken:
        return QStringLiteral("não recebido");
    }
    return QString();
}

namespace {

const QString section = QStringLiteral("[Aditivo]");
const QString byOperator = QStringLiteral("operador");

std::optional<InFlightAddition::State> stateOfText(const QString &text)
{
    // A new state has to be added here too; otherwise its record can be written but is read back
    // as in doubt.
    for (auto state : { InFlightAddition::State::Sending, InFlightAddition::State::InDoubt,
             InFlightAddition::State::OnPlatform, InFlightAddition::State::NotTaken }) {
        if (text == inFlightStateText(state))
            return state;
    }
    return std::nullopt;
}

InFlightStoreError notAnIdentifier(const QString &text)
{
    return InFlightStoreError(
        QStringLiteral("\"%1\" não é um identificador da plataforma (36 caracteres: 8-4-4-4-12 dígitos hexadecimais)")
            .arg(text));
}

// Field names here and in read must match letter for letter, since read passes over a name it does
// not know. changedAt is left out because it comes from the file's modification time.
QByteArray bytesOf(const InFlightAddition &record)
{
    AdditionRecordFolder::Fields fields {
        { QStringLiteral("Aditivo"), record.key.text() },
        { QStringLiteral("Estado"), inFlightStateText(record.state) },
        { QStringLiteral("Enviado"), record.sentAt.toString(Qt::ISODateWithMs) },
        { QStringLiteral("Cedente"), record.merchantName },
        { QStringLiteral("Titulos"), QString::number(record.titleCount) },
        { QStringLiteral("Motivo"), record.reason },
        { QStringLiteral("UUID"), record.identifier },
        { QStringLiteral("Documento"), record.documentDigest },
        { QStringLiteral("Identidade"), record.identity },
    };
    // The two fields go together: for a row that held null before, Anterior is written empty, and
    // Marca is what tells that from a record whose row was not marked.
    if (record.markedInDatabase) {
        fields.append({ QStringLiteral("Marca"), sendingMark });
        fields.append({ QStringLiteral("Anterior"), record.previousMark });
    }
    if (record.answeredByOperator)
        fields.append({ QStringLiteral("Origem"), byOperator });
    return AdditionRecordFolder::recordBytes(section, fields);
}

// The record with its identifier in the platform's form; throws when it is not one.
InFlightAddition checked(InFlightAddition record)
{
    if (!record.identifier.isEmpty()) {
        const std::optional<QString> identifier = platformIdentifierOf(record.identifier);
        if (!identifier)
            throw notAnIdentifier(record.identifier);
        record.identifier = *identifier;
    }
    return record;
}

} // namespace

AdditionsInFlight::AdditionsInFlight(const QString &programFolder)
    : m_programFolder(programFolder)
    , m_records(QDir(programFolder).filePath(QStringLiteral("EmEnvio")), QStringLiteral("registro de envio"))
{
}

void AdditionsInFlight::put(const InFlightAddition &record) const
{
    // The identifier is checked while the argument is built, before the folder is touched, so a
    // refused one leaves the earlier record in place.
    m_records.replace(record.key, bytesOf(checked(record)));
}

bool AdditionsInFlight::putNew(const InFlightAddition &record) const
{
    return m_records.createNew(record.key, bytesOf(checked(record)));
}

void AdditionsInFlight::remove(const AdditionKey &key) const
{
    m_records.remove(key);
}

InFlightAddition AdditionsInFlight::read(const AdditionRecordFolder::Entry &entry) const
{
    // A record that cannot be read whole still names its addition by the file's name; it is held in doubt
    // rather than trusted or ignored.
    InFlightAddition record;
    record.key = entry.key;
    // Captures the record by reference, so the result keeps what was filled in before the trouble
    // was met. State and reason are overwritten, whatever the file said.
    auto unreadable = [&](const QString &why) {
        record.state = InFlightAddition::State::InDoubt;
        record.reason = QStringLiteral("o registro de envio %1 não pôde ser lido (%2)")
                            .arg(QDir::toNativeSeparators(entry.path), why);
        return record;
    };
    if (!entry.isFile)
        return unreadable(QStringLiteral("é uma pasta, não um arquivo: apague-a ou dê-lhe outro nome"));

    QFile file(entry.path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(file.errorString());
    record.changedAt = QFileInfo(file).lastModified();
    std::optional<AdditionKey> key;
    std::optional<InFlightAddition::State> state;
    // The order of the fields does not matter. Damage in a lesser one is tolerated: a title count
    // that is no number becomes 0, a bad time an invalid one. Addition and state are held aside
    // until both are known to be there.
    for (const auto &[field, value] : AdditionRecordFolder::recordFields(file.readAll())) {
        if (field == QLatin1String("Aditivo"))
            key = AdditionKey::parse(value);
        else if (field == QLatin1String("Estado"))
            state = stateOfText(value);
        else if (field == QLatin1String("Enviado"))
            record.sentAt = QDateTime::fromString(value, Qt::ISODateWithMs);
        else if (field == QLatin1String("Cedente"))
            record.merchantName = value;
        else if (field == QLatin1String("Titulos"))
            record.titleCount = value.toInt();
        else if (field == QLatin1String("Motivo"))
            record.reason = value;
        else if (field == QLatin1String("UUID"))
            record.identifier = value;
        else if (field == QLatin1String("Documento"))
            record.documentDigest = value;
        else if (field == QLatin1String("Identidade"))
            record.identity = value;
        else if (field == QLatin1String("Marca"))
            record.markedInDatabase = value == sendingMark;
        else if (field == QLatin1String("Anterior"))
            record.previousMark = value == QLatin1String("N") ? value : QString();
        else if (field == QLatin1String("Origem"))
            record.answeredByOperator = value == byOperator;
    }
    // The addition is in both the file's name and its text, and the two must agree. A file copied
    // to another addition's name therefore puts that addition in doubt instead of lending it a
    // foreign state.
    if (!key || !state || !(*key == entry.key))
        return unreadable(QStringLiteral("falta o aditivo ou o estado"));
    record.state = *state;
    if (!record.identifier.isEmpty()) {
        // Nothing but the platform's form is ever written back into the database's 46-character column.
        const std::optional<QString> identifier = platformIdentifierOf(record.identifier);
        if (!identifier)
            return unreadable(
                QStringLiteral("o UUID \"%1\" não é um identificador da plataforma").arg(record.identifier));
        // From here on the identifier has one single form, which lets markOnPlatform find a
        // duplicate by plain comparison.
        record.identifier = *identifier;
    }
    return record;
}

std::optional<InFlightAddition> AdditionsInFlight::find(const AdditionKey &key) const
{
    const QString path = m_records.pathOf(key);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) // a link to nothing still holds its addition, and may be answered
        return std::nullopt;
    // A link to nothing is passed on as a file, not a folder; read then fails to open it and gives
    // the addition in doubt with the system's error text.
    return read({ key, path, !info.isDir() });
}

QList<InFlightAddition> AdditionsInFlight::all(QStringList *notes) const
{
    QList<InFlightAddition> records;
    for (const AdditionRecordFolder::Entry &entry : m_records.entries(notes))
        records << read(entry);
    return records;
}

InFlightAddition AdditionsInFlight::answerable(const AdditionKey &key, bool senderGone) const
{
    const std::optional<InFlightAddition> record = find(key);
    if (!record)
        throw InFlightStoreError(
            QStringLiteral("Não há aditivo em dúvida com a chave %1 (borderô/aditivo/cedente/área) em %2")
                .arg(key.text(), QDir::toNativeSeparators(folder())));
    // senderGone matters only for Sending: while the row is held the sender may still learn the
    // outcome itself. OnPlatform is open only when the operator said it, so an answer can be
    // corrected by answering again, but the platform's own cannot be overruled.
    switch (record->state) {
    case InFlightAddition::State::InDoubt:
        return *record;
    case InFlightAddition::State::Sending:
        if (senderGone)
            return *record; // its sender ended without knowing the outcome: a doubt like any other
        throw InFlightStoreError(
            QStringLiteral("O aditivo %1 está sendo enviado agora por um programa que ainda o reserva no banco de "
                           "dados; responda quando o envio terminar (veltrano --status)")
                .arg(key.text()));
    case InFlightAddition::State::OnPlatform:
        if (record->answeredByOperator)
            return *record; // the operator's own answer, not yet written back
        throw InFlightStoreError(
            QStringLiteral("O aditivo %1 já está marcado como recebido pela plataforma (a resposta dela o disse); o "
                           "próximo ciclo o grava como enviado")
                .arg(key.text()));
    case InFlightAddition::State::NotTaken:
        throw InFlightStoreError(
            QStringLiteral("O aditivo %1 não foi recebido pela plataforma (a resposta dela o disse); o próximo ciclo "
                           "o devolve aos pendentes")
                .arg(key.text()));
    }
    return *record;
}

InFlightAddition AdditionsInFlight::markOnPlatform(
    const AdditionKey &key, const QString &identifier, bool senderGone) const
{
    // The identifier is checked before the record is looked up, and one of nothing but spaces
    // counts as none known.
    QString stored;
    if (!identifier.trimmed().isEmpty()) {
        const std::optional<QString> form = platformIdentifierOf(identifier);
        if (!form)
            throw notAnIdentifier(identifier);
        stored = *form;
    }
    InFlightAddition record = answerable(key, senderGone);
    const InFlightAddition before = record;
    if (!stored.isEmpty()) {
        // The addition's own record is skipped so that the operator may give the same identifier
        // twice. Several records may have no identifier, so an empty one is not compared.
        for (const InFlightAddition &other : all()) {
            if (!(other.key == key) && other.identifier == stored)
                throw InFlightStoreError(
                    QStringLiteral("O UUID %1 já é do aditivo %2, marcado como recebido pela plataforma em %3: um "
                                   "UUID é de um aditivo só; confira o identificador na plataforma")
                        .arg(stored, other.key.text(), QDir::toNativeSeparators(folder())));
        }
    }
    record.state = InFlightAddition::State::OnPlatform;
    record.identifier = stored;
    record.answeredByOperator = true;
    put(record);
    return before;
}

std::optional<qint64> staleMinutes(const InFlightAddition &record, bool copyRunning, const QDateTime &now)
{
    if (record.state == InFlightAddition::State::InDoubt || !record.changedAt.isValid())
        return std::nullopt;
    // Division drops the rest, so 119 seconds are 1 minute and 120 seconds are 2. A time of change
    // later than now stays under either limit.
    const qint64 minutes = record.changedAt.secsTo(now) / 60;
    // The 2 minutes are for Sending with no copy running; with one running, a request may still be
    // on its way and the 15 minutes apply, as they do for OnPlatform and NotTaken in either case.
    // A Sending record 5 minutes old is thus stale without a running copy and not with one.
    const qint64 limit
        = record.state == InFlightAddition::State::Sending && !copyRunning ? senderGoneMinutes : staleRecordMinutes;
    if (minutes < limit)
        return std::nullopt;
    return minutes;
}

int staleCount(
    const QList<InFlightAddition> &records, InFlightAddition::State state, bool copyRunning, const QDateTime &now)
{
    // The optional counts here by whether it holds a value, not by the minutes in it. Asking for
    // InDoubt gives 0, as staleMinutes has no value for that state.
    return int(std::count_if(records.begin(), records.end(),
        [&](const InFlightAddition &r) { return r.state == state && staleMinutes(r, copyRunning, now); }));
}

} // namespace veltrano
