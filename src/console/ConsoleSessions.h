#pragma once

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace veltrano {

// An operator logged in to the console: the cookie's identifier, who and from where, and the token every form
// of the session carries.
struct ConsoleSession {
    QString id;
    QString operatorName;
    QString address;
    QString formToken;
    qint64 lastUsedMs = 0;
};

// The open sessions, in memory only (a restarted program asks for the password again). A session ends after
// idleMs without a request, or at logout. Times are milliseconds of a steady clock, given by the caller. Any
// thread.
class ConsoleSessions {
public:
    static constexpr qint64 idleMs = 30 * 60 * 1000;
    static constexpr qsizetype maxSessions = 1000;

    ConsoleSession open(const QString &operatorName, const QString &address, qint64 nowMs);
    // The session of the identifier, its idle time begun anew; nothing when there is none or it has ended.
    std::optional<ConsoleSession> use(const QString &id, qint64 nowMs);
    void close(const QString &id);

    // 32 random bytes in hexadecimal.
    static QString randomToken();
    // Compares in a time that does not depend on where they differ.
    static bool sameToken(const QString &a, const QString &b);

private:
    std::mutex m_mutex;
    QHash<QString, ConsoleSession> m_sessions;
};

} // namespace veltrano
