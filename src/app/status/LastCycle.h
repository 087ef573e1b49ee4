#pragma once

#include "context/CycleFigures.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace veltrano {

// How the last processing cycle ended and what the program's folder held then: the record a monitor reads, in
// "<home>/monitor/last-cycle.ini" (section "UltimoCiclo"). It is written whole at every cycle's end (a temporary
// file renamed over the old one), in Windows-1252 like the program's other ini files.
//
// The folder "monitor" holds nothing secret (the failure's text has been through the log's scrubber), so that a
// monitoring user may read it without reaching the settings, the passwords or the records of additions: it is
// made with mode 0750 when missing (a folder made by the package, setgid with the group veltrano-monitor, is
// left as it is) and the file always gets mode 0640, whatever the umask.
struct LastCycle {
    enum class Outcome { Completed, Failed, Stopped };

    QDateTime endedAt;
    bool automatic = true; // automatic mode (all three phases) or manual mode (export only)
    Outcome outcome = Outcome::Completed;
    QString message; // the failure's text; empty otherwise

    // What the cycle counted (CycleFigures) and what the folder held at its end.
    int additionsExported = 0;
    std::optional<int> pendingAdditions; // CycleFigures::pendingLeft(); nothing when the selection did not run
    // Additions in doubt: marked in flight in the database with nobody sending them (or, when the cycle did not
    // get that far, this folder's records "em dúvida").
    int additionsInDoubt = 0;
    QString exportSuspended; // why phase 1 sent nothing (CycleFigures::exportSuspended); empty when it could
    int duplicates = 0; // proofs that the platform took an addition twice, not yet acknowledged
    int staleSending = 0; // records "enviando" of a program that ended while sending
    int staleOnPlatform = 0; // records "na plataforma" that the cycles have not written back for long
    int sentWithoutIdentifier = 0; // this program's marks in "SemUUID", not yet acknowledged
    int loginRefusals = 0; // refusals in a row of the platform's login
    QDateTime nextLogin; // UTC: no automatic login before it; invalid when no login is refused
    QString loginRecordProblem; // the record of refused logins could not be read

    static QString monitorFolderIn(const QString &homeFolder);
    static QString filePathIn(const QString &homeFolder);
    static QString sectionName() { return QStringLiteral("UltimoCiclo"); }

    // Makes the folder when missing. Throws FileWriteError naming the file or the folder and the reason.
    void write(const QString &homeFolder) const;
    // Nothing when no cycle has ended in this folder yet or the file cannot be read as a cycle's end. Throws
    // IniFile::ReadError for a file that is there but cannot be read.
    static std::optional<LastCycle> read(const QString &homeFolder);
    // The record in a file's content; nothing when it is not a cycle's end.
    static std::optional<LastCycle> fromContent(const QByteArray &content);

    // "completed", "failed", "stopped": the outcome's name in --json and the metrics file.
    static const char *outcomeName(Outcome outcome);

    // "Ciclo automático concluído", "Ciclo manual terminou com falha: <message>", ...
    QString description() const;
};

} // namespace veltrano
