#pragma once

#include "text/Failure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include "text/Windows1252.h"

#include <optional>
#include <stdexcept>

namespace veltrano {

// A text file could not be written; message() names the file and the reason.
class FileWriteError : public Failure {
public:
    explicit FileWriteError(const QString &message, QString reason = QString())
        : Failure(message)
        , m_reason(std::move(reason))
    {
    }
    // The system's word for what went wrong ("No space left on device", ...), when the system gave one.
    const QString &reason() const { return m_reason; }

private:
    QString m_reason;
};

// The lines in Windows-1252, each followed by CR LF: the bytes of a file written by writeAnsiTextFile.
QByteArray windows1252Lines(const QStringList &lines);

// Whether a replaced file is flushed to disk before it takes the old one's place.
enum class Durability {
    // Copies of what the database and the platform hold: the system writes them out within seconds.
    Unflushed,
    // Files that nothing else holds (settings, records of additions in flight): on disk before the rename, so
    // that even a crash right after it cannot leave an empty file where the old one was, and the folder flushed
    // after it, so that the new file is there after a crash.
    Flushed,
};

// Replaces the file's content. The bytes go to a temporary file in the same folder that is renamed over the
// target only once every byte is written, so a failure (a full disk, a file-size limit, a lost permission)
// leaves the old file whole and no temporary file behind. The new file keeps the old one's permissions, or with
// `mode` has exactly those permissions (0640...) whatever the old file and the umask. Throws FileWriteError naming
// the path and the reason.
void replaceFile(
    const QString &path, const QByteArray &content, Durability durability, std::optional<unsigned> mode = std::nullopt);

// Writes each line followed by CR LF in Windows-1252, without a byte-order mark, replacing an existing file
// through replaceFile, unflushed: these files are copies of what the database and the platform hold, and a flush
// per file would cost more than the request that produced it.
void writeAnsiTextFile(const QString &path, const QStringList &lines, std::optional<unsigned> mode = std::nullopt);

// Gives the file `from` the name `to` unless something has that name, in one step (RENAME_NOREPLACE, or a second
// hard link where the file system lacks it): 0, or the error number (EEXIST when the name is taken). Where the
// file system has neither, CheckThenRename looks at the name first and renames (not atomic: fit for files that
// only this program names); Atomic gives the error instead.
enum class RenameFallback { Atomic, CheckThenRename };
int renameWithoutReplacing(const QByteArray &from, const QByteArray &to, RenameFallback fallback);

// The same for a file that must not replace another: when the name is taken, the file gets the first free one of
// "name (2).ext", "name (3).ext"... Gives the path written.
QString writeNewAnsiTextFile(const QString &path, const QStringList &lines);

} // namespace veltrano
