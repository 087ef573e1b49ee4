#pragma once

#include <chrono>

// The world of the fault suite: a back-office database (embedded, or through the Firebird server on 127.0.0.1,
// optionally behind a relay that can cut the network), the stand-in platform restarted with a fault script per
// cycle, short request time-outs, a host whose hooks act at chosen points of a cycle, and the checks that say
// nothing was lost and nothing was taken twice without a reason.

#include "backoffice/BackofficeConnection.h"
#include "context/JobContext.h"
#include "cycle/ProcessingCycle.h"
#include "db/DemoDatabase.h"
#include "faults/TcpRelay.h"
#include "util/PlatformSim.h"
#include "util/QtPrinters.h"
#include "util/RecordingHost.h"
#include "util/TempDir.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace faults {

using namespace veltrano;

// ---------------------------------------------------------------------------------------------------------
// The back-office rows every case starts from.

struct SeedPlan {
    int pendingAdditions = 4;
    int merchants = 2;
    int buyers = 3;
    bool operations = true;
};

// Operations that reach the database by other means: two accepted ones on exported additions with titles
// (reported through "titles/update"), one rejected, one accepted without an addition of ours (both through
// "operations/set-status") and one in a status the agent leaves alone.
struct SeededOperation {
    int id = 0;
    QString status;
    QString uuid;
    int reference = 0; // the exported addition it belongs to, 0 for none
};

struct Seeded {
    QList<int> pendingReferences; // addition numbers ("reference" in the documents), all different
    QList<SeededOperation> operations;
    QMap<int, QString> exportedBefore; // addition number -> identifier, for additions sent before the test
};

// Inserts pending additions numbered first..last, spread over the plan's merchants, with one to three titles
// each; gives their numbers.
QList<int> insertPendingAdditions(DemoDatabase &rows, const SeedPlan &plan, int first, int last);

// Inserts the plan's merchants, buyers and pending additions, and (when the plan has them) three additions
// exported before the test with the operations above.
Seeded seedBackoffice(DemoDatabase &rows, const SeedPlan &plan);

// ---------------------------------------------------------------------------------------------------------
// What the platform received, over every platform instance of a case, read from the journals.

struct Reception {
    int platform = 0; // which instance, in the order they ran
    int seq = 0;
    QString resource;
    int ordinal = 0;
    QString outcome;
    int status = 0;
    QString answer;
    QByteArray body;
    bool processed = false; // the platform processed it, whatever reached the agent
    int platformStatus = 0;
    QString platformAnswer; // what the platform made of it, before a fault withheld or replaced the answer

    bool answered() const { return outcome == QLatin1String("answered"); }
};

// The entries of one platform instance's journal, in the order the platform received them; none when the file
// is missing. A line that is not JSON fails the test.
QList<Reception> readJournal(int platform, const QString &file);

// An addition the platform took: it processed the document and issued this identifier (whether or not its answer
// then reached the agent).
struct Taking {
    Reception reception;
    QString identifier;
    bool wellFormedAnswer = false; // "UUID": "<id>" with one blank, as the agent expects it
};

// Questions about what the platform received. Every document body they look at must be JSON, or the test fails.
class PlatformRecord {
public:
    explicit PlatformRecord(QList<Reception> receptions);

    const QList<Reception> &all() const { return m_all; }
    QList<Reception> of(const QString &resource) const;

    // Per addition number, every time the platform took it, in order.
    QMap<int, QList<Taking>> takings() const;

    // Documents of one addition that reached the platform (taken or not).
    int additionDocumentsSent(int reference) const;

    // Whether the platform took the status of the operation: a confirmed "titles/update" of its addition, or an
    // "operations/set-status" of its identifier that completed with a status below `statusLimit`.
    bool acknowledged(const SeededOperation &op, int statusLimit) const;

    // How many status documents of the operation the platform completed (for the report).
    int statusDocuments(const SeededOperation &op) const;

private:
    QList<Reception> m_all;
};

// ---------------------------------------------------------------------------------------------------------
// The rows as the database holds them now, read through another attachment.

// Operation id -> its "atualizado" mark.
QMap<int, QString> operationMarks(BackofficeConnection &reader);

// Additions not yet written back (no identifier, or not marked sent).
int pendingCount(BackofficeConnection &reader);

// ---------------------------------------------------------------------------------------------------------
// The checks after a fault and the cycle that follows it.

struct Outcome {
    QList<int> takenTwice; // addition numbers the platform took more than once
    int statusDocumentsRepeated = 0; // operations whose status reached the platform more than once
};

struct CheckOptions {
    QSet<int> archiveMayBeMissing {}; // additions whose archive file a fault kept from being written
    int acknowledgementStatusLimit = 500; // a status document counts as taken below this status
    // The folders of further installations on the same database: an addition's archive file is in the folder of
    // whichever installation exported it.
    QStringList otherProgramFolders {};
};

