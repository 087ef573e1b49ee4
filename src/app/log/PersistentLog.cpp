#include "app/log/PersistentLog.h"

#include "app/log/LocalTimeStamps.h"

#include "app/settings/InstallationSettings.h"
#include "text/SystemFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrano {

namespace {

const char *levelName(PersistentLog::Severity severity)
{
    switch (severity) {
    case PersistentLog::Severity::Error:
        return "error";
    case PersistentLog::Severity::Warning:
        return "warning";
    case PersistentLog::Severity::Info:
        return "info";
    }
    return "info";
}

std::optional<QString> writeAll(int descriptor, const QByteArray &bytes)
{
    if (writeFully(descriptor, bytes.constData(), size_t(bytes.size())))
        return std::nullopt;
    return systemErrorText(errno);
}

} // namespace

QString PersistentLog::filePathIn(const QString &homeFolder)
{
    return QDir(homeFolder).filePath(folderName() + QLatin1Char('/') + fileName());
}

bool PersistentLog::isJournalStream(const QProcessEnvironment &environment, int descriptor)
{
    const QString stream = environment.value(QStringLiteral("JOURNAL_STREAM"));
    const qsizetype colon = stream.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = stream.first(colon).toULongLong(&deviceOk);
    const qulonglong inode = stream.sliced(colon + 1).toULongLong(&inodeOk);
    struct stat status { };
    if (!deviceOk || !inodeOk || ::fstat(descriptor, &status) != 0)
        return false;
    return qulonglong(status.st_dev) == device && qulonglong(status.st_ino) == inode;
}

PersistentLog::Options PersistentLog::optionsFor(
    const QString &homeFolder, const InstallationSettings &installation, const QProcessEnvironment &environment)
{
    Options options;
    options.filePath = filePathIn(homeFolder);
    options.maxBytes = installation.logMaxBytes;
    options.generations = installation.logGenerations;
    options.journal = isJournalStream(environment);
    return options;
}

PersistentLog::PersistentLog(Options options)
    : m_options(std::move(options))
{
}

void PersistentLog::setFailureReporter(std::function<void(const QString &)> reporter)
{
    std::lock_guard lock(m_mutex);
    m_reportFailure = std::move(reporter);
}

namespace {

// Whether a character is written as an escape: backslash, CR, LF and the other control characters but tab.
bool isEscaped(QChar c)
{
    return c == u'\\' || (c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7f;
}

// One character of a record as it is written: backslash, CR, LF and other control characters escaped.
void appendEscaped(QString &line, QChar c)
{
    if (c == u'\\')
        line += QLatin1String("\\\\");
    else if (c == u'\r')
        line += QLatin1String("\\r");
    else if (c == u'\n')
        line += QLatin1String("\\n");
    else if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7f)
        line += QLatin1String("\\x") + QString::number(c.unicode(), 16).rightJustified(2, u'0').toUpper();
    else
        line += c;
}

// The bytes a UTF-16 unit adds in UTF-8; a surrogate pair counts whole at its first unit.
qsizetype utf8Bytes(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return 1;
    if (u < 0x800)
        return 2;
    if (c.isHighSurrogate())
        return 4;
    return c.isLowSurrogate() ? 0 : 3;
}

// The mark that ends a record cut to its cap.
QString cutMark(qsizetype omittedCharacters)
{
    return QStringLiteral(" [registro cortado: %1 caracteres omitidos]").arg(omittedCharacters);
}

} // namespace

QString PersistentLog::escapedLine(const QString &text)
{
    // Most records hold nothing to escape: the text itself, shared.
    if (std::none_of(text.cbegin(), text.cend(), isEscaped))
        return text;
    QString line;
    line.reserve(text.size() + 16);
    qsizetype plainFrom = 0; // characters written as they are go a run at a time
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isEscaped(text[i]))
            continue;
        line.append(text.constData() + plainFrom, i - plainFrom);
        appendEscaped(line, text[i]);
        plainFrom = i + 1;
    }
    line.append(text.constData() + plainFrom, text.size() - plainFrom);
    return line;
}

