#pragma once

#include "api/PlatformLogin.h"
#include "text/Failure.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace veltrano {

struct PlatformAnswer;

// The login was not made: the platform refused the credentials (auth/login answered 401 or 403 without a token),
// the same login waits out the pause after such a refusal, or there is no password that may be sent. Ends the
// job that needed the token: going on would only gather refusals. Its message names the settings
// to check.
class LoginRefused : public Failure {
public:
    using Failure::Failure;
};

// Logins the platform refused, remembered for the program's life. An unattended agent must not knock again and
// again with a login the platform refuses (most platforms lock the account after a few refusals), nor give up
// for good: after each refusal of the credentials the same login waits a pause that grows with the refusals in a
// row (pauseAfter: 1, 2, 5, 10, 20 minutes, then every 30), and an automatic cycle makes at most one login per
// pause. A job the operator started (a button, --run) tries at once: one login per action of the operator, whose
// refusal lengthens the pause all the same. A changed login (address, e-mail or password) is tried at once.
// An answer that is not a refusal of the credentials (no token with another status) is the platform's outage:
// renewToken throws RequestError, and the refusals are left as they were.
class LoginRefusals {
public:
    // The pauses are timed on a monotonic clock, which a clock stepped back or forward does not move; the times
    // written for people (the record file, the messages) are the wall clock's.
    struct Clock {
        std::function<QDateTime()> wall;
        std::function<std::chrono::steady_clock::time_point()> monotonic;
    };

    // What the record file holds, for --status.
    struct Record {
        int refusals = 0; // refusals in a row of the same login
        QDateTime lastRefusal; // UTC
        QDateTime nextLogin; // UTC: no automatic login before it
        QString answer; // "401 Unauthorized"
    };

    LoginRefusals();

    // The clocks of the pauses and of their record (tests set their own).
    void setClock(Clock clock);
    // The file each refusal is written to and that an accepted login removes (empty: none). Setting it writes
    // what is known now: a file left by an earlier program run is replaced or removed.
    void setRecordFile(const QString &path);
    // Why the record file could not be written or removed the last time; empty when it was.
    const QString &recordProblem() const { return m_recordProblem; }
    // While set (an automatic cycle runs), the pause after a refusal holds the login back.
    void setUnattended(bool unattended) { m_unattended = unattended; }

    // Unattended for the scope's life (an automatic cycle), attended again after it however it ends.
    class UnattendedScope {
    public:
        UnattendedScope(LoginRefusals &refusals, bool unattended)
            : m_refusals(refusals)
        {
            m_refusals.setUnattended(unattended);
        }
        UnattendedScope(const UnattendedScope &) = delete;
        UnattendedScope &operator=(const UnattendedScope &) = delete;
        ~UnattendedScope() { m_refusals.setUnattended(false); }

    private:
        LoginRefusals &m_refusals;
    };

    // Throws LoginRefused, before any request, when the login has no password that may be sent (an empty one, or
    // one the settings could not read: PlatformLogin::passwordUnusable) or when it is unattended and this login
    // waits out its pause.
    void checkMayTry(const PlatformLogin &login) const;
    // Whether an answer without a token refuses the credentials (401, 403) rather than telling an outage.
    static bool refusesCredentials(int statusCode) { return statusCode == 401 || statusCode == 403; }
    // The platform refused this login's credentials with that answer: counts it, starts the pause, writes the
    // record file, and throws LoginRefused.
    [[noreturn]] void refused(const PlatformLogin &login, const PlatformAnswer &answer);
    void accepted();

    // The pause after that many refusals in a row (at least 1).
    static std::chrono::minutes pauseAfter(int refusals);

    // The record file in a program folder: "log/login-recusado.txt".
    static QString recordPath(const QString &programFolder);
    // The record in that file; nullopt when there is none. Throws Failure naming a file that cannot be read or
    // is not a record.
    static std::optional<Record> readRecord(const QString &path);
    // "2026-12-16 14:05:00" in local time, as the messages and --status give the time of the next login.
    static QString timeText(const QDateTime &utc);

private:
    static QByteArray fingerprint(const PlatformLogin &login);
    // Writes the record file, or removes it when there are no refusals; "" or why it failed (recordProblem).
    QString writeRecord();
    QString writeRecordFile() const;

    Clock m_clock;
    std::chrono::steady_clock::time_point m_pauseEnds {}; // no automatic login of the refused one before it
    QString m_recordFile;
    QString m_recordProblem;
    bool m_unattended = false;
    QByteArray m_refusedLogin; // a digest, not a second copy of the password
    Record m_record;
};

} // namespace veltrano
