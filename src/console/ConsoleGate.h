#pragma once

#include "console/ConsoleAccounts.h"
#include "console/ConsoleCall.h"
#include "console/ConsoleSessions.h"
#include "console/LoginThrottle.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <optional>

namespace veltrano {

// Who comes into the console: the login page and its form (the pause after wrong passwords), the sessions in
// their cookie, the logout, and the checks every other page and form passes first: an account exists, the
// session is alive and its operator's account still there, and a POST is a form of this console carrying the
// session's token.
class ConsoleGate {
public:
    using Handler = std::function<void(ConsoleCall &)>;

    ConsoleGate(const QString &programFolder, bool https, PersistentLog &log);

    // GET of the login page: the page, or to the state page for an operator already logged in.
    void showLogin(const httplib::Request &request, httplib::Response &response);
    // POST of the login form.
    void login(const httplib::Request &request, httplib::Response &response);
    // Ends the call's session.
    void logout(ConsoleCall &call);
    // Handles a page or a form of an operator who is logged in; anyone else gets the login, or a refusal.
    void guarded(const httplib::Request &request, httplib::Response &response, bool isPost, const Handler &handler);

private:
    qint64 now() const { return m_clock.elapsed(); }
    QString cookieAttributes() const;
    void setCookie(ConsoleCall &call, const char *name, const QString &value, bool expire = false) const;
    QString noAccountPage() const;
    QString loginPage(ConsoleCall &call, const QString &problem = QString());
    std::optional<ConsoleSession> sessionOf(const httplib::Request &request);
    std::optional<QString> refusalOfPost(ConsoleCall &call, const QString &expectedToken) const;

    QString m_programFolder;
    bool m_https;
    PersistentLog &m_log;
    ConsoleAccounts m_accounts;
    ConsoleSessions m_sessions;
    LoginThrottle m_throttle;
    QElapsedTimer m_clock;
};

} // namespace veltrano
