#pragma once

#include <QString>

#include <stdexcept>

namespace veltrano {

// A platform request that failed: no answer (resolution, connection, TLS, transfer, time-out), an answer with
// a status of 500 or above, or a request that cannot be put on the wire. what() is the UTF-8 message.
class RequestError : public std::runtime_error {
public:
    // Whether the platform may hold what the request carried although no answer said so.
    enum class Delivery {
        NotDelivered, // not a byte of the body left this machine (no connection, TLS refused, not sent)
        Unknown, // some or all of it left, then no answer came (time-out, connection lost)
        GatewayLost, // a gateway answered 502 or 504: it lost touch with the platform, which may have acted
        Answered, // the platform answered, with a server error
    };

    explicit RequestError(const QString &message, Delivery delivery = Delivery::NotDelivered)
        : std::runtime_error(message.toStdString())
        , m_delivery(delivery)
    {
    }
    QString message() const { return QString::fromUtf8(what()); }
    Delivery delivery() const { return m_delivery; }
    // The request may have reached the platform and no answer says what became of it: it may have acted on it.
    bool mayHaveArrived() const { return m_delivery == Delivery::Unknown || m_delivery == Delivery::GatewayLost; }

private:
    Delivery m_delivery;
};

} // namespace veltrano
