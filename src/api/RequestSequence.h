#pragma once

#include "api/EngineHost.h"
#include "api/HttpMethod.h"
#include "api/RegionalSettings.h"
#include "api/RestComponents.h"

#include <QList>
#include <QPair>
#include <QString>

namespace veltrano {

// The steps every platform call takes with the shared request objects. Each call sets client, address,
// resource and method again, since another action may have used the objects in between.

// Removes the request's body parameters, binds it to the shared client, attaches the authenticator, sets the
// client's content type to "application/json", the base address, the resource and the method.
void prepareRequest(RestComponents &rest, const QString &baseUrl, const QString &resource, HttpMethod method);

// Replaces every parameter by the given form fields, in order.
void setFormFields(RestComponents &rest, const QList<QPair<QString, QString>> &fields);

// Replaces every parameter by the one body parameter "body": the document, sent as UTF-8 "application/json".
void setJsonBody(RestComponents &rest, const QString &document);

// Sends the request and gives the answer's content. Throws RequestError as RestClient::execute does.
QString executeRequest(RestComponents &rest);

// Logs in and installs the new token in the authenticator. A login the platform refuses (no token in the answer)
// throws LoginRefused, and so does one it has refused twice already, without a request (LoginRefusals); a
// failed request throws RequestError.
void renewToken(RestComponents &rest, const PlatformLogin &login, const RegionalSettings &regional);

// Logs in only when the authenticator holds no token (an empty one counts as none).
void ensureToken(RestComponents &rest, const PlatformLogin &login, const RegionalSettings &regional);

} // namespace veltrano
