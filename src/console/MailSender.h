#pragma once

#include "app/settings/MailSettings.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace veltrano {

// The mails' way out: SMTP through libcurl, on a thread of its own, so that no job waits for a mail server.
// "smtps://" is TLS from the start; "smtp://" requires STARTTLS, except to a server on loopback (a local relay),
// where it is used when offered. Each mail is tried once: one that cannot be sent is given to the failure
// function (on the mail thread) and dropped, never tried again in a loop.
class MailSender {
public:
    using Settings = MailSettings;
    using FailureFunction = std::function<void(const QString &subject, const QString &reason)>;

    static constexpr qsizetype maxQueued = 20;

    MailSender(Settings settings, FailureFunction failed);
    ~MailSender(); // sends what is queued no more; waits for the mail in hand (at most its time-out)
    MailSender(const MailSender &) = delete;
    MailSender &operator=(const MailSender &) = delete;

    const Settings &settings() const { return m_settings; }

    // Queues the mail; past maxQueued waiting, it is dropped as failed.
    void send(const QString &subject, const QString &body);
    // Blocks until the queue is empty and no mail is being sent (tests).
    void waitUntilIdle();

    // The message as it goes to the server: headers and body, lines ended by CR LF, the subject encoded.
    static QByteArray message(const Settings &settings, const QString &subject, const QString &body);
    // Sends one mail now, on the caller's thread; the reason when it could not be sent.
    static std::optional<QString> sendNow(const Settings &settings, const QString &subject, const QString &body);

private:
    struct Mail {
        QString subject;
        QString body;
    };

    Settings m_settings;
    FailureFunction m_failed;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Mail> m_queue;
    bool m_sending = false;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace veltrano
