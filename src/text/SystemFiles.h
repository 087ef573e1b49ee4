#pragma once

#include <QString>

#include <cstddef>
#include <utility>

#include <sys/types.h>
#include <unistd.h>

namespace veltrano {

// An open file descriptor, closed (and so its locks released) however the scope is left, unless released.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Writes every byte at the descriptor's position, going on after a partial write or an interrupted call. False
// with errno set when a write fails (EIO when the system took no byte and gave no reason).
bool writeFully(int fd, const void *bytes, std::size_t size);

// The mode of the folders the program makes for itself in its folder (archive files, records, logs): its own
// user's only, whatever the umask, so that a group let through the program folder lists none of them.
constexpr mode_t privateFolderMode = 0700;

// Makes the folder with exactly this mode, whatever the umask; its missing parents are made as the umask says. A
// folder that is there keeps its own mode (an administrator's or the package's). 0 when the folder is there
// afterwards, else the errno of the failure.
int makeFolder(const QString &folder, mode_t mode);

// The system's own reason for an errno, as a person reads it.
QString systemErrorText(int error);

} // namespace veltrano
