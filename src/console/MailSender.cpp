/*
 * Sends plain-text mails over SMTP with libcurl, at once or through a queue. send() queues a mail
 * and wakes the one worker thread, which takes mails in order and passes each to sendNow(); that
 * builds the text with message() and runs the transfer. Failures go to the FailureFunction, called
 * on the worker's thread for a transfer and on the caller's for a full queue. m_mutex guards the
 * queue, m_sending and m_quit, and is not held during a transfer.
 */
#include "console/MailSender.h"

#include "app/settings/ConsoleAddress.h"

#include <QDateTime>
#include <QUrl>

#include <curl/curl.h>

#include <cstring>

namespace veltrano {

namespace {

// The whole message and how far libcurl has read it. libcurl gets only its address, so it must
// live until the transfer ends.
struct Upload {
    QByteArray bytes;
    qsizetype at = 0;
};

// Called by libcurl until it returns 0, which ends the message: 100 bytes through a buffer of 64
// go out as 64, 36 and 0.
size_t readUpload(char *buffer, size_t size, size_t count, void *data)
{
    auto *upload = static_cast<Upload *>(data);
    const size_t left = size_t(upload->bytes.size() - upload->at);
    const size_t n = std::min(left, size * count);
    std::memcpy(buffer, upload->bytes.constData() + upload->at, n);
    upload->at += qsizetype(n);
    return n;
}

// "Subject: =?UTF-8?B?...?=" when the subject is not plain ASCII.
QByteArray encodedHeader(const QString &text)
{
    // A control character also leads to Base64, so none stands raw in the header.
    QByteArray utf8 = text.toUtf8();
    bool ascii = true;
    for (const char c : utf8)
        ascii = ascii && uchar(c) >= 0x20 && uchar(c) < 0x7f;
    if (ascii)
        return utf8;
    return "=?UTF-8?B?" + utf8.toBase64() + "?=";
}

// An address of a header or envelope: no line breaks, no angle brackets.
QByteArray cleanAddress(const QString &address)
{
    QByteArray bytes = address.trimmed().toUtf8();
    // A line break would start another header line, and sendNow() puts its own angle brackets
    // around the envelope's addresses.
    bytes.replace('\r', "").replace('\n', "").replace('<', "").replace('>', "");
    return bytes;
}

} // namespace

QByteArray MailSender::message(const Settings &settings, const QString &subject, const QString &body)
{
    QByteArray toLine;
    for (const QString &address : settings.to)
        toLine += (toLine.isEmpty() ? "" : ", ") + cleanAddress(address);
    QString text = body;
    // The pairs go first; otherwise each "\r\n" would turn into two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    QByteArray bodyBytes;
    for (const QString &line : text.split(u'\n'))
        bodyBytes += (line.startsWith(u'.') ? "." : "") + line.toUtf8() + "\r\n"; // a lone "." would end the data
    // The subject's line breaks become spaces before it is encoded, and the empty line after
    // Auto-Submitted separates the headers from the body.
    return "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n"
        + "From: " + cleanAddress(settings.from) + "\r\n" + "To: " + toLine + "\r\n"
        + "Subject: " + encodedHeader(QString(subject).replace(u'\r', u' ').replace(u'\n', u' ')) + "\r\n"
        + "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n"
        + "Auto-Submitted: auto-generated\r\n\r\n" + bodyBytes;
}

// Blocks until the transfer ends or times out. Returns nothing on success, otherwise the reason as
// text.
std::optional<QString> MailSender::sendNow(const Settings &settings, const QString &subject, const QString &body)
{
    if (std::optional<QString> problem = settings.problem())
        return problem;
    CURL *curl = curl_easy_init();
    if (!curl)
        return QStringLiteral("a biblioteca libcurl não pôde ser iniciada");
    Upload upload { message(settings, subject, body) };
    const QUrl url(settings.server);
    const QByteArray serverUrl = settings.server.toUtf8();
    const QByteArray from = QByteArray('<' + cleanAddress(settings.from) + '>');
    curl_slist *recipients = nullptr;
    // curl_slist_append copies the string, so the temporary may end with the statement.
    for (const QString &address : settings.to)
        recipients = curl_slist_append(recipients, QByteArray('<' + cleanAddress(address) + '>').constData());
    const QByteArray user = settings.user.toUtf8();
    const QByteArray password = settings.password.toUtf8();
    const QByteArray caFile = settings.caFile.toUtf8();
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, serverUrl.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // TLS always, but to a relay on this machine.
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
        long(ConsoleAddress::isLoopback(url.host()) && url.scheme() == QLatin1String("smtp") ? CURLUSESSL_TRY
                                                                                             : CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // The first limit covers connecting only, the second the whole transfer.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(settings.connectTimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(settings.timeoutSeconds));
    // Keeps libcurl from using signals for its timeouts, which matters because this also runs on
    // the worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // As the platform's requests: no proxy of the environment (ALL_PROXY would reach SMTP too).
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    const CURLcode result = curl_easy_perform(curl);
    // Freed only now: libcurl does not copy the list and reads it during the transfer.
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (result == CURLE_OK)
        return std::nullopt;
    // libcurl may leave the buffer empty; the general text for the code then stands in.
    return QString::fromUtf8(error[0] ? error : curl_easy_strerror(result));
}

MailSender::MailSender(Settings settings, FailureFunction failed)
    : m_settings(std::move(settings))
    , m_failed(std::move(failed))
{
    // Started in the body, once m_settings and m_failed are initialized, since the thread uses
    // both.
    m_thread = std::thread([this] {
        for (;;) {
            Mail mail;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_quit || !m_queue.empty(); });
                // Tested before the queue, so quitting does not send what still waits.
                if (m_quit)
                    break;
                mail = std::move(m_queue.front());
                m_queue.pop_front();
                // Set under the same lock as the removal, so waitUntilIdle() cannot find the queue
                // empty and miss the mail just taken.
                m_sending = true;
            }
            const std::optional<QString> failure = sendNow(m_settings, mail.subject, mail.body);
            // Called without the lock, so the function may itself call send(). m_sending is
            // cleared afterwards, so waitUntilIdle() waits for this report too.
            if (failure && m_failed)
                m_failed(mail.subject, *failure);
            {
                std::lock_guard lock(m_mutex);
                m_sending = false;
            }
            m_idle.notify_all();
        }
    });
}

// Drops the queued mails but waits for a transfer in progress, which can last until its timeout.
MailSender::~MailSender()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    m_idle.notify_all();
    m_thread.join();
}

void MailSender::send(const QString &subject, const QString &body)
{
    {
        std::lock_guard lock(m_mutex);
        // The mail being sent has already left the queue and does not count towards maxQueued.
        if (qsizetype(m_queue.size()) < maxQueued) {
            m_queue.push_back({ subject, body });
            m_wake.notify_all();
            return;
        }
    }
    if (m_failed)
        m_failed(subject, QStringLiteral("mais de %1 e-mails esperavam o servidor").arg(maxQueued));
}

void MailSender::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_quit || (m_queue.empty() && !m_sending); });
}

} // namespace veltrano
