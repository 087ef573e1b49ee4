#pragma once

#include <sys/resource.h>
#include <sys/types.h>

namespace testutil {

// While it lives, no regular file of this process may grow past `bytes`: a write beyond fails with EFBIG, as a
// full disk fails with ENOSPC, without needing a small file system or root. SIGXFSZ, which would end the
// process, is ignored meanwhile. Only the soft limit changes, so the old one comes back.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    ~FileSizeLimit();

private:
    struct rlimit m_previous { };
    void (*m_previousHandler)(int) = nullptr;
};

// While it lives, this thread reaches files as the user "nobody" when the tests run as root (file modes then
// apply to it); otherwise it changes nothing.
class UnprivilegedFileAccess {
public:
    UnprivilegedFileAccess();
    UnprivilegedFileAccess(const UnprivilegedFileAccess &) = delete;
    UnprivilegedFileAccess &operator=(const UnprivilegedFileAccess &) = delete;
    ~UnprivilegedFileAccess();
};

} // namespace testutil
