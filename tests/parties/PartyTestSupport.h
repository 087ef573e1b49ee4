#pragma once

// What the registration tests read back from the stand-in platform's journal: the requests to one resource and
// their form bodies decoded strictly the way the platform reads them.

#include "backoffice/BackofficeConnection.h"
#include "backoffice/Statement.h"
#include "util/FormDecoding.h"
#include "util/PlatformSim.h"
#include "util/RecordingHost.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <ostream>
#include <stdexcept>

// Shows a carriage return inside a log entry as \r when an expectation fails.
inline void PrintTo(const QString &text, std::ostream *out)
{
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    *out << '"' << shown.toStdString() << '"';
}

namespace partytest {

using Form = testutil::FormFields;

using testutil::decodeForm;
using testutil::decodeFormComponent;

inline QStringList names(const Form &form)
{
    QStringList result;
    for (const auto &field : form)
        result << field.first;
    return result;
}

// The value of the field, or a null QString when the form lacks it.
inline QString value(const Form &form, const QString &name)
{
    for (const auto &field : form) {
        if (field.first == name)
            return field.second;
    }
    return QString();
}

using testutil::requestsTo;

// The forms posted to a resource, one per recorded request.
inline QList<Form> formsSentTo(const testutil::PlatformSim &sim, const QString &resource)
{
    QList<Form> forms;
    for (const auto &entry : requestsTo(sim, resource))
        forms << decodeForm(entry.body);
    return forms;
}

// Declares the columns of a table CHAR(n) of the table's own character set, as some firms' back offices do: the
// engine then pads every value with blanks up to n characters. Before any row is written.
inline void declareChar(
    veltrano::BackofficeConnection &connection, const QString &table, const QList<QPair<QString, int>> &columns)
{
    for (const auto &[column, n] : columns)
        veltrano::executeStatement(connection,
            veltrano::Statement({ QStringLiteral("alter table %1 alter %2 type char(%3)").arg(table, column).arg(n) }));
}

// A fault script of the given rules.
inline QByteArray faultScript(const QJsonArray &rules)
{
    return QJsonDocument(QJsonObject { { QStringLiteral("rules"), rules } }).toJson(QJsonDocument::Compact);
}

// A rule that answers the nth request to a resource with the given body.
inline QJsonObject answerRule(const QString &resource, int nth, const QString &body, int status = 200)
{
    return QJsonObject { { QStringLiteral("resource"), resource }, { QStringLiteral("nth"), nth },
        { QStringLiteral("body"), body }, { QStringLiteral("status"), status } };
}

// The text with which the platform refuses a merchant whose e-mail and CNPJ it already holds, as the
// "messages" member reads: JSON text in a string, with a backslash before each inner quotation mark and two
// before each "u00e1" and "u00fa".
inline QString duplicateMerchantText()
{
    const QString taken = QStringLiteral(" j\\\\u00e1 existe em nossa base de dados e deve ser \\\\u00fanico.");
    return QStringLiteral("{\\\"email\\\":\\\"O campo E-mail") + taken + QStringLiteral("\\\",\\\"tax_document\\\":")
        + QStringLiteral("\\\"O campo CNPJ") + taken + QStringLiteral("\\\"}");
}

// The same refusal for an e-mail that the platform holds with a CNPJ that it does not.
inline QString emailTakenText()
{
    return QStringLiteral("{\\\"email\\\":\\\"O campo E-mail j\\\\u00e1 existe em nossa base de dados e deve ser "
                          "\\\\u00fanico.\\\"}");
}

// A platform answer as JSON text.
inline QString answerText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The answers the stand-in gave to the requests to a resource, in order (empty for a request it did not answer).
inline QStringList recordedAnswers(const testutil::PlatformSim &sim, const QString &resource)
{
    QStringList answers;
    for (const auto &entry : requestsTo(sim, resource))
        answers << entry.answer;
    return answers;
}

// A host that asks the job to stop as soon as the job logs its first entry.
class StopAfterFirstEntryHost : public testutil::RecordingHost {
public:
    void addLogEntry(const QString &entry) override
    {
        RecordingHost::addLogEntry(entry);
        stop = true;
    }
};

} // namespace partytest
