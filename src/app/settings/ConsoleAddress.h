#pragma once

#include "text/Failure.h"

#include <QString>

#include <optional>

namespace veltrano {

struct InstallationSettings;

// Where the operator's console listens, from the installation's "Console" ("host:port", "[::1]:port"), and
// whether it speaks HTTPS ("ConsoleCertFile" and "ConsoleKeyFile" both named). Off loopback the console is only
// served over HTTPS: a password typed into it must not cross the network in the clear.
struct ConsoleAddress {
    // The installation names an address the console cannot be served on; message() says what to change.
    class Error : public Failure {
    public:
        using Failure::Failure;
    };

    QString host;
    int port = 0;
    QString certFile; // empty: plain HTTP (loopback only)
    QString keyFile;

    bool https() const { return !certFile.isEmpty(); }
    // "http://127.0.0.1:8731/", for the log and the operator
    QString url() const;

    static bool isLoopback(const QString &host);
    // Nothing when "Console" is empty (no console). Throws Error for an address that is not host:port, a port
    // out of range, an address off loopback without a certificate and key, one of the two named without the
    // other, or a file named that is not a readable regular file.
    static std::optional<ConsoleAddress> fromInstallation(const InstallationSettings &installation);
};

} // namespace veltrano
