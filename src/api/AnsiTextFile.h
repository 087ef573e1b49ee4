#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace veltrano {

// A text file could not be written; what() names the file and the reason.
class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text in Windows-1252, the ANSI code page of the workstations the files are read on. Each character that
// the code page cannot hold (a surrogate pair counts as one character) becomes one '?'.
QByteArray toWindows1252(const QString &text);

// Windows-1252 bytes as text. The five bytes the code page leaves unused read as the control character of the
// same number, as Windows reads them.
QString fromWindows1252(QByteArrayView bytes);

// Writes each line followed by CR LF in Windows-1252, without a byte-order mark, replacing an existing file.
// The text goes to a temporary file in the same folder that is renamed over the target, so a failure never
// leaves half a file. The file is not flushed to disk: these files are copies of what the database and the
// platform hold, and a flush per file would cost more than the request that produced it; the system writes them
// out within seconds. Throws FileWriteError naming the path and the reason.
void writeAnsiTextFile(const QString &path, const QStringList &lines);

// The same for a file that must not replace another: when the name is taken, the file gets the first free one of
// "name (2).ext", "name (3).ext"... Gives the path written.
QString writeNewAnsiTextFile(const QString &path, const QStringList &lines);

} // namespace veltrano
