#pragma once

#include <QString>

namespace veltrano {

// The platform's base address ("BaseUrl"), looked at before anything is sent to it: the login's e-mail and
// password go to whatever it names.
class PlatformAddress {
public:
    // Throws RequestError (nothing sent) naming "BaseUrl" unless the address, read as a request is ("http://" in
    // front when it has no scheme), is an absolute http or https address with a host; and, unless
    // plainHttpPermitted, when it is http to a host other than this machine's loopback.
    static void check(const QString &baseUrl, bool plainHttpPermitted);

    // The address as a person may read it: a password written in it ("https://user:pw@host/") left out.
    static QString forPeople(const QString &address);

    // "localhost" and the loopback addresses of IPv4 and IPv6: traffic that never leaves the machine.
    static bool isLoopbackHost(const QString &host);
};

} // namespace veltrano
