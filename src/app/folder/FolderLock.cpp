/*
 * Keeps a second copy of the program out of a folder by means of a kernel lock on a file in it.
 * The constructor opens the file, tries the lock without waiting, writes who holds it and keeps
 * the descriptor, whose closing in the destructor ends the lock. The lock alone decides whether
 * the folder is taken; the text in the file serves the messages. holder() asks the kernel first
 * and reads the text only when there is a lock. lostProblem() checks later that the path still
 * leads to the locked file.
 */
#include "app/folder/FolderLock.h"

#include "app/log/PersistentLog.h"
#include "text/SystemFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrano {

namespace {

struct flock wholeFile(short type)
{
    // The braces zero every field, l_pid included: the F_OFD_ commands fail with EINVAL when l_pid
    // is not 0.
    struct flock lock { };
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // A length of 0 means up to the end of the file however far it grows, so an empty file can be
    // locked too.
    lock.l_len = 0;
    return lock;
}

const QByteArray processIdKey = "processo=";
const QByteArray modeKey = "modo=";
const QByteArray sinceKey = "desde=";

// For process 1234 in mode --headless this gives "processo=1234", "modo=--headless" and "desde="
// with the time, each ended by a newline. parseHolder() relies on the same three keys.
QByteArray holderText(const FolderLock::Holder &holder)
{
    return processIdKey + QByteArray::number(holder.processId) + '\n' + modeKey + holder.mode.toUtf8() + '\n' + sinceKey
        + holder.since.toUtf8() + '\n';
}

FolderLock::Holder parseHolder(const QByteArray &text)
{
    // Lines with other beginnings are skipped and missing ones leave the defaults. An empty file,
    // or an id that is not a number, therefore gives processId 0, which readHolder() takes as not
    // written yet.
    FolderLock::Holder holder;
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith(processIdKey))
            holder.processId = line.mid(processIdKey.size()).toLongLong();
        else if (line.startsWith(modeKey))
            holder.mode = QString::fromUtf8(line.mid(modeKey.size()));
        else if (line.startsWith(sinceKey))
            holder.since = QString::fromUtf8(line.mid(sinceKey.size()));
    }
    return holder;
}

// The first bytes of the lock file: the holder's lines are far shorter.
QByteArray readLockFile(int fd, const QString &path)
{
    // pread reads from offset 0 without moving the descriptor's position, so it can be repeated.
    // An empty file gives n = 0 and an empty result, not an error.
    QByteArray bytes(4096, '\0');
    ssize_t n;
    do
        n = ::pread(fd, bytes.data(), size_t(bytes.size()), 0);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        throw FolderLock::Error(
            QStringLiteral("Não foi possível ler o arquivo de trava %1: %2.").arg(path, systemErrorText(errno)));
    bytes.truncate(n);
    return bytes;
}

// The holder's lines. A holder that has just taken the lock may not have written them yet: wait a moment for them.
FolderLock::Holder readHolder(int fd, const QString &path)
{
    using namespace std::chrono_literals;
    // Attempts 0 to 25 make at most 26 reads with 25 pauses of 20 ms, about half a second. After
    // that the holder is returned as it is, with processId 0.
    for (int attempt = 0;; ++attempt) {
        const FolderLock::Holder holder = parseHolder(readLockFile(fd, path));
        if (holder.processId != 0 || attempt == 25)
            return holder;
        std::this_thread::sleep_for(20ms);
    }
}

// The holder's lines replace what the file held: written from its start, whole.
bool writeAll(int fd, const QByteArray &bytes)
{
    // Truncating first keeps the tail of a longer earlier text from surviving. ftruncate does not
    // move the file position, hence the lseek.
    return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0
        && writeFully(fd, bytes.constData(), std::size_t(bytes.size()));
}

} // namespace

QString FolderLock::Holder::description() const
{
    if (processId == 0)
        return QStringLiteral("processo desconhecido");
    return QStringLiteral("processo %1, %2, desde %3").arg(processId).arg(mode, since);
}

QString FolderLock::filePathIn(const QString &folder)
{
    return QDir(folder).filePath(fileName());
}

