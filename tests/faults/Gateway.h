#pragma once

#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

namespace faults {

// A real HTTP gateway from Debian's packages in front of the stand-in platform, as the firm's platform may sit
// behind one: nginx (package nginx-light) or Varnish (package varnish), run as the test's own instance on
// 127.0.0.1, with its configuration, logs and state in a temporary folder and a port of its own; the system's
// services are never touched. It passes every request to 127.0.0.1:upstreamPort and gives up on an upstream
// that has not answered after upstreamTimeoutSeconds: nginx then answers 504, Varnish 503 "Backend fetch
// failed"; an upstream that closes or dies without an answer gets 502 from nginx, 503 from Varnish.
class Gateway {
public:
    enum class Kind {
        Nginx, // a new upstream connection for each request
        NginxKeepAlive, // upstream connections kept alive between requests
        Varnish,
    };

    // Starts the gateway and waits until it takes connections. Throws std::runtime_error naming the Debian
    // package when its program is missing, and with its own log when it does not start.
    Gateway(Kind kind, int upstreamPort, int upstreamTimeoutSeconds = 2);
    ~Gateway();
    Gateway(const Gateway &) = delete;
    Gateway &operator=(const Gateway &) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:PORT/api/v1/": the platform's address as the agent is given it.
    QString baseUrl() const;
    // What the gateway wrote to its logs so far, for failure messages.
    QString log() const;

    static QString programOf(Kind kind);
    static QString packageOf(Kind kind);

private:
    // True once it takes connections on the port; false when it ended first.
    bool start(int port);
    void stop();

    Kind m_kind;
    int m_upstreamPort;
    int m_upstreamTimeoutSeconds;
    QTemporaryDir m_folder;
    int m_port = 0;
    pid_t m_pid = -1;
};

} // namespace faults
