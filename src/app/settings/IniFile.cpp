#include "app/settings/IniFile.h"

#include "text/AnsiTextFile.h"
#include "text/RegularFile.h"
#include "text/SystemFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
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

const QByteArray utf8Mark("\xEF\xBB\xBF");

bool isValidUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// The bytes of a settings file and the form they were read in, which a write keeps.
struct IniBytes {
    QByteArray bytes;
    IniFile::TextForm form;
    qsizetype bodyStart = 0; // past the byte-order mark

    explicit IniBytes(QByteArray content)
        : bytes(std::move(content))
        , form(IniFile::textFormOf(bytes))
        , bodyStart(form.byteOrderMark ? utf8Mark.size() : 0)
    {
    }

    QString decode(qsizetype start, qsizetype end) const
    {
        const QByteArrayView line = QByteArrayView(bytes).sliced(start, end - start);
        return form.utf8 ? QString::fromUtf8(line) : fromWindows1252(line);
    }
};

struct Line {
    enum class Kind { Other, Section, Entry };

    qsizetype start = 0; // offset of the line's first byte
    qsizetype contentEnd = 0; // offset just past the line's text, before its CR LF, LF or CR
    qsizetype end = 0; // offset of the next line
    Kind kind = Kind::Other;
    bool blank = false; // nothing but blanks
    QString name; // section or key name, blanks dropped
    QString value; // entry value, blanks dropped
};

Line parseLine(const IniBytes &file, qsizetype start)
{
    const QByteArray &bytes = file.bytes;
    Line line;
    line.start = start;
    // A line ends at CR LF, LF or a lone CR (old Mac editors'), whichever comes first.
    qsizetype at = start;
    while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r')
        ++at;
    line.contentEnd = at;
    if (at < bytes.size())
        at += (bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') ? 2 : 1;
    line.end = at;

    const QString text = trimBlanks(file.decode(start, line.contentEnd));
    line.blank = text.isEmpty();
    if (text.startsWith(u'[')) {
        const qsizetype close = text.lastIndexOf(u']');
        if (close > 0) {
            line.kind = Line::Kind::Section;
            line.name = trimBlanks(QStringView(text).sliced(1, close - 1));
        }
    } else if (!text.startsWith(u';')) {
        const qsizetype equals = text.indexOf(u'=');
        if (equals > 0) {
            line.kind = Line::Kind::Entry;
            line.name = trimBlanks(QStringView(text).first(equals));
            line.value = trimBlanks(QStringView(text).sliced(equals + 1));
        }
    }
    return line;
}

std::vector<Line> parseLines(const IniBytes &file)
{
    std::vector<Line> lines;
    for (qsizetype start = file.bodyStart; start < file.bytes.size();) {
        lines.push_back(parseLine(file, start));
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

Location locate(const std::vector<Line> &lines, const QString &section, const QString &key)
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
        if (line.kind == Line::Kind::Section)
            break;
        if (line.kind == Line::Kind::Entry && !where.entry && sameName(line.name, key))
            where.entry = i;
        if (!line.blank)
            where.lastLineOfSection = i;
    }
    return where;
}

// A settings file holds a few keys of at most 2 047 characters each; one of this size is not one.
constexpr qint64 maxSettingsFileBytes = 16 * 1024 * 1024;

IniFile::Content readWholeFile(const QString &path)
{
    return readRegularFile(path, maxSettingsFileBytes);
}

// The line end of the file's written lines: the one its first line ends with (CR LF, LF or CR), CR LF for a
// file of one line or none.
QByteArray lineEndOf(const std::vector<Line> &lines, const QByteArray &bytes)
{
    for (const Line &line : lines) {
        if (line.end > line.contentEnd)
            return bytes.mid(line.contentEnd, line.end - line.contentEnd);
    }
    return QByteArrayLiteral("\r\n");
}

// What the line that ends at `end` lacks for a line to follow it: the line end, when it has none. Nothing at the
// start of the file or its text.
QByteArray lineEndMissingBefore(const QByteArray &bytes, qsizetype end, const QByteArray &lineEnd)
{
    if (end == 0 || bytes[end - 1] == '\n' || bytes[end - 1] == '\r'
        || (end == utf8Mark.size() && bytes.startsWith(utf8Mark)))
        return {};
    return lineEnd;
}

bool holdsLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

QByteArray encodeChecked(const QString &text, const QString &what, IniFile::TextForm form)
{
    QByteArray bytes = form.utf8 ? text.toUtf8() : toWindows1252(text);
    if ((form.utf8 ? QString::fromUtf8(bytes) : fromWindows1252(bytes)) != text)
        throw IniFile::InvalidValueError(
            QStringLiteral("%1 tem caracteres que o arquivo de configurações não comporta (ele está gravado em %2)")
                .arg(what, form.utf8 ? QStringLiteral("UTF-8") : QStringLiteral("Windows-1252")));
    return bytes;
}

} // namespace

IniFile::TextForm IniFile::textFormOf(QByteArrayView bytes)
{
    TextForm form;
    form.byteOrderMark = bytes.startsWith(utf8Mark);
    form.utf8 = isValidUtf8(form.byteOrderMark ? bytes.sliced(utf8Mark.size()) : bytes);
    return form;
}

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
}

