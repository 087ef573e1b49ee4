/*
 * Writes JSON entries as lines to a file descriptor and encodes bytes as base64. The constructor
 * opens the descriptor and the destructor closes it; with an empty path it stays -1 and append
 * does nothing. Threads may call append at once, since m_mutex covers the writing of a whole line.
 */
#include "Journal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace veltrano::platformsim {

Journal::Journal(const std::string &path)
{
    if (path.empty())
        return;
    // O_APPEND puts each write at the current end of the file, so entries from an earlier run
    // stay.
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (m_fd < 0)
        throw std::runtime_error("cannot open the journal " + path + ": " + std::strerror(errno));
}

Journal::~Journal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void Journal::append(const nlohmann::json &entry)
{
    if (m_fd < 0)
        return;
    // Bodies may hold bytes that are not UTF-8; they are replaced in the text form and kept whole in base64.
    const std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::lock_guard lock(m_mutex);
    std::size_t written = 0;
    // write may take only part of the line, so the loop goes on from the first unwritten byte,
    // still under the lock.
    while (written < line.size()) {
        const ssize_t n = ::write(m_fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error(std::string("cannot write the journal: ") + std::strerror(errno));
        written += static_cast<std::size_t>(n);
    }
}

std::string toBase64(const std::string &bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Three bytes become one 24-bit number cut into four 6-bit indexes: "Man" is 0x4D616E,
        // giving 19, 22, 5, 46 and so "TWFu". Without the unsigned casts a byte from 0x80 up could
        // fill the higher bits with ones.
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16)
            | (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // A lone last byte fills two digits, "M" giving "TQ=="; two bytes fill three, "Ma" giving
    // "TWE=".
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v
            = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

} // namespace veltrano::platformsim
