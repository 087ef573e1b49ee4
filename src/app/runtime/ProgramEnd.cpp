/*
 * Runs the end of the process once, whether finish() is called directly or by the exit handler: it
 * ends the registered work, then shuts the database client down.
 */
#include "app/runtime/ProgramEnd.h"

#include "backoffice/BackofficeConnection.h"

#include <cstdlib>
#include <mutex>

namespace veltrano::ProgramEnd {

namespace {

std::mutex g_mutex;
Work *g_work = nullptr;

extern "C" void finishAtExit()
{
    finish();
}

} // namespace

void install()
{
    static std::once_flag installed;
    std::call_once(installed, [] { std::atexit(finishAtExit); });
}

Work::Work(std::function<void(const QString &)> stop)
    : m_stop(std::move(stop))
{
    std::lock_guard lock(g_mutex);
    g_work = this;
}

Work::~Work()
{
    std::lock_guard lock(g_mutex);
    // A newer Work may have taken the slot; only the one registered now clears it.
    if (g_work == this)
        g_work = nullptr;
}

void Work::end(const QString &reason)
{
    if (m_ended)
        return;
    // Set before the call, so that an end() made from inside the stop function returns at once.
    m_ended = true;
    m_stop(reason);
}

void finish(const QString &reason)
{
    static std::once_flag finished;
    std::call_once(finished, [&] {
        {
            // Held while the work ends, so that it cannot go away meanwhile.
            std::lock_guard lock(g_mutex);
            if (g_work)
                g_work->end(reason);
        }
        BackofficeConnection::shutDownClient();
    });
}

} // namespace veltrano::ProgramEnd
