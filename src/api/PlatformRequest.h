#pragma once

#include "api/HttpMethod.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace veltrano {

// What a failure after which the platform may hold the request (RequestError::mayHaveArrived: no answer once
// some of it left, or a status of 500 or above) leaves behind. Declared with the request, read by the code that
// handles its failure; the transport does not read it.
enum class LostAnswer {
    // A failure, shown: what the request was for stays as it was, for a later cycle (or the operator) to send
    // again. It never counts towards the doubts.
    Failure,
    // A doubt: a second copy would be a second item on the platform (an addition). The item is held, never sent
    // again until a person answers, and counts towards the cycle's doubts (the pause after a doubt, the cap of
    // unanswered ones); the documents after it wait for a later cycle. Such a request is sentAtMostOnce.
    Doubt,
};

// One request to the platform, as the jobs build it: the method, the resource below the platform's address, and
// either form fields (sent as an HTML form, in order; the query of a GET) or a document (sent whole as the body,
// UTF-8, under its type), or neither. Where a request is declared it names its two rules: whether the transport
// may send it again (sentAtMostOnce) and what a loss leaves behind (lostAnswer). Left at their defaults, the
// platform may receive it twice and its loss is a failure.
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
    LostAnswer lostAnswer = LostAnswer::Failure;
    // The largest answer taken, headers and body each, for an answer that only grows, such as a list of
    // everything so far; 0: the client's cap for the platform's usual answers, RestClient::maxAnswerBytes.
    qint64 maxAnswerBytes = 0;
};

} // namespace veltrano
