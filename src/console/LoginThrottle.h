#pragma once

#include <QHash>
#include <QString>

#include <mutex>

namespace veltrano {

// Slows down password guessing at the console's login: after a few failed logins from one address, or for one
// operator's name from anywhere, the next try is not taken before a pause that doubles with each further failure
// (1 s, 2 s, 4 s... up to maxPauseSeconds). A successful login clears its address and name. Failures are
// forgotten an hour after the last one. Times are milliseconds of a steady clock, given by the caller. Any thread.
class LoginThrottle {
public:
    static constexpr int freeFailures = 3;
    static constexpr qint64 maxPauseSeconds = 300;
    static constexpr qint64 forgetAfterMs = 3600 * 1000;
    static constexpr qsizetype maxTracked = 10000;

    // Seconds before a login from the address for the name is taken; 0: now.
    qint64 secondsToWait(const QString &address, const QString &name, qint64 nowMs) const;
    void failed(const QString &address, const QString &name, qint64 nowMs);
    void succeeded(const QString &address, const QString &name);

private:
    struct Failures {
        int count = 0;
        qint64 lastMs = 0;
    };
    qint64 waitFor(const QHash<QString, Failures> &table, const QString &key, qint64 nowMs) const;
    void count(QHash<QString, Failures> &table, const QString &key, qint64 nowMs);

    mutable std::mutex m_mutex;
    QHash<QString, Failures> m_byAddress;
    QHash<QString, Failures> m_byName;
};

} // namespace veltrano
