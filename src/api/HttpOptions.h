#pragma once

#include <QString>

namespace veltrano {

// Transport settings of a client, supplied by the installation.
struct HttpOptions {
    // An unattended agent must not hang on a dead peer: both limits are always in force.
    long connectTimeoutSeconds = 15;
    long requestTimeoutSeconds = 120;
    // Extra CA certificates (PEM) trusted in addition to the system's roots; empty for none.
    QString caFile;
};

} // namespace veltrano
