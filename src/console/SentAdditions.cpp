/*
 * Looks up the additions sent, reading the archive folder and then the end of the log afresh at
 * each call. A file or log that cannot be opened adds nothing and is not reported. The date limit
 * applies to the archive files only, the search text to both.
 */
#include "console/SentAdditions.h"

#include "export/ArchiveFolder.h"
#include "text/Windows1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace veltrano {

namespace {

constexpr qint64 maxArchiveBytes = 256LL * 1024;

// The log's records of additions: the totals and each addition's block.
bool isAdditionRecord(const QString &line)
{
    return line.contains(QLatin1String("adicionado com sucesso")) || line.contains(QLatin1String("Borderô Nº:"))
        || line.contains(QLatin1String("Aditivo Nº:")) || line.contains(QLatin1String("Cedente   :"));
}

} // namespace

SentAdditions SentAdditions::find(
    const QString &programFolder, const QString &logFile, const QDateTime &since, const QString &search)
{
    SentAdditions sent;
    const QDir archive(archiveFolderPath(programFolder));
    const QFileInfoList files
        = archive.entryInfoList({ QStringLiteral("Aditivo-*.adt") }, QDir::Files | QDir::NoDotAndDotDot, QDir::Time);
    for (const QFileInfo &info : files) {
        if (info.lastModified() < since)
            break; // newest first
        QFile file(info.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The search sees at most the first 262144 bytes of a file.
        const QString content = fromWindows1252(file.read(maxArchiveBytes));
        if (!search.isEmpty() && !info.fileName().contains(search, Qt::CaseInsensitive)
            && !content.contains(search, Qt::CaseInsensitive))
            continue;
        // Tested after the match and before the append: 500 matches leave truncated false, and the
        // 501st sets it and ends the walk.
        if (sent.archiveFiles.size() >= maxShown) {
            sent.truncated = true;
            break;
        }
        sent.archiveFiles.append({ info.fileName(), info.lastModified(), content.section(u'\n', 0, 0).trimmed() });
    }

    QFile log(logFile);
    if (log.open(QIODevice::ReadOnly)) {
        const qint64 size = log.size();
        if (size > logBytesRead)
            log.seek(size - logBytesRead);
        const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n');
        // A read that starts inside the log probably begins in mid-line, so its first piece is
        // skipped: a 3 MiB log is read from 2 MiB on, starting at index 1.
        for (qsizetype i = size > logBytesRead ? 1 : 0; i < lines.size(); ++i) {
            const QString &line = lines[i];
            // Lines are tested one by one, so a search keeps the matching lines of a block, not
            // the whole block.
            if (isAdditionRecord(line) && (search.isEmpty() || line.contains(search, Qt::CaseInsensitive)))
                sent.logLines << line;
        }
        // Drops the oldest lines; truncated speaks of the archive files alone.
        while (sent.logLines.size() > maxShown)
            sent.logLines.removeFirst();
    }
    return sent;
}

} // namespace veltrano
