#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/stat.h>

namespace veltrano {

// What reading a file whole gave: its bytes; or no bytes and no error when there is no file; or why a file that
// is there cannot be read (the system's error number with it, 0 when the file is not a regular one or too large).
struct FileContent {
    std::optional<QByteArray> bytes;
    QString error;
    int errorNumber = 0;

    bool missing() const { return !bytes && error.isEmpty(); }
};

// Reads a file that a setting or the program names, whole, only when it is a regular file of at most maxBytes:
// a FIFO is opened without waiting for a writer and refused, a device (/dev/zero...), a socket or a folder is
// refused, and so is a file larger than maxBytes, before a byte of it is read into memory. The error is a reason a
// person reads ("não é um arquivo comum ..."), without the path: the caller names the file. When status is given
// it receives what fstat said of the opened file.
FileContent readRegularFile(const QString &path, qint64 maxBytes, struct stat *status = nullptr);

// The size a reason names: "64 KiB", "8 MiB".
QString byteSizeText(qint64 bytes);

} // namespace veltrano
