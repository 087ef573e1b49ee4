#include "export/AdditionRecordFolder.h"

#include "text/AnsiTextFile.h"
#include "text/SystemFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrano {

namespace {

QString fileNameOf(const AdditionKey &key)
{
    return QStringLiteral("Aditivo-%1-%2-%3-%4.txt").arg(key.bordero).arg(key.addition).arg(key.merchant).arg(key.area);
}

// The key of a record's file name; nothing for any other name, including one that reads as a key but is not
// spelled as the program spells it ("Aditivo-01-2-3-4.txt"): the program could never find or remove that file by
// its key.
std::optional<AdditionKey> keyOfFileName(const QString &name)
{
    static const QRegularExpression form(QStringLiteral("^Aditivo-(-?\\d+)-(-?\\d+)-(-?\\d+)-(-?\\d+)\\.txt$"));
    const QRegularExpressionMatch match = form.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok[4] = {};
    const AdditionKey key { match.captured(1).toLongLong(&ok[0]), match.captured(2).toLongLong(&ok[1]),
        match.captured(3).toLongLong(&ok[2]), match.captured(4).toLongLong(&ok[3]) };
    if (!(ok[0] && ok[1] && ok[2] && ok[3]) || fileNameOf(key) != name)
        return std::nullopt;
    return key;
}

// The process that wrote a temporary file "Aditivo-...txt.tmp-PID-...", when the name is one.
std::optional<pid_t> writerOfTemporary(const QString &name)
{
    static const QRegularExpression form(QStringLiteral("^Aditivo-[-0-9]+\\.txt\\.tmp-(\\d+)-"));
    const QRegularExpressionMatch match = form.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 pid = match.captured(1).toLongLong(&ok);
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return std::nullopt;
    return pid_t(pid);
}

// A temporary file is left by a death when its writer is gone; one older than an hour is left whoever has the
// number now (a write takes far less than that).
bool temporaryIsLeftOver(pid_t writer, const QFileInfo &info)
{
    if (::kill(writer, 0) != 0 && errno == ESRCH)
        return true;
    return info.lastModified().secsTo(QDateTime::currentDateTime()) > 3600;
}

// True the first time a name passed over is seen by this process, so that the log tells it once and not at every
// cycle.
bool firstNoteOf(const QString &path)
{
    static std::mutex lock;
    static QSet<QString> noted;
    const std::lock_guard<std::mutex> guard(lock);
    if (noted.contains(path))
        return false;
    if (noted.size() < 10000)
        noted.insert(path);
    return true;
}

} // namespace

AdditionRecordFolder::AdditionRecordFolder(const QString &path, const QString &what)
    : m_path(path)
    , m_what(what)
{
}

QString AdditionRecordFolder::pathOf(const AdditionKey &key) const
{
    return QDir(m_path).filePath(fileNameOf(key));
}

QList<AdditionRecordFolder::Entry> AdditionRecordFolder::entries(QStringList *notes) const
{
    QList<Entry> found;
    const QDir folder(m_path);
    const QFileInfoList infos
        = folder.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &info : infos) {
        const QString name = info.fileName();
        if (const std::optional<AdditionKey> key = keyOfFileName(name)) {
            found << Entry { *key, info.filePath(), info.isFile() || (info.isSymLink() && !info.isDir()) };
            continue;
        }
        if (const std::optional<pid_t> writer = writerOfTemporary(name); writer && info.isFile()) {
            if (!temporaryIsLeftOver(*writer, info))
                continue; // a write in progress
            if (::unlink(QFile::encodeName(info.filePath()).constData()) != 0 && errno != ENOENT && notes)
                *notes << QStringLiteral("O arquivo temporário %1, de uma gravação que não terminou, não pôde ser "
                                         "apagado (%2)")
                              .arg(QDir::toNativeSeparators(info.filePath()), systemErrorText(errno));
            continue;
        }
        if (notes && firstNoteOf(info.filePath()))
            *notes << QStringLiteral("%1 não é um %2 (o nome não é o de um aditivo, \"Aditivo-borderô-aditivo-"
                                     "cedente-área.txt\"): foi ignorado")
                          .arg(QDir::toNativeSeparators(info.filePath()), m_what);
    }
    std::sort(found.begin(), found.end(), [](const Entry &a, const Entry &b) { return a.key < b.key; });
    return found;
}

