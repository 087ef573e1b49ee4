#include "app/commands/InDoubtCommand.h"

#include "app/log/SecretScrubber.h"
#include "app/settings/AgentSetup.h"
#include "backoffice/BackofficeConnection.h"
#include "backoffice/Statement.h"
#include "export/SentWithoutIdentifier.h"

#include <optional>

namespace veltrano {

namespace {

std::optional<AdditionKey> keyOf(const QString &text, QTextStream &err)
{
    const std::optional<AdditionKey> key = AdditionKey::parse(text);
    if (!key)
        err << "\"" << text << "\" não é uma chave de aditivo: borderô/aditivo/cedente/área, como --status a mostra\n";
    return key;
}

// The other addition of the database that holds the identifier (in any case of its letters), if any.
std::optional<AdditionKey> otherHolderInDatabase(
    const QString &programFolder, const AdditionKey &key, const QString &identifier)
{
    SecretScrubber scrubber;
    QString database;
    try {
        const AgentSetup setup = AgentSetup::load(programFolder);
        scrubber.setInstallationSecrets(setup.installation);
        database = setup.database.connectionString();
        BackofficeConnection connection(setup.database);
        const SelectedRows rows = selectRows(connection,
            Statement { { QStringLiteral("select cod_bordero, aditivo, codigo_cedente, area from aditivos"),
                            QStringLiteral(" where lower(uuid) = :UUID") } }
                .bind(QStringLiteral("UUID"), identifier));
        for (const Row row : rows) {
            const AdditionKey holder { row.fieldAsInteger(QStringLiteral("cod_bordero")),
                row.fieldAsInteger(QStringLiteral("aditivo")), row.fieldAsInteger(QStringLiteral("codigo_cedente")),
                row.fieldAsInteger(QStringLiteral("area")) };
            if (!(holder == key))
                return holder;
        }
        return std::nullopt;
    } catch (const std::exception &e) {
        throw InFlightStoreError(
            QStringLiteral(
                "O UUID %1 não foi gravado: ele só é aceito depois de conferido no banco de dados que "
                "nenhum outro aditivo o tem, e o banco de dados %2 não respondeu (%3). Tente de novo com o "
                "banco acessível (com o banco local aberto pelo programa, responda em \"Aditivos em dúvida\" "
                "na janela), ou responda sem o UUID.")
                .arg(identifier, database.isEmpty() ? QStringLiteral("das configurações") : database,
                    scrubber.scrub(QString::fromUtf8(e.what())))
                .toStdString());
    }
}

} // namespace

InFlightAddition answerAdditionOnPlatform(
    const QString &programFolder, const AdditionKey &key, const QString &identifier)
{
    const AdditionsInFlight inFlight(programFolder);
    if (identifier.trimmed().isEmpty())
        return inFlight.markOnPlatform(key, QString());
    const std::optional<QString> stored = platformIdentifierOf(identifier);
    if (!stored)
        return inFlight.markOnPlatform(key, identifier); // refuses it, as any identifier of the wrong form
    // Whether the addition can be answered at all is told before the database is asked.
    if (const std::optional<InFlightAddition> record = inFlight.find(key);
        !record || !(record->state == InFlightAddition::State::InDoubt || record->answeredByOperator))
        return inFlight.markOnPlatform(key, *stored);
    if (const std::optional<AdditionKey> holder = otherHolderInDatabase(programFolder, key, *stored))
        throw InFlightStoreError(QStringLiteral("O UUID %1 já é do aditivo %2 no banco de dados: um UUID é de um "
                                                "aditivo só; confira na plataforma o identificador do aditivo %3")
                                     .arg(*stored, holder->text(), key.text())
                                     .toStdString());
    return inFlight.markOnPlatform(key, *stored);
}

int InDoubtCommand::release(const QString &programFolder, const QString &key, QTextStream &out, QTextStream &err)
{
    const std::optional<AdditionKey> addition = keyOf(key, err);
    if (!addition)
        return 1;
    InFlightAddition before;
    try {
        before = AdditionsInFlight(programFolder).releaseForSending(*addition);
    } catch (const InFlightStoreError &e) {
        err << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
    if (before.state == InFlightAddition::State::OnPlatform)
        out << "A resposta \"na plataforma\" do aditivo " << addition->text()
            << " foi desfeita antes de ser gravada no banco de dados. ";
    out << "Aditivo " << addition->text() << " liberado: o próximo ciclo o envia à plataforma.\n";
    return 0;
}

int InDoubtCommand::markOnPlatform(
    const QString &programFolder, const QString &key, const QString &identifier, QTextStream &out, QTextStream &err)
{
    const std::optional<AdditionKey> addition = keyOf(key, err);
    if (!addition)
        return 1;
    try {
        answerAdditionOnPlatform(programFolder, *addition, identifier);
    } catch (const InFlightStoreError &e) {
        err << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
    const std::optional<QString> stored = platformIdentifierOf(identifier);
    out << "Aditivo " << addition->text() << " marcado como recebido pela plataforma"
        << (stored ? QStringLiteral(" com o UUID ") + *stored : QStringLiteral(", sem UUID"))
        << ": o próximo ciclo o grava como enviado no banco de dados e não o envia de novo. Até lá, veltrano "
           "--release-addition "
        << addition->text() << " desfaz esta resposta.\n";
    return 0;
}

int InDoubtCommand::acknowledge(const QString &programFolder, const QString &key, QTextStream &out, QTextStream &err)
{
    const std::optional<AdditionKey> addition = keyOf(key, err);
    if (!addition)
        return 1;
    try {
        if (!acknowledgeSentWithoutIdentifier(programFolder, *addition)) {
            err << "O aditivo " << addition->text()
                << " não está entre os marcados como enviados sem UUID por este programa (veja veltrano --status)\n";
            return 1;
        }
    } catch (const InFlightStoreError &e) {
        err << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
    out << "Aditivo " << addition->text() << ", enviado sem UUID: ciência registrada; --status não avisa mais dele.\n";
    return 0;
}

} // namespace veltrano
