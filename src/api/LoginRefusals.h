#pragma once

#include "api/PlatformLogin.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace veltrano {

class RestResponse;

// The platform refused the login (auth/login answered without a token, as with 401). Ends the job that needed
// the token: going on would only gather refusals. what() is the UTF-8 message, which names the settings to check.
class LoginRefused : public std::runtime_error {
public:
    explicit LoginRefused(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString message() const { return QString::fromUtf8(what()); }
};

// Logins the platform refused, remembered for the program's life. An unattended agent must not knock again and
// again with a login the platform refuses (most platforms lock the account after a few refusals): a refused login
// is tried once more, by the next job that needs a token (the next automatic cycle), and after a second refusal
// not again until the address, the e-mail or the password changes, or the program is started again.
class LoginRefusals {
public:
    // Throws LoginRefused, before any request, when this login has been refused twice.
    void checkMayTry(const PlatformLogin &login) const;
    // The platform refused this login with that answer: throws LoginRefused.
    [[noreturn]] void refused(const PlatformLogin &login, const RestResponse &answer);
    void accepted();

private:
    static QByteArray fingerprint(const PlatformLogin &login);

    QByteArray m_refusedLogin; // a digest, not a second copy of the password
    int m_refusals = 0;
};

} // namespace veltrano
