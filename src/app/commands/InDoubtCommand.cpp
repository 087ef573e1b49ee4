/*
 * Carries the operator's answers about additions in doubt to the export functions, and turns what
 * comes back into a sentence and an exit status. On the command line the typed key is parsed
 * first, then told() runs the answer and maps it to 0 or 1. Releasing and marking as on the
 * platform go through withDatabase(), which loads the folder's settings and opens a connection for
 * that one answer. Acknowledging opens no connection here. additionsInDoubt() lists instead of
 * answering, so a database failure leaves it with a shorter source rather than a refusal.
 */
#include "app/commands/InDoubtCommand.h"

#include "app/log/SecretScrubber.h"
#include "app/settings/AgentSetup.h"
#include "backoffice/BackofficeConnection.h"
#include "backoffice/DatabaseError.h"
#include "export/AdditionDoubts.h"
#include "export/DuplicateAlarms.h"
#include "export/SentWithoutIdentifier.h"
#include "text/Failure.h"

#include <functional>
#include <optional>

namespace veltrano {

namespace {

// Writes the reason to err itself, so a caller that gets nothing back has just to return 1.
std::optional<AdditionKey> keyOf(const QString &text, QTextStream &err)
{
    const std::optional<AdditionKey> key = AdditionKey::parse(text);
    if (!key)
        err << "\"" << text << "\" não é uma chave de aditivo: borderô/aditivo/cedente/área, como --status a mostra\n";
    return key;
}

// Runs an answer on the database the folder's settings name. The row is where the answer takes effect, so a
// database out of reach refuses it, with a message that says what to do.
QString withDatabase(const QString &programFolder, const AdditionKey &key,
    const std::function<QString(BackofficeConnection &, const AdditionsInFlight &)> &answer)
{
    // Both are declared outside the try because the catch below needs them. While the settings
    // have not loaded, database is still empty and the message says "das configurações" in its
    // place.
    SecretScrubber scrubber;
    QString database;
    try {
        const AgentSetup setup = AgentSetup::load(programFolder);
        // The secrets are registered before the connection is opened, so that a failure to connect
        // is already scrubbed of them.
        scrubber.setInstallationSecrets(setup.installation);
        database = setup.database.connectionString();
        BackofficeConnection connection(setup.database);
        // The connection and the temporary AdditionsInFlight end with this call: an answer must
        // not keep a reference to either.
        return answer(connection, AdditionsInFlight(programFolder));
    } catch (const InFlightStoreError &) {
        // A refusal by the answer itself already has its own reason. Wrapped by the handler below,
        // it would be reported as a database that did not respond.
        throw;
    } catch (const std::exception &e) {
        throw InFlightStoreError(
            QStringLiteral("O aditivo %1 não foi respondido: a resposta vale no banco de dados, e o banco %2 não "
                           "respondeu (%3). Tente de novo com o banco acessível (com o banco local aberto pelo "
                           "programa, responda em \"Aditivos em dúvida\" na janela).")
                .arg(key.text(), database.isEmpty() ? QStringLiteral("das configurações") : database,
                    scrubber.scrub(messageOf(e))));
    }
}

// The answer runs before anything is inserted into out, so a refusal leaves out untouched.
// Exceptions other than InFlightStoreError go on to the caller.
int told(const std::function<QString()> &answer, QTextStream &out, QTextStream &err)
{
    try {
        out << answer() << "\n";
        return 0;
    } catch (const InFlightStoreError &e) {
        err << e.message() << "\n";
        return 1;
    }
}

} // namespace

QString releaseAdditionInDoubt(const QString &programFolder, const AdditionKey &key)
{
    return withDatabase(programFolder, key, [&](BackofficeConnection &connection, const AdditionsInFlight &inFlight) {
        // This is the overload that takes an open connection, not a recursive call: the argument
        // types tell the two apart.
        return releaseAdditionInDoubt(connection, inFlight, key);
    });
}

// problem must point to a string. It is written on failure alone, so the caller should pass it
// empty and test it afterwards.
QList<AdditionInDoubt> additionsInDoubt(const QString &programFolder, QString *problem)
{
    // Made outside the try because the fallback reads it after the database has failed.
    const AdditionsInFlight inFlight(programFolder);
    SecretScrubber scrubber;
    try {
        const AgentSetup setup = AgentSetup::load(programFolder);
        scrubber.setInstallationSecrets(setup.installation);
        BackofficeConnection connection(setup.database);
        return listAdditionsInDoubt(connection, inFlight);
    } catch (const std::exception &e) {
        *problem = QStringLiteral("o banco de dados não respondeu (%1): só os registros desta pasta aparecem, e "
                                  "nenhuma resposta é gravada sem ele")
                       .arg(scrubber.scrub(messageOf(e)));
    }
    // Reached after a failure, also one in the middle of the listing. The result is built from the
    // folder's records afresh, with both flags false as no database reading stands behind them.
    QList<AdditionInDoubt> doubts;
    for (const InFlightAddition &record : inFlight.all())
        doubts << AdditionInDoubt { record.key, record, false, false };
    return doubts;
}

QString answerAdditionOnPlatform(const QString &programFolder, const AdditionKey &key, const QString &identifier)
{
    return withDatabase(programFolder, key, [&](BackofficeConnection &connection, const AdditionsInFlight &inFlight) {
        return answerAdditionOnPlatform(connection, inFlight, key, identifier);
    });
}

int InDoubtCommand::release(const QString &programFolder, const QString &key, QTextStream &out, QTextStream &err)
{
    const std::optional<AdditionKey> addition = keyOf(key, err);
    if (!addition)
        return 1;
    return told([&] { return releaseAdditionInDoubt(programFolder, *addition); }, out, err);
}

int InDoubtCommand::markOnPlatform(
    const QString &programFolder, const QString &key, const QString &identifier, QTextStream &out, QTextStream &err)
{
    const std::optional<AdditionKey> addition = keyOf(key, err);
    if (!addition)
        return 1;
    return told([&] { return answerAdditionOnPlatform(programFolder, *addition, identifier); }, out, err);
}

int InDoubtCommand::acknowledge(const QString &programFolder, const QString &key, QTextStream &out, QTextStream &err)
{
    const std::optional<AdditionKey> addition = keyOf(key, err);
    if (!addition)
        return 1;
    return told(
        [&] {
            // The two marks are independent, so both are tried: an addition under both gets two
            // sentences joined by a space, and one under either gets a single sentence.
            QStringList done;
            if (acknowledgeSentWithoutIdentifier(programFolder, *addition))
                done << QStringLiteral(
                    "Aditivo %1, enviado sem UUID: ciência registrada; --status não avisa mais dele.")
                            .arg(addition->text());
            if (acknowledgeDuplicate(programFolder, *addition))
                done << QStringLiteral("Aditivo %1, recebido duas vezes pela plataforma: ciência registrada; o "
                                       "monitoramento não avisa mais dele.")
                            .arg(addition->text());
            // Neither mark was there to acknowledge: throwing makes told() return 1 instead of
            // printing an empty line with status 0.
            if (done.isEmpty())
                throw InFlightStoreError(
                    QStringLiteral("O aditivo %1 não está entre os marcados como enviados sem UUID nem entre os "
                                   "duplicados na plataforma deste programa (veja veltrano --status)")
                        .arg(addition->text()));
            return done.join(QLatin1Char(' '));
        },
        out, err);
}

} // namespace veltrano
