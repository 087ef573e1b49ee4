#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace veltrano {

class BackofficeConnection;

// Several installations (program folders, on one machine or several) may work on one back-office database through
// the Firebird server. Each keeps the additions it has in flight in its own folder, which no other can see, so
// only one of them may send additions: if two did, one that died in the middle of a request would leave an
// addition that the other, finding it pending and unlocked, would send a second time.
//
// Who exports is told through the engine itself. Each installation's attachment publishes a marker, the
// USER_SESSION context variable "VELTRANO_EXPORTA" (state|host|pid|since|folder), that every other attachment of
// the same user (or any attachment of SYSDBA) sees in MON$CONTEXT_VARIABLES; it vanishes with the attachment,
// also when the process is killed. At phase 1 of each cycle (takeExportTurn):
// - an installation whose attachment already says "exporta" goes on exporting;
// - one that sees another exporting stands by ("aguarda") and remembers that one in its folder (StandbyFile);
// - one whose remembered exporter was seen in the last `takeOverAfter` (24 h by default) stands by too, even when
//   that one is not connected now: a killed exporter must be restarted, settle what it left in flight, and carry
//   on, and no other installation may take its place within the kill and restart window;
// - otherwise it publishes "candidata" and looks again: with no other candidate or exporter it publishes
//   "exporta" and exports. Between two candidates, the one with the higher attachment id steps back to
//   "aguarda" and the lower one exports once the higher one has stepped back; the one stepping back waits a
//   moment to see the winner export, and remembers it. Each installation publishes before it looks, so of two that
//   decide at the same time the second always sees the first: two never export at once.
// The remembered exporter is given up only after `takeOverAfter` without seeing it, or when the operator removes
// the standby file (the log and --status name it).
//
// Limits: a user other than SYSDBA sees only the attachments of its own user in the monitoring tables, so every
// installation must connect as the same user (or as SYSDBA); an installation that never saw the exporter (new, or
// started while the exporter was down) knows nothing of it.

// An installation as another sees it: its machine, its program folder, its process, and since when it is in the
// state it published.
struct Installation {
    QString host;
    QString folder;
    qint64 pid = 0;
    QDateTime since;

    bool sameInstallation(const Installation &other) const { return host == other.host && folder == other.folder; }
    // "máquina X, pasta Y, processo Z, desde T"
    QString description() const;
};

// One marker seen in the monitoring tables.
struct ExportMarker {
    enum class State { Candidate, Exporting, StandingBy };
    qint64 attachment = 0;
    bool ownAttachment = false;
    State state = State::StandingBy;
    Installation installation;

    // The variable's text; parse() gives nothing for a text that is not a marker.
    QString text() const;
    static std::optional<ExportMarker> parse(const QString &text);
};

// The file in the program's folder that remembers the installation seen exporting from this database.
class StandbyFile {
public:
    explicit StandbyFile(const QString &programFolder);

    static QString fileName();
    QString path() const { return m_path; }

    struct Remembered {
        Installation exporter; // its "since" is when it began exporting
        QDateTime lastSeen;
    };
    // Nothing when there is no file; a file that cannot be read is an ExportTurnError naming it.
    std::optional<Remembered> read() const;
    void write(const Remembered &remembered) const; // ExportTurnError when it cannot be written
    void remove() const;

private:
    QString m_path;
};

class ExportTurnError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// This installation, as its markers name it: the machine's host name, the program folder (absolute), the process.
Installation thisInstallation(const QString &programFolder);

struct ExportTurnOptions {
    std::chrono::seconds takeOverAfter = std::chrono::hours(24);
    // How long a candidate that stepped back waits to see the other export, and how often it looks.
    std::chrono::milliseconds settleTime = std::chrono::milliseconds(3000);
    std::chrono::milliseconds lookEvery = std::chrono::milliseconds(100);
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
};

// What phase 1 may do in this cycle.
struct ExportTurn {
    enum class Decision {
        Export,
        OtherExports, // another installation exports now: stand by
        RememberedExporter, // the installation remembered as exporter is not connected, but was seen lately
        OtherCandidate, // another installation is deciding at the same moment: not in this cycle
    };
    Decision decision = Decision::Export;
    Installation other;
    // For the service log, one entry each (empty entries are not logged): why phase 1 does not send, that this
    // installation takes over, or that the engine could not be asked (phase 1 then runs as it did before).
    QStringList logEntries;

    bool mayExport() const { return decision == Decision::Export; }
};

// Decides, as the comment at the top says. Never throws: a monitoring query or standby file that fails is
// logged, and the cycle exports unless the standby file still holds it back.
ExportTurn takeExportTurn(
    BackofficeConnection &database, const QString &programFolder, const ExportTurnOptions &options = {});

// What --status and --check show: who exports from this database and whether this installation stands by. Never
// throws; a failure is in `error`.
struct ExportTurnView {
    std::optional<Installation> exporter; // the installation seen exporting now
    bool exporterIsThis = false;
    std::optional<StandbyFile::Remembered> remembered; // this folder's standby file
    QString standbyPath;
    QString user; // the database user: other users' attachments are invisible unless it is SYSDBA
    bool seesEveryUser = false;
    QString error;

    // One line, "Exportação de aditivos deste banco: " + summary().
    QString text() const;
    QString summary() const;
    QJsonObject json() const;
    // The remembered exporter is not connected: this installation does not export although no other one does.
    bool waitingForAbsentExporter() const { return remembered && !exporter; }
};

ExportTurnView viewExportTurn(BackofficeConnection &database, const QString &programFolder);

} // namespace veltrano
