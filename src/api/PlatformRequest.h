#pragma once

#include "api/HttpMethod.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace veltrano {

// One request to the platform, as the jobs build it: the method, the resource below the platform's address, and
// either form fields (sent as an HTML form, in order) or a JSON document (sent whole as the body, UTF-8
// "application/json"), or neither.
struct PlatformRequest {
    HttpMethod method = HttpMethod::Post;
    QString resource {};
    QList<QPair<QString, QString>> formFields {};
    std::optional<QString> jsonDocument {};
    // The platform must never receive it twice: no connection kept from an earlier request, and no resend by
    // the transport (see RestRequest::setSentAtMostOnce).
    bool sentAtMostOnce = false;
    // The largest answer taken, headers and body each (see RestRequest::setMaxAnswerBytes); 0: the client's
    // cap for the platform's usual answers, RestClient::maxAnswerBytes.
    qint64 maxAnswerBytes = 0;
};

// The answer to a request that completed (any status below 500).
struct PlatformAnswer {
    int statusCode = 0;
    QString content;
};

} // namespace veltrano
