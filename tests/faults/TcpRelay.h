#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace faults {

// A TCP relay on 127.0.0.1 in front of a local port: what a network between the agent and its database server
// looks like to the agent. cut() breaks every open connection and refuses new ones, as a server that went down
// does; restore() takes connections again on the same port, as the server back up does. The server behind it
// and everything else that uses that server are left alone.
class TcpRelay {
public:
    // Listens on a free port of 127.0.0.1 and relays to targetPort there; throws when it cannot listen.
    explicit TcpRelay(int targetPort);
    // A relay whose thread cannot be woken cannot be stopped: the exception ends the test program, with its reason.
    ~TcpRelay(); // NOLINT(bugprone-exception-escape): ending the program is what is wanted, see above
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    int port() const { return m_port; }
    void cut();
    // False when the port could not be taken again.
    bool restore();

private:
    enum class Command { None, Cut, Restore, Quit };

    static int listenOn(int port);
    int connectToTarget() const;
    // Asks the relay's thread to do something and waits until it has.
    void command(Command c);
    void closeAll();
    // Copies what one side has to the other; false when the pair is finished.
    static bool pass(int from, int to);
    void run();

    int m_targetPort;
    int m_port = 0;
    std::atomic<int> m_listener = -1;
    int m_wake[2] = { -1, -1 };
    std::vector<std::pair<int, int>> m_pairs; // (client, target), touched only by the relay's thread
    std::mutex m_mutex;
    std::condition_variable m_done;
    Command m_command = Command::None;
    std::thread m_thread;
};

} // namespace faults
