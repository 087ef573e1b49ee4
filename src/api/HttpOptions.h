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
    // Plain http to a host other than loopback carries the login's password in clear: only when the installation
    // says so ("PermitirHttp").
    bool plainHttpPermitted = false;
    // The proxy the installation names ("Proxy", with "NoProxy": the hosts reached without it); empty: none, and
    // the environment's proxy variables are not obeyed either.
    QString proxy;
    QString noProxy;
};

} // namespace veltrano
