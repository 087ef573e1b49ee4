#pragma once

#include "api/HttpMethod.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace veltrano {

// One request to the platform, as the jobs build it: the method, the resource below the platform's address, and
// either form fields (sent as an HTML form, in order; the query of a GET) or a document (sent whole as the body,
// UTF-8, under its type), or neither.
struct PlatformRequest {
    HttpMethod method = HttpMethod::Post;
    QString resource {};
    QList<QPair<QString, QString>> formFields {};
    std::optional<QString> document {};
    // The type the document travels under; every document the platform takes is JSON.
    QString documentType = QStringLiteral("application/json");
    // The platform must never receive it twice: it travels on a connection of its own, and the transport may
    // never send it a second time by itself.
    bool sentAtMostOnce = false;
    // The largest answer taken, headers and body each, for an answer that only grows, such as a list of
    // everything so far; 0: the client's cap for the platform's usual answers, RestClient::maxAnswerBytes.
    qint64 maxAnswerBytes = 0;
};

} // namespace veltrano
