#pragma once

#include "FaultScript.h"
#include "Journal.h"
#include "PlatformState.h"
#include "SimOptions.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace veltrano::platformsim {

// The stand-in platform: the resources under "/api/v1/" over HTTP or HTTPS on 127.0.0.1, strict about what it
// accepts, with a journal of every request and a fault script.
class PlatformServer {
public:
    PlatformServer(const SimOptions &options, FaultScript faults);
    ~PlatformServer();

    // Binds to 127.0.0.1 and returns the port. Throws std::runtime_error when it cannot.
    int bind();
    // Serves until stop() is called.
    void run();
    // Callable from any thread: wakes requests held by faults and stops the server.
    void stop();

private:
    struct Answer;

    void handle(const httplib::Request &request, httplib::Response &response);
    Answer route(const httplib::Request &request, const std::string &resource, bool malformedUuid);
    Answer faultAnswer(const FaultRule &rule) const;
    // Waits for the duration or until the server stops; false when it stopped.
    bool pause(std::chrono::milliseconds duration);

    SimOptions m_options;
    FaultScript m_faults;
    PlatformState m_state;
    Journal m_journal;
    std::unique_ptr<httplib::Server> m_server;
    int m_port = 0;
    std::atomic<long long> m_sequence { 0 };
    std::mutex m_stopMutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
};

} // namespace veltrano::platformsim
