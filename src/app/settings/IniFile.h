#pragma once

#include "text/Failure.h"
#include "text/RegularFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace veltrano {

// A settings file in the classic Windows ini layout, read and written the way the Windows profile functions do:
// - "[Section]" lines open sections; "key=value" lines hold settings; lines starting with ";" are comments.
//   A line ends at CR LF, LF or a lone CR (a file saved by an old editor).
// - Section and key names match without regard to case; the first matching section and key win.
// - Blanks around names and values are dropped, and a value wrapped in a matching pair of double or single
//   quotation marks loses them. Values are read up to maxValueLength characters; the rest is cut off.
// - A missing file, section or key reads as absent (the caller's default); reading never creates the file. A
//   file that is there but cannot be read (permissions, a folder of that name, a FIFO or any other file that is
//   not a regular one) is a ReadError, never defaults.
// - A file that is valid UTF-8, with or without a byte-order mark, is read as UTF-8; anything else as
//   Windows-1252 (files copied from a Windows installation). A write keeps the form the file was read in, mark
//   included (but for a Windows-1252 file that the write would turn into valid UTF-8: it becomes UTF-8, its
//   values unchanged); a new file is UTF-8 without a mark, the system's code page.
// - A write changes one key in place, or adds it after the last line of its section, or adds the section at the
//   end of the file; every other line stays byte for byte as it was. Written lines end as the file's first line
//   does (CR LF, LF or CR); in a file without a line end yet, in CR LF. The new content
//   goes to a temporary file in the same folder, flushed to disk, that is then renamed over the old one, so a
//   failed write (a full disk) leaves the old file whole. The first write creates the file.
class IniFile {
public:
    // A write that could not be done. message(): "Unable to write to " followed by the file's full path, ": " and
    // the reason.
    class WriteError : public Failure {
    public:
        using Failure::Failure;
    };

    // A file that is there but cannot be read; message() names the file and the reason.
    class ReadError : public Failure {
    public:
        using Failure::Failure;
    };

    // How a file's bytes are read and written back.
    struct TextForm {
        bool utf8 = true; // else Windows-1252
        bool byteOrderMark = false; // the file starts with the UTF-8 byte-order mark, which is kept
    };
    static TextForm textFormOf(QByteArrayView bytes);

    // A value, key or section name that the file cannot hold (a line break, a character without a
    // Windows-1252 code, ...). Nothing is written.
    class InvalidValueError : public Failure {
    public:
        using Failure::Failure;
    };

    static constexpr int maxValueLength = 2047;

    explicit IniFile(QString path);

    // A file's bytes read whole, for a file read key by key with valueIn: no bytes and no error for a missing
    // file; for one that is there but cannot be read, the reason and the system's error number (EACCES...; 0
    // when it is not a regular file).
    using Content = FileContent;
    static Content readContent(const QString &path);

    const QString &path() const { return m_path; }

    // The value of the key, or nothing when the file, the section or the key is absent. Throws ReadError for a
    // file that cannot be read (so do the other reads).
    std::optional<QString> readValue(const QString &section, const QString &key) const;
    // The same for the content of a file.
    static std::optional<QString> valueIn(const QByteArray &content, const QString &section, const QString &key);
    QString readString(const QString &section, const QString &key, const QString &defaultValue) const;
    // The value read as a whole number ("0x" or "0X" before hexadecimal digits): any number other than zero is
    // true; a value that is not a whole number is false; an absent key gives defaultValue.
    bool readBool(const QString &section, const QString &key, bool defaultValue) const;

    // Sets one key. Throws InvalidValueError for what the file cannot hold, WriteError when the file cannot be
    // written (a read-only file or folder, a missing folder, a path that is a folder, ...).
    void writeString(const QString &section, const QString &key, const QString &value);

private:
    QString m_path;
};

} // namespace veltrano
