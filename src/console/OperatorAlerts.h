#pragma once

#include "console/MailSender.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace veltrano {

class PersistentLog;

// The mails that call a person: an addition put in doubt, a duplicate alarm, export suspended at the cap of
// additions in doubt, platform logins refused, the last cycle failed (and again once it has failed for an hour),
// and the recovery after a failure was mailed. At most one mail per kind per hour; each says what happened and
// what to do. A mail that cannot be sent is logged at most once an hour. No "MailServer": no mail. Any thread;
// the mail itself goes out on MailSender's thread.
class OperatorAlerts {
public:
    enum class Kind { AdditionInDoubt, DuplicateAlarm, ExportSuspended, LoginRefused, CycleFailed, Recovered };
    using Clock = std::function<QDateTime()>;
    static constexpr qint64 intervalSeconds = 3600;

    // consoleUrl: where the operator answers ("http://127.0.0.1:8731/"); empty without a console.
    OperatorAlerts(const MailSender::Settings &mail, PersistentLog &log, const QString &programFolder,
        const QString &consoleUrl, Clock clock = {});
    ~OperatorAlerts();

    bool mails() const { return m_sender != nullptr; }

    // Hooks for what the cycle finds.
    void duplicateFound(const QString &what);
    void exportSuspended(const QString &what);

    // After each cycle: reads the folder's records in doubt and of refused logins, and mails what is new.
    void cycleEnded(bool completed, const QString &failure);

    // Tests: waits until the mails queued have gone out or failed.
    void waitForMails();

private:
    // False when the kind had its mail within the hour (or no mail is sent).
    bool notify(Kind kind, const QString &subject, const QString &body);
    QString whatToDo(const QString &text) const;

    PersistentLog &m_log;
    QString m_programFolder;
    QString m_consoleUrl;
    Clock m_clock;
    mutable std::mutex m_mutex;
    QHash<int, QDateTime> m_lastMail;
    QDateTime m_lastFailureLogged;
    QSet<QString> m_inDoubt;
    bool m_loginWasRefused = false;
    QDateTime m_failingSince;
    bool m_failureMailed = false;
    std::unique_ptr<MailSender> m_sender; // last: its thread calls back into the members above
};

} // namespace veltrano
