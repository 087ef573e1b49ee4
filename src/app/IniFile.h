#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace veltrano {

// A settings file in the classic Windows ini layout, read and written the way the Windows profile functions do:
// - "[Section]" lines open sections; "key=value" lines hold settings; lines starting with ";" are comments.
// - Section and key names match without regard to case; the first matching section and key win.
// - Blanks around names and values are dropped, and a value wrapped in a matching pair of double or single
//   quotation marks loses them. Values are read up to maxValueLength characters; the rest is cut off.
// - A missing or unreadable file, section or key reads as absent (the caller's default); reading never creates
//   the file.
// - The file is 8-bit text in Windows-1252.
// - A write changes one key in place, or adds it after the last line of its section, or adds the section at the
//   end of the file; every other line stays byte for byte as it was. Written lines end in CR LF. The new content
//   goes to a temporary file in the same folder that is then renamed over the old one, so a failed write never
//   leaves half a file. The first write creates the file.
class IniFile {
public:
    // A write that could not be done. what(): "Unable to write to " followed by the file's full path.
    class WriteError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // A value, key or section name that the file cannot hold (a line break, a character without a
    // Windows-1252 code, ...). Nothing is written.
    class InvalidValueError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    static constexpr int maxValueLength = 2047;

    explicit IniFile(QString path);

    const QString &path() const { return m_path; }

    // The value of the key, or nothing when the file, the section or the key is absent.
    std::optional<QString> readValue(const QString &section, const QString &key) const;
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
