#pragma once

#include "text/Failure.h"

#include <QString>

#include <optional>

namespace veltrano {

// One program folder, one copy that runs jobs. The window, --headless and --run take the folder's lock before
// anything touches the database or the platform and keep it until the program ends; the kernel lets it go when
// the process dies, however it dies (SIGKILL, a power cut takes the whole machine), so a lock is never stale.
// --status, --check and the operator's commands take nothing and work beside a running copy.
//
// The lock is an open-file-description lock (fcntl F_OFD_SETLK, the whole file) on "veltrano.lock" in the
// folder, opened close-on-exec and kept open by this object. The holder writes into the file its process id,
// its mode and since when, so that a copy that finds the folder taken can say who has it. The file is never
// removed: a copy that removed it on its way out could let two later copies lock two different files.
class FolderLock {
public:
    // Who holds a folder's lock, as the holder wrote it.
    struct Holder {
        qint64 processId = 0; // 0: not written (yet)
        QString mode; // "janela", "--headless", "--run cycle"...
        QString since; // ISO 8601 with the offset from UTC

        // "processo 1234, --headless, desde 2026-12-16T22:10:03.000+00:00", or "processo desconhecido".
        QString description() const;
    };

    // The lock was not taken: another copy holds it, or its file cannot be opened or written. message() is the
    // operator's.
    class Error : public Failure {
    public:
        using Failure::Failure;
    };

    static QString fileName() { return QStringLiteral("veltrano.lock"); }
    static QString filePathIn(const QString &folder);

    // Takes the lock of the folder (made when missing) for this process in `mode` and writes the holder's lines
    // into its file. Throws Error when another copy holds it ("Outra cópia do Veltrano (processo ..., desde ...)
    // já trabalha com a pasta ...; esta não foi iniciada.") or when its file cannot be opened or written.
    FolderLock(const QString &folder, const QString &mode);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // Whether the file this lock holds is still the folder's "veltrano.lock": nothing when it is; otherwise why
    // not (deleted, or replaced by another file), for the log. A copy started meanwhile would lock the new file
    // and work beside this one.
    std::optional<QString> lostProblem() const;

    // Who holds the folder's lock now, without taking it; nullopt when nobody does. Throws Error when the lock
    // file is there but cannot be read.
    static std::optional<Holder> holder(const QString &folder);

private:
    QString m_path;
    int m_descriptor = -1;
};

} // namespace veltrano