QString PersistentLog::cappedLine(const QString &text, qsizetype maxBytes)
{
    const QString whole = escapedLine(text);
    if (whole.toUtf8().size() <= maxBytes)
        return whole;
    // Cut between characters of the text, so that no escape or surrogate pair is split, leaving room for the mark.
    const qsizetype markBytes = cutMark(text.size()).toUtf8().size(); // the longest the mark can be here
    QString line;
    qsizetype bytes = 0;
    qsizetype kept = 0;
    for (; kept < text.size(); ++kept) {
        const QChar c = text.at(kept);
        if (c.isLowSurrogate()) {
            line += c; // its bytes were counted with the first unit of its pair
            continue;
        }
        QString piece;
        appendEscaped(piece, c);
        qsizetype pieceBytes = 0;
        for (const QChar unit : std::as_const(piece))
            pieceBytes += utf8Bytes(unit);
        if (bytes + pieceBytes + markBytes > maxBytes)
            break;
        line += piece;
        bytes += pieceBytes;
    }
    return line + cutMark(text.size() - kept);
}

namespace {

// The zone read once: the C library's local time reads /etc/localtime again at every conversion.
const QTimeZone &systemZone()
{
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    return zone;
}

LocalTimeStamps &systemZoneStamps()
{
    static LocalTimeStamps stamps(systemZone());
    return stamps;
}

// The stamp of a time in the system's zone.
QByteArray timeStampBytes(const QDateTime &time)
{
    const qint64 msecs = time.isValid() ? time.toMSecsSinceEpoch() : 0;
    if (time.isValid() && systemZone().isValid() && LocalTimeStamps::covers(msecs))
        return systemZoneStamps().stamp(msecs);
    return LocalTimeStamps::stampOfLocal(systemZone().isValid() ? time.toTimeZone(systemZone()) : time.toLocalTime());
}

} // namespace

QString PersistentLog::timeStamp(const QDateTime &time)
{
    return QString::fromUtf8(timeStampBytes(time));
}

void PersistentLog::record(Severity severity, const QString &text)
{
    write(severity, scrubbed(text), true);
}

void PersistentLog::record(Severity severity, const ScrubbedText &text)
{
    write(severity, text, true);
}

void PersistentLog::recordInFile(Severity severity, const QString &text)
{
    write(severity, scrubbed(text), false);
}

void PersistentLog::recordInFile(Severity severity, const ScrubbedText &text)
{
    write(severity, text, false);
}

namespace {

// The line of a record: the prefix, then the text escaped and cut so that the whole line, its end included, takes
// at most capBytes.
QByteArray recordLine(const QByteArray &prefix, const QString &text, qsizetype capBytes)
{
    const qsizetype textBytes = qMax(capBytes - prefix.size() - 1, qsizetype(0));
    // The whole text escaped, converted once; only a record beyond its cap is cut.
    const QByteArray whole = PersistentLog::escapedLine(text).toUtf8();
    if (whole.size() <= textBytes) {
        QByteArray line;
        line.reserve(prefix.size() + whole.size() + 1);
        line.append(prefix).append(whole).append('\n');
        return line;
    }
    return prefix + PersistentLog::cappedLine(text, textBytes).toUtf8() + '\n';
}

QString cannotWrite(const QString &where, const QString &reason)
{
    return QStringLiteral("Não foi possível gravar o registro de eventos em %1: %2. O processamento continua.")
        .arg(where, reason);
}

} // namespace

std::optional<QString> PersistentLog::writeToJournal(Severity severity, const QString &text)
{
    const QByteArray prefix = '<' + QByteArray::number(int(severity)) + '>';
    const std::optional<QString> failure
        = writeAll(m_options.journalDescriptor, recordLine(prefix, text, maxRecordBytes));
    if (!failure) {
        m_journalFailing = false;
        return std::nullopt;
    }
    if (m_journalFailing)
        return std::nullopt;
    m_journalFailing = true;
    return cannotWrite(QStringLiteral("stderr"), *failure);
}

void PersistentLog::write(Severity severity, const ScrubbedText &text, bool toJournal)
{
    const QString &scrubbed = text.text();
    const QByteArray filePrefix = timeStampBytes(QDateTime::currentDateTimeUtc()) + ' ' + levelName(severity) + ' ';
    // One record never takes more than its cap, nor more than a whole generation of the file.
    const QByteArray fileLine = recordLine(filePrefix, scrubbed, qMin(maxRecordBytes, qsizetype(m_options.maxBytes)));

    QStringList messages;
    std::function<void(const QString &)> report;
    {
        std::lock_guard lock(m_mutex);
        const std::optional<QString> fileFailure = appendToFile(fileLine);
        if (!fileFailure) {
            m_fileFailing = false;
        } else if (!m_fileFailing) {
            m_fileFailing = true;
            messages << cannotWrite(m_options.filePath, *fileFailure);
            // The administrator reads the journal: the file's failure is told there too.
            if (m_options.journal) {
                if (const auto journalMessage = writeToJournal(Severity::Error, messages.last()))
                    messages << *journalMessage;
            }
        }
        if (toJournal && m_options.journal) {
            if (const auto journalMessage = writeToJournal(severity, scrubbed))
                messages << *journalMessage;
        }
        if (!messages.isEmpty())
            report = m_reportFailure;
    }
    if (report) {
        for (const QString &message : std::as_const(messages))
            report(message);
    }
}

