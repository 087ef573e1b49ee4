#pragma once

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>

namespace veltrano::platformsim {

// Appends one JSON line per request to a file, written and flushed before the answer leaves, so that a
// reader of the file sees every request that has been answered.
class Journal {
public:
    explicit Journal(const std::string &path); // empty path: no journal
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    void append(const nlohmann::json &entry);

private:
    int m_fd = -1;
    std::mutex m_mutex;
};

std::string toBase64(const std::string &bytes);

} // namespace veltrano::platformsim
