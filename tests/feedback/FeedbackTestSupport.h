#pragma once

// What the feedback tests share: rows for an accepted operation on a sent addition, the requests that reached
// one resource of the stand-in platform, JSON bodies parsed strictly, and the operation rows read back.

#include "backoffice/BackofficeConnection.h"
#include "backoffice/Query.h"
#include "db/DemoDatabase.h"
#include "util/JobFixture.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// Shows a carriage return inside a log entry as \r when an expectation fails.
inline void PrintTo(const QString &text, std::ostream *out)
{
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    *out << '"' << shown.toStdString() << '"';
}

namespace feedbacktest {

using namespace Qt::StringLiterals;

// The requests that reached "/api/v1/<resource>", in order.
inline QList<testutil::JournalEntry> requestsTo(const testutil::PlatformSim &sim, const QString &resource)
{
    QList<testutil::JournalEntry> found;
    for (const auto &entry : sim.journal()) {
        if (entry.path == u"/api/v1/"_s + resource)
            found << entry;
    }
    return found;
}

// Refuses an object that names a member twice (a parser alone would keep the last value).
class DuplicateMemberCheck : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool start_object(std::size_t) override
    {
        m_names.emplace_back();
        return true;
    }
    bool key(string_t &name) override
    {
        if (!m_names.back().insert(name).second)
            throw std::runtime_error("the member \"" + name + "\" appears twice in one object");
        return true;
    }
    bool end_object() override
    {
        m_names.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &error) override
    {
        throw std::runtime_error(error.what());
    }

private:
    std::vector<std::set<std::string>> m_names;
};

// A request body parsed as strict JSON: UTF-8 text of one value, nothing after it, no member named twice.
inline nlohmann::ordered_json parseStrictly(const QByteArray &body)
{
    const std::string text = body.toStdString();
    DuplicateMemberCheck check;
    nlohmann::json::sax_parse(text, &check);
    return nlohmann::ordered_json::parse(text);
}

inline veltrano::DemoMerchant merchantWithDocument(int codigo, const QString &cgc)
{
    veltrano::DemoMerchant merchant;
    merchant.codigo = codigo;
    merchant.cgc = cgc;
    return merchant;
}

inline veltrano::DemoOperation operation(
    int id, const QString &uuid, const QString &status, std::optional<QString> atualizado = std::nullopt)
{
    return veltrano::DemoOperation { id, uuid, status, std::move(atualizado) };
}

// The ATUALIZADO column of an operation ("" while it is pending).
inline QString operationDoneMark(veltrano::BackofficeConnection &connection, int operationId)
{
    veltrano::Query q(connection, { u"select atualizado from operacoes_aditivos where id = :id"_s });
    q.setParamAsInteger(u"id"_s, operationId);
    q.open();
    if (q.recordCount() != 1)
        throw std::runtime_error("no such operation");
    return q.fieldAsText(u"atualizado"_s);
}

// Makes the database refuse marking this operation done, as a real back-office trigger might.
inline void refuseMarkingOperation(veltrano::BackofficeConnection &connection, int operationId)
{
    veltrano::Query(connection, { u"create exception marking_refused 'Operação bloqueada para alteração'"_s })
        .execute();
    veltrano::Query(connection,
        { u"create trigger refuse_marking for operacoes_aditivos before update as"_s, u"begin"_s,
            QStringLiteral("  if (old.id = %1) then exception marking_refused;").arg(operationId), u"end"_s })
        .execute();
}

} // namespace feedbacktest
