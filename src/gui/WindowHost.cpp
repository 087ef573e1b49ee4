#include "gui/WindowHost.h"

#include <QThread>

#include <cstdio>

namespace veltrano {

WindowHost::WindowHost(QObject *parent)
    : QObject(parent)
{
}

void WindowHost::clearLog()
{
    if (m_feed)
        m_feed->clearLog();
    emit logCleared();
}

void WindowHost::setConsole(EngineFeed *feed, OperatorAlerts *alerts)
{
    m_feed = feed;
    m_alerts = alerts;
}

void WindowHost::callOperator(OperatorCall call, const QString &what)
{
    if (!m_alerts)
        return;
    if (call == OperatorCall::DuplicateAlarm)
        m_alerts->duplicateFound(what);
    else
        m_alerts->exportSuspended(what);
}

void WindowHost::setPersistentLog(PersistentLog *log)
{
    m_log = log;
    if (!m_log)
        return;
    // A log that cannot be written is told on stderr (the journal has it from the log itself) and in the service
    // log, where the operator looks.
    m_log->setFailureReporter([this, journal = m_log->writesToJournal()](const QString &message) {
        if (!journal) {
            const QByteArray bytes = message.toUtf8() + '\n';
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
            std::fflush(stderr);
        }
        emit logEntryAdded(message);
    });
}

void WindowHost::recordMessageBox(PersistentLog::Severity severity, const QString &text)
{
    if (m_log)
        m_log->record(severity, text);
}

void WindowHost::addLogEntry(const QString &entry)
{
    // The journal gets the cycle's end instead of its every line.
    if (m_log)
        m_log->recordInFile(PersistentLog::Severity::Info, entry);
    if (m_feed)
        m_feed->addLogEntry(m_log ? m_log->scrubber().scrub(entry) : entry);
    emit logEntryAdded(entry);
}

void WindowHost::reportAlarm(const QString &text)
{
    if (m_log)
        m_log->record(PersistentLog::Severity::Error, text);
    if (m_feed)
        m_feed->addLogEntry(m_log ? m_log->scrubber().scrub(text) : text);
    emit logEntryAdded(text);
}

void WindowHost::setProgress(int row, int total)
{
    emit progressChanged(row, total);
}

void WindowHost::setJsonView(const QString &text)
{
    if (m_feed)
        m_feed->setJsonView(text);
    emit jsonViewChanged(text);
}

void WindowHost::showMessage(const QString &text)
{
    // On the window's own thread there is nobody else to wait for: the box is shown when the event loop gets
    // to it, and waiting here would block that loop for good.
    if (QThread::currentThread() == thread()) {
        emit messageRequested(text);
        return;
    }
    std::uint64_t ticket;
    {
        std::unique_lock lock(m_mutex);
        if (m_shutDown) {
            lock.unlock();
            // The window may be gone before it would show the box: the text is kept where it lasts.
            recordMessageBox(PersistentLog::Severity::Warning, text);
            return;
        }
        ticket = ++m_messagesAsked;
    }
    emit messageRequested(text);
    std::unique_lock lock(m_mutex);
    m_acknowledged.wait(lock, [&] { return m_shutDown || m_messagesAcknowledged >= ticket; });
}

bool WindowHost::stopRequested() const
{
    std::lock_guard lock(m_mutex);
    return m_shutDown;
}

PlatformLogin WindowHost::platformLogin() const
{
    std::lock_guard lock(m_mutex);
    return m_login;
}

bool WindowHost::saveJsonCopies() const
{
    std::lock_guard lock(m_mutex);
    return m_saveJsonCopies;
}

std::optional<QDate> WindowHost::openTitlesDate() const
{
    std::lock_guard lock(m_mutex);
    return m_openTitlesDate;
}

void WindowHost::tokenReceived(const QString &token)
{
    if (m_log)
        m_log->scrubber().keepToken(token);
}

void WindowHost::setPlatformLogin(const PlatformLogin &login)
{
    if (m_log)
        m_log->scrubber().setSecret(QStringLiteral("PassAut"), login.password);
    std::lock_guard lock(m_mutex);
    m_login = login;
}

void WindowHost::setSaveJsonCopies(bool save)
{
    std::lock_guard lock(m_mutex);
    m_saveJsonCopies = save;
}

void WindowHost::setOpenTitlesDate(std::optional<QDate> date)
{
    std::lock_guard lock(m_mutex);
    m_openTitlesDate = date;
}

void WindowHost::acknowledgeMessage()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_messagesAcknowledged < m_messagesAsked)
            ++m_messagesAcknowledged;
    }
    m_acknowledged.notify_all();
}

void WindowHost::shutDown()
{
    {
        std::lock_guard lock(m_mutex);
        m_shutDown = true;
    }
    m_acknowledged.notify_all();
}

} // namespace veltrano
