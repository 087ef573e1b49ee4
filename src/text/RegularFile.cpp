/*
 * Reads whole files under a size limit and words the reasons for refusing one. The path is opened
 * first and then judged by fstat on the open descriptor, so the checks and the reads concern the
 * same file even if the name is given to another meanwhile. The limit is checked against the
 * reported size and again as the bytes arrive.
 */
#include "text/RegularFile.h"

#include "text/SystemFiles.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace veltrano {

QString byteSizeText(qint64 bytes)
{
    constexpr qint64 mebibyte = 1024LL * 1024;
    // Only exact multiples take a larger unit, so no size is rounded: 65536 gives "64 KiB", 1536
    // stays "1536 bytes". The lower bound keeps 0 from becoming "0 MiB".
    if (bytes >= mebibyte && bytes % mebibyte == 0)
        return QStringLiteral("%1 MiB").arg(bytes / mebibyte);
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

FileContent readRegularFile(const QString &path, qint64 maxBytes, struct stat *status)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer that never comes.
    const FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        const int number = errno;
        // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist
        // either: both count as missing, not as an error.
        if (number == ENOENT || number == ENOTDIR)
            return {};
        return { std::nullopt, systemErrorText(number), number };
    }
    struct stat opened { };
    if (::fstat(fd.get(), &opened) != 0) {
        const int number = errno;
        return { std::nullopt, systemErrorText(number), number };
    }
    // Filled before the checks below, so the caller has it for a refused file too.
    if (status)
        *status = opened;
    if (S_ISDIR(opened.st_mode))
        return { std::nullopt, systemErrorText(EISDIR), EISDIR };
    if (!S_ISREG(opened.st_mode))
        return { std::nullopt, QStringLiteral("não é um arquivo comum (é um FIFO, um dispositivo ou um socket)"), 0 };
    const auto tooLarge = [&] {
        return FileContent { std::nullopt,
            QStringLiteral("tem mais de %1, mais do que um arquivo destes pode ter").arg(byteSizeText(maxBytes)), 0 };
    };
    if (opened.st_size > maxBytes)
        return tooLarge();
    QByteArray bytes;
    bytes.reserve(qsizetype(opened.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int number = errno;
            return { std::nullopt, systemErrorText(number), number };
        }
        if (n == 0)
            break;
        // A file that grows while it is read is held to the same size.
        if (bytes.size() + n > maxBytes)
            return tooLarge();
        bytes.append(buffer, n);
    }
    return { std::move(bytes), QString(), 0 };
}

} // namespace veltrano
