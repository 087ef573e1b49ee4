/*
 * Reads and changes single settings in an ini file while working on its raw bytes. Both directions
 * split the bytes into lines with their offsets and locate the section and key among them. Reading
 * then returns the parsed value, and writing cuts or inserts bytes at those offsets, which leaves
 * the other lines untouched. Nothing is cached: each read or write loads the file again, and each
 * write replaces it whole.
 */
#include "app/IniFile.h"

#include "api/AnsiTextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <vector>

namespace veltrano {

namespace {

// The blanks that the profile functions drop: C white space, not the no-break space.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

QString trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

// The three offsets count bytes of the file, not characters of the decoded text, so writeString
// can use them directly on the bytes. Lines of kind Other are comments, blank lines and text that
// is neither a header nor an entry.
struct Line {
    enum class Kind { Other, Section, Entry };

    qsizetype start = 0; // offset of the line's first byte
    qsizetype contentEnd = 0; // offset just past the line's text, before CR LF or LF
    qsizetype end = 0; // offset of the next line
    Kind kind = Kind::Other;
    QString name; // section or key name, blanks dropped
    QString value; // entry value, blanks dropped
};

Line parseLine(const QByteArray &bytes, qsizetype start)
{
    Line line;
    line.start = start;
    const qsizetype lineFeed = bytes.indexOf('\n', start);
    line.end = lineFeed < 0 ? bytes.size() : lineFeed + 1;
    line.contentEnd = lineFeed < 0 ? bytes.size() : lineFeed;
    if (line.contentEnd > start && bytes[line.contentEnd - 1] == '\r')
        --line.contentEnd;

    const QString text = trimBlanks(fromWindows1252(QByteArrayView(bytes).sliced(start, line.contentEnd - start)));
    if (text.startsWith(u'[')) {
        // Takes the last bracket and ignores what follows it, so "[Main] x" opens the section
        // "Main". Without a closing bracket the line stays Other and does not end the section
        // before it.
        const qsizetype close = text.lastIndexOf(u']');
        if (close > 0) {
            line.kind = Line::Kind::Section;
            line.name = trimBlanks(QStringView(text).sliced(1, close - 1));
        }
    } else if (!text.startsWith(u';')) {
        const qsizetype equals = text.indexOf(u'=');
        // The first equals sign divides the line, so "a=b=c" is the key "a" with the value "b=c".
        // A line that begins with the sign has no name and is not an entry.
        if (equals > 0) {
            line.kind = Line::Kind::Entry;
            line.name = trimBlanks(QStringView(text).first(equals));
            line.value = trimBlanks(QStringView(text).sliced(equals + 1));
        }
    }
    return line;
}

std::vector<Line> parseLines(const QByteArray &bytes)
{
    std::vector<Line> lines;
    // Each line ends past its start, even a blank one, because its line feed is included; the loop
    // therefore moves on and ends. An empty file gives no lines.
    for (qsizetype start = 0; start < bytes.size();) {
        lines.push_back(parseLine(bytes, start));
        start = lines.back().end;
    }
    return lines;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Where a key stands in the file: the first section of that name and the first entry of that key in it.
struct Location {
    std::optional<size_t> section; // line of the section's header
    std::optional<size_t> entry; // line of the key
    size_t lastLineOfSection = 0; // last line of the section that is not blank
};

Location locate(const std::vector<Line> &lines, const QByteArray &bytes, const QString &section, const QString &key)
{
    Location where;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line &line = lines[i];
        if (!where.section) {
            if (line.kind == Line::Kind::Section && sameName(line.name, section)) {
                where.section = i;
                where.lastLineOfSection = i;
            }
            continue;
        }
        // The search stops at the next header of whatever name, so a second section with the same
        // name further down is not looked at.
        if (line.kind == Line::Kind::Section)
            break;
        if (line.kind == Line::Kind::Entry && !where.entry && sameName(line.name, key))
            where.entry = i;
        // Blank lines do not move the insertion point, which keeps a new key above the gap before
        // the next section. In "[A]", "x=1", "", "[B]" the last line of A is index 1, so a new key
        // follows "x=1".
        if (!trimBlanks(fromWindows1252(QByteArrayView(bytes).sliced(line.start, line.contentEnd - line.start)))
                 .isEmpty())
            where.lastLineOfSection = i;
    }
    return where;
}

std::optional<QByteArray> readWholeFile(const QString &path)
{
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // A read that fails partway gives nothing instead of the part already read; otherwise
    // writeString could write a shortened file back.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

bool holdsLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

QByteArray encodeChecked(const QString &text, const QString &what)
{
    QByteArray bytes = toWindows1252(text);
    // Converts back and compares, so a character that Windows-1252 cannot hold is reported instead
    // of being stored as something else.
    if (fromWindows1252(bytes) != text)
        throw IniFile::InvalidValueError(
            QStringLiteral("%1 has characters that the settings file cannot hold (it is written in Windows-1252)")
                .arg(what)
                .toStdString());
    return bytes;
}

} // namespace

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
}

std::optional<QString> IniFile::readValue(const QString &section, const QString &key) const
{
    const std::optional<QByteArray> bytes = readWholeFile(m_path);
    if (!bytes)
        return std::nullopt;
    const std::vector<Line> lines = parseLines(*bytes);
    const Location where = locate(lines, *bytes, section, key);
    if (!where.entry)
        return std::nullopt;

    QString value = lines[*where.entry].value;
    // Blanks were dropped outside the quotation marks, so those inside survive. The size check
    // keeps a value that is a lone quotation mark from counting as both ends of a pair.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    value.truncate(maxValueLength);
    return value;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    return readValue(section, key).value_or(defaultValue);
}

bool IniFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    const std::optional<QString> value = readValue(section, key);
    if (!value)
        return defaultValue;

