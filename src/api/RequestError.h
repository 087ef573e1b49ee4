#pragma once

#include <QString>

#include <stdexcept>

namespace veltrano {

// A platform request that failed: no answer (resolution, connection, TLS, transfer, time-out), an answer with
// a status of 500 or above, or a request that cannot be put on the wire. what() is the UTF-8 message.
class RequestError : public std::runtime_error {
public:
    explicit RequestError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace veltrano
