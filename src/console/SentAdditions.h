#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace veltrano {

// What was sent, from what the program keeps of it: the archive files of accepted additions ("Integracao/",
// "Aditivo-N-yyyy-mm-dd hhmm.adt") and the persistent log's recent records of additions taken. A search text
// (a borderô, an addition's number, a merchant) keeps the files and records that hold it, without regard to case.
struct SentAdditions {
    struct ArchiveFile {
        QString name;
        QDateTime writtenAt;
        QString firstLine; // "Aditivo  Nº: N com K Títulos, adicionado com sucesso"
    };
    static constexpr qsizetype maxShown = 500;
    static constexpr qint64 logBytesRead = 1024 * 1024;

    QList<ArchiveFile> archiveFiles; // the newest first
    bool truncated = false; // more matched than maxShown
    QStringList logLines;

    static SentAdditions find(
        const QString &programFolder, const QString &logFile, const QDateTime &since, const QString &search);
};

} // namespace veltrano
