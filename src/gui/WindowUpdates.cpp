#include "gui/WindowUpdates.h"

#include "feedback/OperationsViewer.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace veltrano {

WindowUpdates::WindowUpdates(Draw draw, std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent)
    , m_draw(std::move(draw))
    , m_interval(interval)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &WindowUpdates::flush);
}

template <typename Change> void WindowUpdates::gather(Change change)
{
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        change(m_pending);
        first = !m_scheduled;
        m_scheduled = true;
    }
    // What the window itself shows (from its own handlers) is drawn at once, after what was pending.
    if (QThread::currentThread() == thread()) {
        flush();
        return;
    }
    // One event for the whole batch, however many changes join it before it is drawn.
    if (first)
        QMetaObject::invokeMethod(
            this, [this] { scheduleFlush(); }, Qt::QueuedConnection);
}

void WindowUpdates::clearLog()
{
    gather([](Batch &batch) {
        batch.clearLog = true;
        batch.entries.clear();
    });
}

void WindowUpdates::addLogEntry(const QString &entry)
{
    gather([&](Batch &batch) { batch.entries << entry; });
}

void WindowUpdates::setProgress(int row, int total)
{
    gather([&](Batch &batch) { batch.progress = std::pair { row, total }; });
}

QString WindowUpdates::shownJsonView(const QString &text)
{
    return veltrano::shownJsonView(text, maxJsonViewCharacters, QStringLiteral("na janela"));
}

void WindowUpdates::setJsonView(const QString &text)
{
    // Cut on the caller's thread (the engine's), not the window's.
    const QString shown = shownJsonView(text);
    gather([&](Batch &batch) { batch.jsonView = shown; });
}

void WindowUpdates::scheduleFlush()
{
    if (m_timer.isActive())
        return;
    // Right away after a quiet while; otherwise once the interval since the last batch is over.
    const qint64 since = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : qint64(m_interval.count());
    m_timer.start(int(std::max<qint64>(0, qint64(m_interval.count()) - since)));
}

void WindowUpdates::flush()
{
    m_timer.stop();
    Batch batch;
    {
        std::lock_guard lock(m_mutex);
        std::swap(batch, m_pending);
        m_scheduled = false;
    }
    m_sinceFlush.start();
    if (!batch.isEmpty())
        m_draw(batch);
}

} // namespace veltrano
