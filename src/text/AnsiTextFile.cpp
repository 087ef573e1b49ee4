#include "text/AnsiTextFile.h"

#include "text/SystemFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrano {

namespace {

[[noreturn]] void failWriting(const QString &path, const QString &reason)
{
    throw FileWriteError(
        QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2").arg(QDir::toNativeSeparators(path), reason),
        reason);
}

} // namespace

QByteArray windows1252Lines(const QStringList &lines)
{
    QByteArray content;
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + 2;
    content.reserve(size);
    for (const QString &line : lines) {
        content += toWindows1252(line);
        content += "\r\n";
    }
    return content;
}

namespace {

// The content in a temporary file of a name no other writer uses, in the target's folder so that a rename
// cannot cross file systems, with the given permissions. Gives its name.
QByteArray writeTemporaryBeside(
    const QString &path, const QByteArray &content, std::optional<mode_t> keptMode, Durability durability)
{
    static std::atomic<unsigned> sequence { 0 };
    const QByteArray temporary = QFile::encodeName(path) + ".tmp-" + QByteArray::number(qint64(::getpid())) + '-'
        + QByteArray::number(sequence.fetch_add(1));
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keptMode.value_or(0666));
    if (fd < 0)
        failWriting(path, systemErrorText(errno));
    bool written = writeFully(fd, content.constData(), std::size_t(content.size()));
    int error = written ? 0 : errno;
    if (written && keptMode && ::fchmod(fd, *keptMode) != 0) {
        written = false;
        error = errno;
    }
    if (written && durability == Durability::Flushed && ::fsync(fd) != 0) {
        written = false;
        error = errno;
    }
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temporary.constData());
        failWriting(path, systemErrorText(error));
    }
    return temporary;
}

// "name.ext" for the first try, then "name (2).ext", "name (3).ext"...
QString numberedPath(const QString &path, int number)
{
    if (number == 1)
        return path;
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    return QDir(info.path()).filePath(info.completeBaseName() + QStringLiteral(" (%1)").arg(number) + suffix);
}

} // namespace

void replaceFile(const QString &path, const QByteArray &content, Durability durability, std::optional<unsigned> mode)
{
    const QByteArray target = QFile::encodeName(path);
    struct stat existing { };
    std::optional<mode_t> keptMode;
    if (mode)
        keptMode = mode_t(*mode & 07777);
    if (::stat(target.constData(), &existing) == 0) {
        if (!mode)
            keptMode = existing.st_mode & 07777;
        // The rename would replace a file that may not be written (read-only, a folder): it is refused as a
        // write in place would be. Opening without truncation changes nothing.
        const int fd = ::open(target.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            failWriting(path, systemErrorText(errno));
        ::close(fd);
    }
    const QByteArray temporary = writeTemporaryBeside(path, content, keptMode, durability);
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        failWriting(path, systemErrorText(error));
    }
    if (durability == Durability::Flushed) {
        // The rename itself is on disk only once the folder is.
        const int folder
            = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int error = folder < 0 || ::fsync(folder) != 0 ? errno : 0;
        if (folder >= 0)
            ::close(folder);
        if (error != 0)
            failWriting(path, systemErrorText(error));
    }
}

void writeAnsiTextFile(const QString &path, const QStringList &lines, std::optional<unsigned> mode)
{
    replaceFile(path, windows1252Lines(lines), Durability::Unflushed, mode);
}

int renameWithoutReplacing(const QByteArray &from, const QByteArray &to, RenameFallback fallback)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without that kind of rename (a network share): a second hard link fails just the same on a
    // name that is taken.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (errno == EEXIST || fallback == RenameFallback::Atomic)
        return errno;
    // No hard links either: the name is checked first.
    struct stat existing { };
    if (::stat(to.constData(), &existing) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

namespace {

// The highest n of the files "name (n).ext" beside `path`, 1 when there is none.
int highestNumberTaken(const QString &path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString prefix = info.completeBaseName() + QStringLiteral(" (");
    int highest = 1;
    const QString closing = QLatin1Char(')') + suffix;
    // Read name by name: the archive folder holds years of files, and a listing with their details would take
    // megabytes for a moment.
    DIR *folder = ::opendir(QFile::encodeName(info.path()).constData());
    if (!folder)
        return highest; // the write that follows reports the folder
    const QByteArray encodedPrefix = QFile::encodeName(prefix);
    while (const dirent *entry = ::readdir(folder)) {
        if (std::strncmp(entry->d_name, encodedPrefix.constData(), std::size_t(encodedPrefix.size())) != 0)
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (!name.endsWith(closing))
            continue;
        bool ok = false;
        const int n = name.mid(prefix.size(), name.size() - prefix.size() - closing.size()).toInt(&ok);
        if (ok)
            highest = std::max(highest, n);
    }
    ::closedir(folder);
    return highest;
}

} // namespace

QString writeNewAnsiTextFile(const QString &path, const QStringList &lines)
{
    // Many files of one name (a run of additions of one number within a minute) must not try every taken number
    // each time, nor the names this process took itself: after the plain name, the search starts above the
    // highest number in the folder, and from then on above the number this process last took for the name.
    static std::mutex lastTakenLock;
    static QHash<QString, int> lastTaken; // by path; the names of one minute, so it is emptied now and then
    const auto remember = [](const QString &taken, int number) {
        const std::lock_guard<std::mutex> lock(lastTakenLock);
        if (lastTaken.size() >= 1000)
            lastTaken.clear();
        lastTaken.insert(taken, number);
    };

    const QByteArray temporary
        = writeTemporaryBeside(path, windows1252Lines(lines), std::nullopt, Durability::Unflushed);
    int number = 1;
    {
        const std::lock_guard<std::mutex> lock(lastTakenLock);
        const auto known = lastTaken.constFind(path);
        if (known != lastTaken.constEnd())
            number = *known + 1;
    }
    if (number == 2)
        number = highestNumberTaken(path) + 1; // the plain name is ours: go above what others numbered
    for (;;) {
        const QString candidate = numberedPath(path, number);
        const int error
            = renameWithoutReplacing(temporary, QFile::encodeName(candidate), RenameFallback::CheckThenRename);
        if (error == 0) {
            remember(path, number);
            return candidate;
        }
        if (error != EEXIST || number == std::numeric_limits<int>::max()) {
            ::unlink(temporary.constData());
            failWriting(path, systemErrorText(error));
        }
        number = number == 1 ? highestNumberTaken(path) + 1 : number + 1;
    }
}

} // namespace veltrano