// Every pending addition is written back, once, with the identifier the platform issued for that very addition
// (the last time it took it: nothing was sent after the write-back); nothing is marked sent without an
// identifier; additions sent before stay as they were; every addition written back has a complete archive file;
// every rejected or accepted operation is marked done and its status was taken by the platform; an operation in
// any other status is left alone. Each breach fails the test; what was repeated with a reason is given back.
Outcome checkNothingLost(BackofficeConnection &reader, const QString &programFolder, const Seeded &seeded,
    const PlatformRecord &platform, const CheckOptions &options = {});

// ---------------------------------------------------------------------------------------------------------
// The host, with hooks at the points where a fault is made to happen.

class FaultHost : public testutil::RecordingHost {
public:
    // Documents are counted from the start of each run (1 for the first one built). The fault happens once,
    // at the first of these points that is set: while the n-th document is being sent (it is built, its
    // addition claimed, the request not yet made), or before the n-th one, when the run moves to its item.
    int whileDocument = 0;
    int beforeDocument = 0;
    std::function<void()> fault;
    bool faultHappened = false;

    void clearLog() override;
    void setProgress(int row, int total) override;
    void setJsonView(const QString &text) override;
    int documents = 0;

private:
    void happen();
};

// ---------------------------------------------------------------------------------------------------------
// The world of one case.

struct FirebirdServer {
    QString host;
    QString password;
    // The server named by VELTRANO_TEST_FB_HOST and VELTRANO_TEST_FB_PASSWORD; nothing when they are unset.
    static std::optional<FirebirdServer> fromEnvironment();
};

inline constexpr const char *serverSkipMessage
    = "VELTRANO_TEST_FB_HOST is not set: start the server with scripts/firebird-server (scripts/test does) to run "
      "the faults of the database server";

struct WorldOptions {
    SeedPlan seed;
    std::optional<FirebirdServer> server; // none: the embedded engine
    bool relay = false; // the agent reaches the server through a relay that can cut the network
    long requestTimeoutSeconds = 2;
};

// A fresh database seeded by the plan, the agent's attachment and a second one for the checks, and a job context
// for the agent; no platform runs until startPlatform().
class FaultWorld {
public:
    explicit FaultWorld(const WorldOptions &options = {});
    ~FaultWorld();

    QString programFolder() const { return m_dir.file(QStringLiteral("program")); }
    QString workingFolder() const { return m_dir.file(QStringLiteral("work")); }
    QString databaseFolder() const { return m_dir.file(QStringLiteral("db")); }

    // Stops the platform that runs (its journal is kept) and starts a new one with this fault script. The
    // platform forgets its tokens and merchants; what it received stays in the record.
    void startPlatform(const QByteArray &faults = {}, const QStringList &logins = {});
    void stopPlatform();
    testutil::PlatformSim &platform() { return *m_platforms.back(); }

    // One cycle; the failure's text when a failure ended it. The world's cycles are half an hour apart, so that
    // the pause after a doubt never holds one back (tests of that pause set its clock themselves).
    std::optional<QString> runCycle(bool automatic = true);

    // Waits until the running platform has recorded the ordinal-th request to the resource: a request it holds
    // back is done with only later. False when that does not happen within the time-out.
    bool waitForRecorded(const QString &resource, int ordinal, int timeoutMs = 15000);

    // Everything every platform instance received so far.
    PlatformRecord record() const;

    // Ends every attachment to the database but the checker's own, as the server does when it is shut down.
    void endAgentAttachments();

    // The additions held in doubt in the program's folder, by number.
    QList<int> additionsInDoubt() const;

    // The operator's answer for each addition held in doubt, from what the platform shows: on the platform, with
    // the identifier it issued the last time it took the addition, when it took it; otherwise released for
    // sending. Gives the numbers of those marked on the platform (the next cycle writes them back unsent).
    QSet<int> answerAdditionsInDoubt();

    // Additions the next cycle writes back from the program's records instead of sending them.
    int additionsKnownOnPlatform() const;

    // checkNothingLost() on this world's database, program folder, seed and platform record.
    Outcome checkNothingLost(const CheckOptions &options = {});

    std::unique_ptr<TcpRelay> relay;
    std::unique_ptr<BackofficeConnection> checker; // a second attachment: the test's own eyes on the database
    std::unique_ptr<BackofficeConnection> connection; // the agent's
    std::unique_ptr<PlatformSession> rest;
    std::chrono::steady_clock::time_point worldTime = std::chrono::steady_clock::now();
    FaultHost host;
    AgentEnvironment env;
    std::unique_ptr<JobContext> ctx;
    Seeded seeded;

private:
    testutil::TempDir m_dir;
    std::vector<std::unique_ptr<testutil::PlatformSim>> m_platforms;
};

// Lines that start with the prefix.
int countStartingWith(const QStringList &lines, const QString &prefix);

} // namespace faults
