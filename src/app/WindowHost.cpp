/*
 * Stands between jobs on a worker thread and the window: what a job reports leaves as a signal,
 * and what the window decides is kept under one mutex for the job to copy out. showMessage also
 * makes the job wait, until acknowledgeMessage has counted up to its ticket or shutDown releases
 * every waiter.
 */
#include "app/WindowHost.h"

#include <QThread>

namespace veltrano {

WindowHost::WindowHost(QObject *parent)
    : QObject(parent)
{
}

void WindowHost::clearLog()
{
    emit logCleared();
}

void WindowHost::addLogEntry(const QString &entry)
{
    emit logEntryAdded(entry);
}

void WindowHost::setProgress(int row, int total)
{
    emit progressChanged(row, total);
}

void WindowHost::setJsonView(const QString &text)
{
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
        std::lock_guard lock(m_mutex);
        if (m_shutDown)
            return;
        ticket = ++m_messagesAsked;
    }
    // Emitted without the mutex, so a directly connected slot may acknowledge without a deadlock.
    // An answer that arrives before the wait below is kept in the counter, not lost.
    emit messageRequested(text);
    std::unique_lock lock(m_mutex);
    m_acknowledged.wait(lock, [&] { return m_shutDown || m_messagesAcknowledged >= ticket; });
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

void WindowHost::setPlatformLogin(const PlatformLogin &login)
{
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
        // Boxes asked for on the window's own thread take no ticket; without this cap their OK
        // could count ahead and release a later waiter at once.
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
