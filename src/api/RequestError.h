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
        NotDelivered,  // the request never reached the platform whole (no connection, TLS refused, not sent)
        Unknown,       // the whole request was sent, then no answer came (time-out, connection lost)
        Answered,      // the platform answered, with a server error
    };

    explicit RequestError(const QString &message, Delivery delivery = Delivery::NotDelivered)
        : std::runtime_error(message.toStdString())
        , m_delivery(delivery)
    {
    }
    QString message() const { return QString::fromUtf8(what()); }
    Delivery delivery() const { return m_delivery; }
    // The request was sent whole and no answer came: the platform may have acted on it.
    bool mayHaveArrived() const { return m_delivery == Delivery::Unknown; }

private:
    Delivery m_delivery;
};

} // namespace veltrano
