/*
 * Sorts the platform's answer to a merchant form into three outcomes and writes the matching log
 * entry. Reading is kept apart from logging, so the outcome can be had without a log entry.
 */
#include "parties/MerchantAnswer.h"

#include "api/JsonMemberReader.h"
#include "context/EngineHost.h"

namespace veltrano {

const QString &duplicateMerchantMessage()
{
    // Raw literals: each backslash here is a character of the text compared, so nothing may be
    // unescaped or reformatted.
    static const QString message = QStringLiteral(
        R"({\"email\":\"O campo E-mail j\\u00e1 existe em nossa base de dados e deve ser \\u00fanico.\",)"
        R"(\"tax_document\":\"O campo CNPJ j\\u00e1 existe em nossa base de dados e deve ser \\u00fanico.\"})");
    return message;
}

MerchantAnswer readMerchantAnswer(const QString &content, const RegionalSettings &regional)
{
    if (jsonMemberText(content, QStringLiteral("status"), regional) != QLatin1String("401"))
        return MerchantAnswer::Registered;
    // The comparison is exact; a message differing by one character counts as Refused.
    if (jsonMemberText(content, QStringLiteral("messages"), regional) == duplicateMerchantMessage())
        return MerchantAnswer::AlreadyRegistered;
    return MerchantAnswer::Refused;
}

MerchantAnswer logMerchantAnswer(
    EngineHost &host, const QString &content, const QString &name, const RegionalSettings &regional)
{
    const MerchantAnswer answer = readMerchantAnswer(content, regional);
    switch (answer) {
    case MerchantAnswer::Registered:
        host.addLogEntry(QStringLiteral("Cedente Incluido: ") + name);
        break;
    case MerchantAnswer::AlreadyRegistered:
        host.addLogEntry(merchantErrorEntry(name));
        break;
    // Nothing is logged, but the caller still gets Refused back.
    case MerchantAnswer::Refused:
        break;
    }
    return answer;
}

QString merchantErrorEntry(const QString &name)
{
    return QStringLiteral("Erro no Cedente \r") + name;
}

} // namespace veltrano
