/*
 * Records a stop request in an atomic flag, and turns signals into pipe bytes so that an event
 * loop can wait for them.
 */
#include "app/runtime/StopRequest.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace veltrano::StopRequest {

namespace {

std::atomic<bool> g_requested { false };
int g_pipe[2] = { -1, -1 };

extern "C" void onStopSignal(int)
{
    // write() may change errno, and the interrupted code may be about to read it.
    const int savedErrno = errno;
    g_requested.store(true);
    if (g_pipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1); // a full pipe has enough
    }
    errno = savedErrno;
}

} // namespace

void installSignalHandlers()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Made before the handlers are installed, so that they never meet a half-made pipe;
        // non-blocking, so that a full pipe cannot hold them up.
        if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            g_pipe[0] = g_pipe[1] = -1; // the flag alone still stops a job; only an event loop misses the wake-up
        struct sigaction action { };
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGHUP, &action, nullptr);
    });
}

bool isSet()
{
    return g_requested.load();
}

void set()
{
    // Sets the flag alone: no byte is written, so signalDescriptor() does not become readable.
    g_requested.store(true);
}

int signalDescriptor()
{
    return g_pipe[0];
}

} // namespace veltrano::StopRequest
