/*
 * Keeps a request's parameters with each name held once, whether field or body, because both
 * helpers go through addParameter; sending hands the request itself and its response object to the
 * client.
 */
#include "api/RestRequest.h"

#include "api/RequestError.h"
#include "api/RestClient.h"

namespace veltrano {

void RestRequest::addParameter(const RestParameter &parameter)
{
    // The kind is not compared, so adding field "a" also drops a body named "a".
    m_parameters.removeIf([&](const RestParameter &p) { return p.name == parameter.name; });
    m_parameters.append(parameter);
}

void RestRequest::addField(const QString &name, const QString &value)
{
    addParameter({ name, value, ParameterKind::Field, {} });
}

void RestRequest::addBody(const QString &name, const QString &value, const QString &contentType)
{
    addParameter({ name, value, ParameterKind::Body, contentType });
}

void RestRequest::clearBody()
{
    m_parameters.removeIf([](const RestParameter &p) { return p.kind == ParameterKind::Body; });
}

void RestRequest::execute()
{
    // Both pointers start null, and the response is dereferenced below to pass it by reference.
    if (!m_client || !m_response)
        throw RequestError(QStringLiteral("A request was sent without a client or a response to hold its answer."));
    m_client->execute(*this, *m_response);
}

} // namespace veltrano