IniFile::Content IniFile::readContent(const QString &path)
{
    return readWholeFile(path);
}

std::optional<QString> IniFile::readValue(const QString &section, const QString &key) const
{
    const IniFile::Content content = readWholeFile(m_path);
    // A file that is there but cannot be read must not pass for a missing one: the program would run on
    // defaults in place of the settings it was given.
    if (!content.error.isEmpty())
        throw ReadError(QStringLiteral("O arquivo de configurações %1 existe, mas não pôde ser lido: %2.")
                            .arg(QFileInfo(m_path).absoluteFilePath(), content.error));
    if (!content.bytes)
        return std::nullopt;
    return valueIn(*content.bytes, section, key);
}

std::optional<QString> IniFile::valueIn(const QByteArray &content, const QString &section, const QString &key)
{
    const IniBytes file(content);
    const std::vector<Line> lines = parseLines(file);
    const Location where = locate(lines, section, key);
    if (!where.entry)
        return std::nullopt;

    QString value = lines[*where.entry].value;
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
    const qulonglong limit = hexadecimal ? 0xFFFFFFFFULL : (negative ? 2147483648ULL : 2147483647ULL);
    return number <= limit && number != 0;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    if (section.isEmpty() || holdsLineBreak(section) || section.contains(u']') || trimBlanks(section) != section)
        throw InvalidValueError(
            QStringLiteral("\"%1\" não pode ser nome de seção do arquivo de configurações").arg(section));
    if (key.isEmpty() || holdsLineBreak(key) || key.contains(u'=') || key.startsWith(u'[') || key.startsWith(u';')
        || trimBlanks(key) != key)
        throw InvalidValueError(QStringLiteral("\"%1\" não pode ser chave do arquivo de configurações").arg(key));
    // A line break would let the value add lines of its own to the file.
    if (holdsLineBreak(value))
        throw InvalidValueError(QStringLiteral("O valor de \"%1\" não pode conter uma quebra de linha").arg(key));

    const QString fullPath = QFileInfo(m_path).absoluteFilePath();
    const auto unableToWrite = [&fullPath](const QString &reason) {
        return WriteError(QStringLiteral("Unable to write to ") + fullPath + QStringLiteral(": ") + reason);
    };

    // Every other line is kept, so they must be read first.
    const IniFile::Content existing = readWholeFile(m_path);
    if (!existing.error.isEmpty())
        throw unableToWrite(existing.error);
    // A new file is written in UTF-8, the system's code page; an existing one keeps the form it was read in.
    IniBytes file(existing.bytes.value_or(QByteArray()));
    const QByteArray sectionBytes
        = encodeChecked(section, QStringLiteral("O nome de seção \"%1\"").arg(section), file.form);
    const QByteArray keyBytes = encodeChecked(key, QStringLiteral("O nome de chave \"%1\"").arg(key), file.form);
    const QByteArray valueBytes = encodeChecked(value, QStringLiteral("O valor de \"%1\"").arg(key), file.form);

    QByteArray &bytes = file.bytes;
    const std::vector<Line> lines = parseLines(file);
    const QByteArray lineEnd = lineEndOf(lines, bytes);
    const QByteArray entryLine = keyBytes + '=' + valueBytes + lineEnd;
    const Location where = locate(lines, section, key);
    if (where.entry) {
        const Line &line = lines[*where.entry];
        bytes.replace(line.start, line.end - line.start, entryLine);
    } else if (where.section) {
        const Line &line = lines[where.lastLineOfSection];
        bytes.insert(line.end, lineEndMissingBefore(bytes, line.end, lineEnd) + entryLine);
    } else {
        bytes.append(
            lineEndMissingBefore(bytes, bytes.size(), lineEnd) + '[' + sectionBytes + ']' + lineEnd + entryLine);
    }

    // A file in Windows-1252 whose only bytes that were not UTF-8 stood in the line replaced would read as UTF-8
    // from now on, and its other values would change: it is written in UTF-8 then, every value as it read.
    if (!file.form.utf8 && textFormOf(bytes).utf8) {
        const QByteArray body = fromWindows1252(QByteArrayView(bytes).sliced(file.bodyStart)).toUtf8();
        bytes = QByteArrayView(bytes).first(file.bodyStart).toByteArray() + body;
    }

    // A file replaced through a symbolic link would put a regular file in the link's place and leave the old
    // content, a clear password perhaps, in the link's target: the target is what gets replaced.
    QString target = m_path;
    if (const QFileInfo link(m_path); link.isSymLink()) {
        target = link.canonicalFilePath();
        if (target.isEmpty())
            throw unableToWrite(QStringLiteral("é um link simbólico para %1, que não existe")
                                    .arg(QDir::toNativeSeparators(link.symLinkTarget())));
    }
    try {
        replaceFile(target, bytes, Durability::Flushed);
    } catch (const FileWriteError &error) {
        throw unableToWrite(error.reason());
    }
}

} // namespace veltrano
