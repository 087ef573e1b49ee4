/*
 * Carries out the operator's two answers along the same path. keyOf() parses the key or explains
 * on err why it cannot, then a short-lived AdditionsInFlight on the program folder makes the
 * change. The confirmation is written only after that call has returned, so out stays empty on a
 * failure handled here.
 */
#include "app/InDoubtCommand.h"

#include "export/AdditionsInFlight.h"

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

} // namespace

int InDoubtCommand::release(const QString &programFolder, const QString &key, QTextStream &out, QTextStream &err)
{
    const std::optional<AdditionKey> addition = keyOf(key, err);
    if (!addition)
        return 1;
    try {
        AdditionsInFlight(programFolder).releaseForSending(*addition);
    } catch (const InFlightStoreError &e) {
        err << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
    out << "Aditivo " << addition->text() << " liberado: o próximo ciclo o envia à plataforma.\n";
    return 0;
}

int InDoubtCommand::markOnPlatform(const QString &programFolder, const QString &key, const QString &identifier,
    QTextStream &out, QTextStream &err)
{
    const std::optional<AdditionKey> addition = keyOf(key, err);
    if (!addition)
        return 1;
    try {
        // The identifier goes to the store as given, even when empty, which the confirmation below
        // words as having no UUID. Trimming there affects only the text shown.
        AdditionsInFlight(programFolder).markOnPlatform(*addition, identifier);
    } catch (const InFlightStoreError &e) {
        err << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
    out << "Aditivo " << addition->text() << " marcado como recebido pela plataforma"
        << (identifier.isEmpty() ? QStringLiteral(", sem UUID") : QStringLiteral(" com o UUID ") + identifier.trimmed())
        << ": o próximo ciclo o grava como enviado no banco de dados e não o envia de novo.\n";
    return 0;
}

} // namespace veltrano