QByteArray AdditionRecordFolder::recordBytes(const QString &section, const Fields &fields)
{
    QString text = section + QLatin1Char('\n');
    for (const auto &[name, value] : fields) {
        text += name;
        text += QLatin1Char('=');
        // One line per field: a run of CR and LF becomes one blank. The text between runs goes whole.
        qsizetype plainFrom = 0;
        for (qsizetype i = 0; i < value.size();) {
            if (value[i] != u'\r' && value[i] != u'\n') {
                ++i;
                continue;
            }
            text.append(value.constData() + plainFrom, i - plainFrom);
            text += u' ';
            while (i < value.size() && (value[i] == u'\r' || value[i] == u'\n'))
                ++i;
            plainFrom = i;
        }
        text.append(value.constData() + plainFrom, value.size() - plainFrom);
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}

AdditionRecordFolder::Fields AdditionRecordFolder::recordFields(const QByteArray &bytes)
{
    Fields fields;
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1); // a record saved again by an editor of the workstations
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals >= 0)
            fields.append({ line.left(equals), line.mid(equals + 1) });
    }
    return fields;
}

void AdditionRecordFolder::makeFolder() const
{
    // The program's own, as every folder it makes for itself: a group let through the program folder lists none.
    if (const int error = veltrano::makeFolder(m_path, privateFolderMode); error != 0)
        throw InFlightStoreError(QStringLiteral("O %1 não pôde ser gravado: a pasta %2 não pôde ser criada (%3; dê "
                                                "ao usuário do integrador permissão de escrita nela)")
                                     .arg(m_what, QDir::toNativeSeparators(m_path), systemErrorText(error)));
}

void AdditionRecordFolder::failWriting(const QString &reason) const
{
    throw InFlightStoreError(QStringLiteral("O %1 não pôde ser gravado (%2); dê ao usuário do integrador espaço e "
                                            "permissão de escrita na pasta")
                                 .arg(m_what, reason));
}

void AdditionRecordFolder::replace(const AdditionKey &key, const QByteArray &bytes) const
{
    makeFolder();
    try {
        replaceFile(pathOf(key), bytes, Durability::Flushed);
    } catch (const FileWriteError &e) {
        failWriting(e.message());
    }
}

bool AdditionRecordFolder::createNew(const AdditionKey &key, const QByteArray &bytes) const
{
    makeFolder();
    const QString target = pathOf(key);
    // Written whole and flushed under a name of this writer's, then given the record's name only if it is free.
    // The staging name is one of a temporary file: if this process dies before the rename, reading the folder
    // removes it.
    static std::atomic<unsigned> sequence { 0 };
    const QString staging = QStringLiteral("%1.tmp-%2-novo%3").arg(target).arg(qint64(::getpid())).arg(sequence++);
    try {
        replaceFile(staging, bytes, Durability::Flushed);
    } catch (const FileWriteError &e) {
        failWriting(e.message());
    }
    const QByteArray stagingName = QFile::encodeName(staging);
    const int error = renameWithoutReplacing(stagingName, QFile::encodeName(target), RenameFallback::Atomic);
    if (error != 0) {
        ::unlink(stagingName.constData());
        if (error == EEXIST)
            return false;
        failWriting(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(target), systemErrorText(error)));
    }
    // The new name is on disk only once the folder is.
    const int folder = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int flushError = folder < 0 || ::fsync(folder) != 0 ? errno : 0;
    if (folder >= 0)
        ::close(folder);
    if (flushError != 0)
        failWriting(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_path), systemErrorText(flushError)));
    return true;
}

void AdditionRecordFolder::remove(const AdditionKey &key) const
{
    const QString path = pathOf(key);
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        throw InFlightStoreError(QStringLiteral("O %1 %2 não pôde ser apagado (%3)")
                                     .arg(m_what, QDir::toNativeSeparators(path), systemErrorText(errno)));
}

} // namespace veltrano
