#pragma once

#include "text/RegionalSettings.h"

#include <QString>

namespace veltrano {

class EngineHost;

// What the platform's answer to a "merchant" form means. Only "status" and "messages" are looked at.
enum class MerchantAnswer {
    Registered, // "status" is anything but "401", absent included
    AlreadyRegistered, // "status" "401" and "messages" exactly the duplicate-merchant text
    Refused, // "status" "401" with any other "messages": not reported
};

// The text with which the platform refuses a merchant whose e-mail and CNPJ it already holds, as "messages"
// reads once the answer's own JSON escapes are resolved: itself JSON, with backslashes of its own.
const QString &duplicateMerchantMessage();

MerchantAnswer readMerchantAnswer(const QString &content, const RegionalSettings &regional);

// Adds the service-log entry of an answer about the merchant named `name` (the column NOME as read):
// "Cedente Incluido: " + name when registered, "Erro no Cedente " CR name when already registered, nothing
// when otherwise refused. Returns what the answer meant.
MerchantAnswer logMerchantAnswer(
    EngineHost &host, const QString &content, const QString &name, const RegionalSettings &regional);

// "Erro no Cedente " CR name: the head of the entries about a merchant that did not get through.
QString merchantErrorEntry(const QString &name);

} // namespace veltrano