FolderLock::FolderLock(const QString &folder, const QString &mode)
{
    // As the other files of the folder, the lock file makes its folder when there is none yet.
    QDir().mkpath(folder);
    const QString path = filePathIn(folder);
    // There is no O_TRUNC because the file may belong to a running holder, whose lines must
    // survive this open. O_CLOEXEC matters as well: a started program that inherited the
    // descriptor would keep the lock alive after this process ended.
    FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (file.get() < 0)
        throw Error(QStringLiteral("Não foi possível abrir o arquivo de trava %1: %2. Sem ele, duas cópias do "
                                   "Veltrano poderiam trabalhar com a mesma pasta; esta não foi iniciada.")
                        .arg(path, systemErrorText(errno)));

    struct flock lock = wholeFile(F_WRLCK);
    if (::fcntl(file.get(), F_OFD_SETLK, &lock) != 0) {
        // Saved at once, since the calls that build the messages may change errno. EAGAIN and
        // EACCES both mean that another open file holds the lock; other values mean that locking
        // itself failed.
        const int error = errno;
        if (error != EAGAIN && error != EACCES)
            throw Error(QStringLiteral("Não foi possível travar o arquivo %1: %2. Sem a trava, duas cópias do "
                                       "Veltrano poderiam trabalhar com a mesma pasta; esta não foi iniciada.")
                            .arg(path, systemErrorText(error)));
        throw Error(QStringLiteral("Outra cópia do Veltrano (%1) já trabalha com a pasta %2; esta não foi iniciada.")
                        .arg(readHolder(file.get(), path).description(), folder));
    }

    const Holder self { qint64(::getpid()), mode, PersistentLog::timeStamp(QDateTime::currentDateTime()) };
    if (!writeAll(file.get(), holderText(self)))
        throw Error(QStringLiteral("Não foi possível gravar o arquivo de trava %1: %2; esta cópia não foi iniciada.")
                        .arg(path, systemErrorText(errno)));
    m_path = path;
    // Released last: until here a throw lets the FileDescriptor close the file and so drop the
    // lock. From here on the destructor has to close it.
    m_descriptor = file.release();
}

std::optional<QString> FolderLock::lostProblem() const
{
    struct stat held { };
    struct stat named { };
    if (::fstat(m_descriptor, &held) != 0)
        return QStringLiteral("o arquivo de trava %1 não pôde ser conferido: %2").arg(m_path, systemErrorText(errno));
    if (::stat(QFile::encodeName(m_path).constData(), &named) != 0)
        return QStringLiteral("o arquivo de trava %1 foi apagado enquanto esta cópia trabalha (%2): outra cópia "
                              "iniciada agora trabalharia com a mesma pasta ao mesmo tempo. Reinicie o Veltrano para "
                              "refazê-lo.")
            .arg(m_path, systemErrorText(errno));
    // Device and inode together identify a file. The open descriptor keeps the locked inode in use
    // even after deletion, so a new file of the same name cannot have the same pair.
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino)
        return QStringLiteral("o arquivo de trava %1 foi trocado por outro enquanto esta cópia trabalha: outra cópia "
                              "iniciada agora trabalharia com a mesma pasta ao mesmo tempo. Reinicie o Veltrano.")
            .arg(m_path);
    return std::nullopt;
}

FolderLock::~FolderLock()
{
    // Closing the only descriptor of the open file lets the lock go.
    ::close(m_descriptor);
}

std::optional<FolderLock::Holder> FolderLock::holder(const QString &folder)
{
    const QString path = filePathIn(folder);
    const FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        // Without a lock file no copy has a lock on it, so this is an answer and not an error.
        if (errno == ENOENT)
            return std::nullopt;
        throw Error(
            QStringLiteral("Não foi possível abrir o arquivo de trava %1: %2.").arg(path, systemErrorText(errno)));
    }
    struct flock probe = wholeFile(F_WRLCK);
    // The kernel overwrites probe with a conflicting lock, or sets l_type to F_UNLCK when there is
    // none. For these locks it reports -1 as the process id, which is why the holder's own lines
    // are read. Since the lock belongs to the open file, this process's own FolderLock shows up as
    // a holder too, and closing this descriptor does not release it.
    if (::fcntl(file.get(), F_OFD_GETLK, &probe) != 0)
        throw Error(
            QStringLiteral("Não foi possível consultar a trava do arquivo %1: %2.").arg(path, systemErrorText(errno)));
    if (probe.l_type == F_UNLCK)
        return std::nullopt;
    return readHolder(file.get(), path);
}

} // namespace veltrano
