#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace veltrano {

// The certificates a TLS connection to the platform trusts (the system's bundle, plus the extra CA file when one
// is set) and the TLS sessions those connections may resume. Parsing the system's bundle costs more than the
// rest of a request, so each trust is built once per program run and extra CA file, and shared by every client
// and every connection of the run, a fresh one included. Sessions are shared only among clients that trust the
// same certificates: resuming a session skips the certificate check made when it was set up.
class TlsTrust {
public:
    // The trust for this extra CA file ("": the system's bundle alone), built on first use. Throws RequestError
    // when the file cannot be read or holds no PEM certificate; such a failure is not kept, the next call tries
    // again. Safe from any thread.
    static std::shared_ptr<TlsTrust> forCaFile(const QString &caFile);

    // A trust of the bundle at systemBundlePath (none when empty) and the PEM certificates in extraPem.
    TlsTrust(const QString &systemBundlePath, const QByteArray &extraPem);
    ~TlsTrust();
    TlsTrust(const TlsTrust &) = delete;
    TlsTrust &operator=(const TlsTrust &) = delete;

    // Makes an OpenSSL SSL_CTX check peers against the shared store (a reference to it, not a copy).
    void lendStoreTo(void *sslContext) const;

    // The curl share handle (CURLSH *) that holds the TLS sessions of every client using this trust.
    void *sessionShare() const;

    // How many certificates the store holds.
    int certificateCount() const;

    // The system's bundle as libcurl was built to read it ("" when it names none).
    static QString systemBundlePath();

private:
    struct Handles;
    std::unique_ptr<Handles> m_handles;
};

} // namespace veltrano
