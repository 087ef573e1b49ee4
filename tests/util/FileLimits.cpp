/*
 * Scoped guards for tests: each constructor changes a process or thread setting through a system
 * call and its destructor puts the old one back, so nested guards have to end in reverse order.
 */
#include "util/FileLimits.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/fsuid.h>
#include <unistd.h>

namespace testutil {

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &m_previous), 0);
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = m_previous;
    limited.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0) << "the file-size limit could not be set";
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &m_previous);
    std::signal(SIGXFSZ, m_previousHandler);
}

namespace {
constexpr uid_t kNobody = 65534;
}

UnprivilegedFileAccess::UnprivilegedFileAccess()
{
    // setfsuid leaves the effective uid at 0, so the same test in the destructor still recognises
    // root.
    if (::geteuid() == 0)
        ::setfsuid(kNobody);
}

UnprivilegedFileAccess::~UnprivilegedFileAccess()
{
    if (::geteuid() == 0)
        ::setfsuid(0);
}

} // namespace testutil