void PersistentLog::reportFailure(const QString &message)
{
    const ScrubbedText text = scrubbed(message);
    record(Severity::Error, text);
    std::function<void(const QString &)> report;
    {
        std::lock_guard lock(m_mutex);
        report = m_reportFailure;
    }
    if (report)
        report(text.text());
}

std::optional<QString> PersistentLog::openFile()
{
    m_file.reset();
    const QByteArray path = QFile::encodeName(m_options.filePath);
    const int flags = O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC;
    int descriptor = ::open(path.constData(), flags, 0640);
    if (descriptor < 0 && errno == ENOENT) {
        const QString folder = QFileInfo(m_options.filePath).absolutePath();
        if (const int error = makeFolder(folder, privateFolderMode))
            return QStringLiteral("a pasta %1 não pôde ser criada: %2").arg(folder, systemErrorText(error));
        descriptor = ::open(path.constData(), flags, 0640);
    }
    if (descriptor < 0)
        return systemErrorText(errno);
    m_file.emplace(descriptor);
    return std::nullopt;
}

std::optional<QString> PersistentLog::appendToFile(const QByteArray &line)
{
    // Another copy may rotate the file while ours is open, or between our open and our lock: then the name leads
    // to a new file, and the record goes there instead.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (!m_file) {
            if (const auto failure = openFile())
                return failure;
        }
        const int descriptor = m_file->get();
        if (::flock(descriptor, LOCK_EX) != 0) {
            const QString failure = systemErrorText(errno);
            m_file.reset();
            return failure;
        }
        bool reopen = false;
        const std::optional<QString> failure = appendLocked(descriptor, line, reopen);
        ::flock(descriptor, LOCK_UN);
        if (failure || reopen)
            m_file.reset(); // a failing file is opened afresh for the next record, which may find it mended
        if (!reopen)
            return failure;
    }
    return QStringLiteral("o arquivo %1 foi trocado repetidas vezes durante a gravação").arg(m_options.filePath);
}

std::optional<QString> PersistentLog::appendLocked(int descriptor, const QByteArray &line, bool &reopen)
{
    const QByteArray path = QFile::encodeName(m_options.filePath);
    struct stat opened { };
    struct stat named { };
    if (::fstat(descriptor, &opened) != 0)
        return systemErrorText(errno);
    if (::stat(path.constData(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
        reopen = true;
        return std::nullopt;
    }
    if (opened.st_size > 0 && opened.st_size + line.size() > m_options.maxBytes) {
        reopen = true;
        return rotate();
    }
    // A record that another writer (or a crash) left without its line end must not swallow this one.
    char last = '\n';
    if (opened.st_size > 0 && ::pread(descriptor, &last, 1, opened.st_size - 1) != 1)
        last = '\n';
    const QByteArray record = last == '\n' ? line : '\n' + line;
    const std::optional<QString> failure = writeAll(descriptor, record);
    if (failure) {
        // A record cut short (a full disk) is taken back whole. Should that fail as well, the next record still
        // starts on a line of its own (above).
        [[maybe_unused]] const int truncated = ::ftruncate(descriptor, opened.st_size);
    }
    return failure;
}

std::optional<QString> PersistentLog::rotate()
{
    const auto generation = [this](int n) { return QFile::encodeName(m_options.filePath + u'.' + QString::number(n)); };
    const QByteArray current = QFile::encodeName(m_options.filePath);
    const auto failed = [](const QByteArray &name) {
        return QStringLiteral("%1 não pôde ser renomeado: %2").arg(QFile::decodeName(name), systemErrorText(errno));
    };

    if (m_options.generations <= 0) {
        if (::unlink(current.constData()) != 0 && errno != ENOENT)
            return failed(current);
        return std::nullopt;
    }
    if (::unlink(generation(m_options.generations).constData()) != 0 && errno != ENOENT)
        return failed(generation(m_options.generations));
    for (int n = m_options.generations - 1; n >= 1; --n) {
        if (::rename(generation(n).constData(), generation(n + 1).constData()) != 0 && errno != ENOENT)
            return failed(generation(n));
    }
    if (::rename(current.constData(), generation(1).constData()) != 0 && errno != ENOENT)
        return failed(current);
    return std::nullopt;
}

} // namespace veltrano
