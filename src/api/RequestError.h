#pragma once

#include "api/PlatformAnswer.h"
#include "text/Failure.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace veltrano {

// A platform request that failed: no answer (resolution, connection, TLS, transfer, time-out), an answer with
// a status of 500 or above, or a request that cannot be put on the wire.
class RequestError : public Failure {
public:
    // Whether the platform may hold what the request carried although no answer said so.
    enum class Delivery {
        NotDelivered, // not a byte of the body left this machine (no connection, TLS refused, not sent)
        Unknown, // some or all of it left, then no answer came (time-out, connection lost)
        // An answer of 500 or above: the platform's own failure, or that of a gateway in front of it (a proxy's
        // 502, 503 or 504, a CDN's 520 to 527) that may have passed the request on before it failed. Nothing in
        // the answer tells the two apart, so the platform may have acted on it.
        ServerError,
        Answered, // an answer below 500 that settles the request without carrying it out (a redirect elsewhere)
    };

    explicit RequestError(const QString &message, Delivery delivery = Delivery::NotDelivered,
        std::optional<PlatformAnswer> serverAnswer = std::nullopt)
        : Failure(message)
        , m_delivery(delivery)
        , m_serverAnswer(std::move(serverAnswer))
    {
    }
    Delivery delivery() const { return m_delivery; }
    // The request may have reached the platform and no answer says what became of it: it may have acted on it.
    bool mayHaveArrived() const { return m_delivery == Delivery::Unknown || m_delivery == Delivery::ServerError; }
    // The answer of 500 or above, as it came (status, headers, body), for saying what the peer said.
    const std::optional<PlatformAnswer> &serverAnswer() const { return m_serverAnswer; }

private:
    Delivery m_delivery;
    std::optional<PlatformAnswer> m_serverAnswer;
};

} // namespace veltrano
