/*
 * Wraps the system calls for writing bytes and making folders, so that a caller gets plain success
 * or an errno to turn into text.
 */
#include "text/SystemFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace veltrano {

bool writeFully(int fd, const void *bytes, std::size_t size)
{
    const char *at = static_cast<const char *>(bytes);
    while (size > 0) {
        const ssize_t written = ::write(fd, at, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno, so the caller would otherwise read a stale one.
        if (written == 0)
            errno = EIO;
        if (written <= 0)
            return false;
        at += written;
        size -= std::size_t(written);
    }
    return true;
}

namespace {

// mkdir, where a folder that is already there is no failure: 0 or the errno.
int makeOneFolder(const QByteArray &path, mode_t mode)
{
    if (::mkdir(path.constData(), mode) == 0)
        return 0;
    const int error = errno;
    struct stat st { };
    // EEXIST is also given for a plain file of that name, so stat must confirm a folder; it
    // follows links, so a link to a folder passes.
    return error == EEXIST && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : error;
}

} // namespace

int makeFolder(const QString &folder, mode_t mode)
{
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    // Starting at 1 skips the root's slash: for /a/b/c this makes /a and /a/b, and leaves the last
    // folder to the code below.
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
        if (const int error = makeOneFolder(path.left(slash), 0777))
            return error;
    }
    // Returning here keeps the chmod below away from a folder that already exists.
    struct stat st { };
    if (::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return 0;
    if (const int error = makeOneFolder(path, mode))
        return error;
    // mkdir took the umask off the mode.
    return ::chmod(path.constData(), mode) == 0 ? 0 : errno;
}

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace veltrano