    QStringView digits(*value);
    bool negative = false;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        negative = digits.front() == u'-';
        digits = digits.sliced(1);
    }
    const bool hexadecimal = digits.startsWith(u"0x", Qt::CaseInsensitive);
    if (hexadecimal)
        digits = digits.sliced(2);
    const auto isDigit = [hexadecimal](QChar c) {
        return (c >= u'0' && c <= u'9') || (hexadecimal && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
    };
    // Whole numbers are 32-bit, as the profile functions read them: a longer run of digits is not a number.
    if (digits.isEmpty() || digits.size() > 16 || !std::all_of(digits.begin(), digits.end(), isDigit))
        return false;
    const qulonglong number = digits.toULongLong(nullptr, hexadecimal ? 16 : 10);
    // The sign matters only for the decimal limit: "-2147483648" is true, "2147483648" is false.
    // Hexadecimal numbers may use all 32 bits, so "0xFFFFFFFF" is true.
    const qulonglong limit = hexadecimal ? 0xFFFFFFFFULL : (negative ? 2147483648ULL : 2147483647ULL);
    return number <= limit && number != 0;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    // Names that parseLine would read back differently are refused, since the key written could
    // not be found again under that name.
    if (section.isEmpty() || holdsLineBreak(section) || section.contains(u']') || trimBlanks(section) != section)
        throw InvalidValueError(
            QStringLiteral("\"%1\" cannot be a section name of the settings file").arg(section).toStdString());
    if (key.isEmpty() || holdsLineBreak(key) || key.contains(u'=') || key.startsWith(u'[') || key.startsWith(u';')
        || trimBlanks(key) != key)
        throw InvalidValueError(QStringLiteral("\"%1\" cannot be a key of the settings file").arg(key).toStdString());
    // A line break would let the value add lines of its own to the file.
    if (holdsLineBreak(value))
        throw InvalidValueError(QStringLiteral("The value of \"%1\" cannot hold a line break").arg(key).toStdString());
    // Encoded before the file is opened, so an invalid name or value throws with the file
    // untouched.
    const QByteArray sectionBytes = encodeChecked(section, QStringLiteral("The section name \"%1\"").arg(section));
    const QByteArray keyBytes = encodeChecked(key, QStringLiteral("The key name \"%1\"").arg(key));
    const QByteArray valueBytes = encodeChecked(value, QStringLiteral("The value of \"%1\"").arg(key));

    const QString fullPath = QFileInfo(m_path).absoluteFilePath();
    const auto unableToWrite
        = [&fullPath] { return WriteError(QString(QStringLiteral("Unable to write to ") + fullPath).toStdString()); };

    QByteArray bytes;
    // A missing file starts as empty content, but one that exists and cannot be read throws;
    // treating it as empty would discard its other settings.
    if (QFileInfo::exists(m_path)) {
        std::optional<QByteArray> existing = readWholeFile(m_path);
        if (!existing)
            throw unableToWrite();
        bytes = std::move(*existing);
    }

    const QByteArray entryLine = keyBytes + '=' + valueBytes + "\r\n";
    const std::vector<Line> lines = parseLines(bytes);
    const Location where = locate(lines, bytes, section, key);
    if (where.entry) {
        const Line &line = lines[*where.entry];
        // The old line break is replaced together with the line, because entryLine brings its own.
        bytes.replace(line.start, line.end - line.start, entryLine);
    } else if (where.section) {
        const Line &line = lines[where.lastLineOfSection];
        // When the section's last line also ends the file without a line break, one is put in
        // first; otherwise the new key would be joined to that line's text.
        const bool ended = line.end > line.contentEnd;
        bytes.insert(line.end, ended ? entryLine : QByteArray("\r\n") + entryLine);
    } else {
        if (!bytes.isEmpty() && !bytes.endsWith('\n'))
            bytes.append("\r\n");
        bytes.append('[' + sectionBytes + "]\r\n" + entryLine);
    }

    QSaveFile file(m_path);
    // commit is reached only after the full content was accepted; leaving without it discards the
    // temporary file and keeps the old one.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw unableToWrite();
}

} // namespace veltrano
