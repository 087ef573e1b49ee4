/*
 * Passes bytes both ways between clients and one local port, with a single thread accepting,
 * copying and closing in a poll loop. Callers leave a Command under m_mutex, write one byte to a
 * pipe to wake the poll, and wait on m_done until the loop sets the command back to None. The
 * pairs therefore need no lock, while m_listener is atomic because restore() reads it from the
 * caller's thread.
 */
#include "faults/TcpRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace faults {

TcpRelay::TcpRelay(int targetPort)
    : m_targetPort(targetPort)
{
    if (::pipe(m_wake) != 0)
        throw std::runtime_error("the relay cannot make a pipe");
    m_listener = listenOn(0);
    sockaddr_in address {};
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
    // Port 0 lets the kernel choose a free port, so the number is read back here; restore() later
    // binds the same one.
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

TcpRelay::~TcpRelay() // NOLINT(bugprone-exception-escape): see the header
{
    command(Command::Quit);
    // run() reads the pipe until it has handled Quit, so the pipe ends are closed after the join.
    m_thread.join();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}
void TcpRelay::cut()
{
    command(Command::Cut);
}

bool TcpRelay::restore()
{
    command(Command::Restore);
    // The thread has finished its attempt by now, so -1 means the port was not opened again. A
    // relay that was already listening keeps its socket and gives true.
    return m_listener >= 0;
}

int TcpRelay::listenOn(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Connections closed by cut() can linger in TIME_WAIT on the port; without this option,
    // binding it again in restore() could fail.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("the relay cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    return fd;
}

int TcpRelay::connectToTarget() const
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(m_targetPort));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

void TcpRelay::command(Command c)
{
    std::unique_lock lock(m_mutex);
    m_command = c;
    const char byte = 1;
    if (::write(m_wake[1], &byte, 1) != 1)
        throw std::runtime_error("the relay cannot be woken");
    // The wait gives up the mutex, which lets run() take it and carry out the command.
    m_done.wait(lock, [this] { return m_command == Command::None; });
}

void TcpRelay::closeAll()
{
    for (auto &[a, b] : m_pairs) {
        ::shutdown(a, SHUT_RDWR);
        ::shutdown(b, SHUT_RDWR);
        ::close(a);
        ::close(b);
    }
    m_pairs.clear();
}

bool TcpRelay::pass(int from, int to)
{
    char buffer[16384];
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    for (ssize_t sent = 0; sent < n;) {
        // send() may take fewer bytes than offered, hence the loop; MSG_NOSIGNAL turns a closed
        // peer into an error return where SIGPIPE would end the test program.
        const ssize_t w = ::send(to, buffer + sent, size_t(n - sent), MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        sent += w;
    }
    return true;
}

void TcpRelay::run()
{
    for (;;) {
        std::vector<pollfd> polled { { m_wake[0], POLLIN, 0 } };
        if (m_listener >= 0)
            polled.push_back({ m_listener, POLLIN, 0 });
        // 2 with a listener, 1 after a cut. With a listener and two pairs, entries 2 and 3 are the
        // first pair, 4 and 5 the second.
        const std::size_t firstPair = polled.size();
        for (const auto &[a, b] : m_pairs) {
            polled.push_back({ a, POLLIN, 0 });
            polled.push_back({ b, POLLIN, 0 });
        }
        if (::poll(polled.data(), polled.size(), -1) < 0)
            continue;

        if (polled[0].revents) {
            char byte;
            (void)::read(m_wake[0], &byte, 1);
            std::lock_guard lock(m_mutex);
            const Command c = m_command;
            if (c == Command::Cut || c == Command::Quit) {
                closeAll();
                if (m_listener >= 0)
                    ::close(m_listener);
                m_listener = -1;
            } else if (c == Command::Restore && m_listener < 0) {
                try {
                    m_listener = listenOn(m_port);
                } catch (const std::runtime_error &) {
                    m_listener = -1; // restore() reports it
                }
            }
            m_command = Command::None;
            m_done.notify_all();
            if (c == Command::Quit)
                return;
            // closeAll() may have emptied m_pairs, so the indices of this polled list no longer
            // fit.
            continue;
        }

        std::vector<std::pair<int, int>> alive;
        for (std::size_t i = 0; i < m_pairs.size(); ++i) {
            const auto [a, b] = m_pairs[i];
            const short ra = polled[firstPair + 2 * i].revents;
            const short rb = polled[firstPair + 2 * i + 1].revents;
            bool open = true;
            // A hang-up or error without data also comes here: the read in pass() then gives 0 or
            // less, which ends the pair in both directions.
            if (ra)
                open = pass(a, b);
            if (open && rb)
                open = pass(b, a);
            if (open) {
                alive.emplace_back(a, b);
            } else {
                ::close(a);
                ::close(b);
            }
        }
        m_pairs = std::move(alive);

        // The listener has not changed since the list was built, so it is still entry 1. A new
        // pair is polled from the next round on.
        if (m_listener >= 0 && (polled[1].revents & POLLIN)) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int target = connectToTarget();
                if (target >= 0)
                    m_pairs.emplace_back(client, target);
                else
                    ::close(client);
            }
        }
    }
}

} // namespace faults
