#pragma once

#include <QDir>
#include <QString>

namespace veltrano::bench {

// Where the stand-in platform's journal goes during a run.
enum class JournalMode {
    File, // a file in the run folder (read afterwards to check that both runs sent the same bytes)
    DevNull, // /dev/null: the stand-in still writes every entry
    None, // no journal at all
};

// The files of one database size, in one folder shared by the parent and its child processes.
struct RunFolder {
    QString path;
    QString programDir; // the program's home when given; otherwise a folder inside the run folder

    QString file(const char *name) const { return QDir(path).filePath(QString::fromLatin1(name)); }
    QString masterDatabase() const { return file("master.fdb"); } // as generated, never opened by a run
    QString runDatabase() const { return file("run.fdb"); } // a fresh copy of the master for each run
    QString preparedRequests() const { return file("requests.bin"); }
    QString programFolder() const { return programDir.isEmpty() ? file("program") : programDir; } // Integracao below it
    // Where the plain loop announces its additions: beside the cycle's in-flight records, on the same file system.
    QString plainRecordFolder() const { return QDir(programFolder()).filePath(QStringLiteral("plain-records")); }
    // Where the plain loop writes its archive files, on the file system of the cycle's (Integracao).
    QString plainArchiveFolder() const { return QDir(programFolder()).filePath(QStringLiteral("plain-archive")); }
    QString workingFolder() const { return file("work"); }
    QString certificateFolder() const { return file("certificates"); } // the stand-in's, for HTTPS
    QString logLines() const { return file("log-lines.bin"); } // what a cycle logged, for the plain loop
    QString result(const char *kind) const { return file(kind) + QStringLiteral(".result"); }
    QString journalFile(const char *kind) const { return file(kind) + QStringLiteral("-journal.jsonl"); }
    QString journalPath(const char *kind, JournalMode mode) const
    {
        switch (mode) {
        case JournalMode::File:
            return journalFile(kind);
        case JournalMode::DevNull:
            return QStringLiteral("/dev/null");
        case JournalMode::None:
            break;
        }
        return QString();
    }
};

} // namespace veltrano::bench
