#pragma once

// What the registration tests read back from the stand-in platform's journal: the requests to one resource and
// their form bodies decoded strictly the way the platform reads them.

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

using Form = QList<QPair<QString, QString>>;

// One name or value of a form body: only A-Z a-z 0-9 - . _ may travel raw, every other byte as "%" and two
// upper-case hexadecimal digits standing for one ISO-8859-1 character.
inline QString decodeFormComponent(const QByteArray &encoded)
{
    const auto isUpperHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    QByteArray latin1;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_';
        if (unreserved) {
            latin1 += c;
        } else if (c == '%' && i + 2 < encoded.size() && isUpperHex(encoded[i + 1]) && isUpperHex(encoded[i + 2])) {
            latin1 += static_cast<char>(encoded.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            throw std::runtime_error("badly encoded form text: " + encoded.toStdString());
        }
    }
    return QString::fromLatin1(latin1);
}

// The fields of a form body in their order. An empty body has no fields.
inline Form decodeForm(const QByteArray &body)
{
    Form fields;
    if (body.isEmpty())
        return fields;
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0)
            throw std::runtime_error("form pair without '=': " + pair.toStdString());
        fields.append({ decodeFormComponent(pair.left(equals)), decodeFormComponent(pair.mid(equals + 1)) });
    }
    return fields;
}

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

// The recorded requests whose path is the platform's resource.
inline QList<testutil::JournalEntry> requestsTo(const testutil::PlatformSim &sim, const QString &resource)
{
    QList<testutil::JournalEntry> found;
    for (const auto &entry : sim.journal()) {
        if (entry.path == QStringLiteral("/api/v1/") + resource)
            found << entry;
    }
    return found;
}

// The forms posted to a resource, one per recorded request.
inline QList<Form> formsSentTo(const testutil::PlatformSim &sim, const QString &resource)
{
    QList<Form> forms;
    for (const auto &entry : requestsTo(sim, resource))
        forms << decodeForm(entry.body);
    return forms;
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
