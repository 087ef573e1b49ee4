/*
 * Builds the world a fault case runs in and judges what is left after it. FaultWorld seeds a fresh
 * database, opens the checker's attachment and then the agent's, and starts platform instances
 * whose journals outlive them. During runCycle(), FaultHost counts the documents shown to it and
 * fires the fault once at the chosen point. Afterwards the journals become a PlatformRecord, and
 * checkNothingLost() compares it with the database rows, the archive files and the seeded
 * expectations. Most breaches are reported with EXPECT, so one run shows them all, while
 * repetitions are counted and handed back for the test to judge.
 */
#include "faults/FaultSuiteSupport.h"

#include "backoffice/Statement.h"
#include "export/AdditionDoubts.h"
#include "export/AdditionsInFlight.h"
#include "util/BackofficeRows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace faults {

namespace {

// The number is padded to 7 digits after the kind and again to 12 at the end, which gives the 36
// characters of a UUID: ('e', 1) becomes e0000001-0000-4000-8000-000000000001. The kind keeps
// identifiers apart when the numbers are the same.
QString fixedIdentifier(char kind, int n)
{
    return QStringLiteral("%1%2-0000-4000-8000-%3")
        .arg(QLatin1Char(kind))
        .arg(n, 7, 10, QLatin1Char('0'))
        .arg(n, 12, 10, QLatin1Char('0'));
}

// A document body as strict JSON; an invalid one fails the test.
QJsonObject documentOf(const Reception &r)
{
    // EXPECT is used because ASSERT cannot return from a function with a result. After a bad body
    // the caller goes on with an empty object, whose fields read as empty text or 0.
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(r.body, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError)
        << "a " << r.resource.toStdString() << " body is not JSON: " << r.body.toStdString();
    return document.object();
}

// The number of the addition a "titles/add" or "titles/update" document carries ("addition" / "reference").
int additionReferenceOf(const Reception &r)
{
    // The number must be a JSON string: a missing field, or a plain JSON number, comes out as 0.
    // Callers that compare with an operation's reference therefore rule out 0 first.
    return documentOf(r)
        .value(QLatin1String("addition"))
        .toObject()
        .value(QLatin1String("reference"))
        .toString()
        .toInt();
}

// An addition counts as exported only with both halves of the write-back, the identifier and the
// "S" mark; one without the other is still pending.
struct AdditionRow {
    int reference = 0;
    QString uuid;
    bool uuidNull = true;
    QString atualizadoWeb;
    bool exported() const { return !uuidNull && atualizadoWeb == QLatin1String("S"); }
};

// Keyed by addition number, so iteration is in number order and a lookup can tell a row that has
// vanished.
QMap<int, AdditionRow> additionRows(BackofficeConnection &reader)
{
    QMap<int, AdditionRow> rows;
    for (const Row q : selectRows(reader,
             Statement({ QStringLiteral("select aditivo, uuid, atualizado_web from aditivos order by aditivo") }))) {
        AdditionRow row;
        row.reference = int(q.fieldAsInteger(QStringLiteral("aditivo")));
        row.uuid = q.fieldAsText(QStringLiteral("uuid"));
        row.uuidNull = q.fieldIsNull(QStringLiteral("uuid"));
        row.atualizadoWeb = q.fieldAsText(QStringLiteral("atualizado_web"));
        rows.insert(row.reference, row);
    }
    return rows;
}

} // namespace

// The plan's merchants and buyers must be at least 1, as both are used as divisors. With 2
// merchants, additions 1, 2 and 3 go to merchants 1, 2 and 1. The first argument to
// pendingAddition() goes up by one every ten additions: 100 for 1 to 10, 101 from 11.
QList<int> insertPendingAdditions(DemoDatabase &rows, const SeedPlan &plan, int first, int last)
{
    QList<int> references;
    for (int n = first; n <= last; ++n) {
        DemoAddition a = testutil::pendingAddition(100 + (n - 1) / 10, n, 1 + (n - 1) % plan.merchants);
        a.valorReal = 300.5 + n;
        a.liquido = 290;
        rows.insert(a);
        // Runs n % 3 + 1 times: addition 1 gets two titles, 2 gets three and 3 gets one. Title
        // numbers are n * 10 + k with k at most 2, so they cannot collide between additions (10
        // and 11, then 20 to 22).
        for (int k = 0; k <= n % 3; ++k)
            testutil::addTitle(rows, n * 10 + k, a, 1 + (n + k) % plan.buyers);
        references << n;
    }
    return references;
}

// Merchants and buyers go in first because the additions name them by number. Without operations
// in the plan, the result has only pending references, and the later checks have no earlier
// exports or operations to look at.
Seeded seedBackoffice(DemoDatabase &rows, const SeedPlan &plan)
{
    Seeded seeded;
    for (int m = 1; m <= plan.merchants; ++m)
        rows.insert(testutil::activeMerchant(m));
    for (int b = 1; b <= plan.buyers; ++b)
        rows.insert(testutil::buyer(b));
    seeded.pendingReferences = insertPendingAdditions(rows, plan, 1, plan.pendingAdditions);
    if (!plan.operations)
        return seeded;

    // Numbers from 90001 keep these additions clear of the pending ones, which count from 1. They
    // carry an identifier and the "S" mark, so pendingCount() leaves them out from the start.
    for (int k = 1; k <= 3; ++k) {
        DemoAddition a;
        a.codBordero = 9000;
        a.aditivo = 90000 + k;
        a.codigoCedente = 1;
        a.data = QDateTime(QDate(2024, 5, 2), QTime(10, 0));
        a.valorReal = 1000 * k;
        a.uuid = fixedIdentifier('e', k);
        a.atualizadoWeb = QStringLiteral("S");
        a.taxDocument = QStringLiteral("1");
        a.dueDate = QDate(2024, 9, 10);
        rows.insert(a);
        seeded.exportedBefore.insert(a.aditivo, *a.uuid);
    }
    // Operations 1 to 3 share the identifier of the addition they belong to, built from the same
    // kind and number. Operations 4 and 5 have reference 0 and a kind of their own, so they match
    // no seeded addition. "X" is the status that checkNothingLost() expects to stay unmarked and
    // unreported.
    const QList<SeededOperation> operations = {
        { 1, QStringLiteral("D"), fixedIdentifier('e', 1), 90001 },
        { 2, QStringLiteral("D"), fixedIdentifier('e', 2), 90002 },
        { 3, QStringLiteral("R"), fixedIdentifier('e', 3), 90003 },
        { 4, QStringLiteral("D"), fixedIdentifier('f', 4), 0 },
        { 5, QStringLiteral("X"), fixedIdentifier('f', 5), 0 },
    };
    for (const SeededOperation &op : operations) {
        DemoOperation row;
        row.id = op.id;
        row.uuid = op.uuid;
        row.status = op.status;
        rows.insert(row);
    }
    const struct {
        int id, operation;
        const char *status;
    } titles[] = { { 1, 1, "P" }, { 2, 1, "O" }, { 3, 2, "P" } };
    // Operation 1 gets two titles, operation 2 gets one and the others none.
    for (const auto &t : titles) {
        DemoOperationTitle row;
        row.id = t.id;
        row.operationsId = t.operation;
        row.uuid = fixedIdentifier('c', t.id);
        row.status = QString::fromLatin1(t.status);
        rows.insert(row);
    }
    seeded.operations = operations;
    return seeded;
}

// The platform index is only copied into each entry; it tells instances apart once record() has
// joined several journals.
QList<Reception> readJournal(int platform, const QString &file)
{
    QList<Reception> receptions;
    for (const testutil::JournalEntry &entry : testutil::readJournalFile(file)) {
        receptions << Reception { platform, entry.seq, entry.resource, entry.ordinal, entry.outcome, entry.status,
            entry.answer, entry.body, entry.processed, entry.platformStatus, entry.platformAnswer };
    }
    // Entries are written when a request is done with; a delayed one can land after later ones.
    std::sort(
        receptions.begin(), receptions.end(), [](const Reception &a, const Reception &b) { return a.seq < b.seq; });
    return receptions;
}

PlatformRecord::PlatformRecord(QList<Reception> receptions)
    : m_all(std::move(receptions))
{
}

// Keeps the order of the record, which lets takings() list the latest taking last.
QList<Reception> PlatformRecord::of(const QString &resource) const
{
    QList<Reception> found;
    for (const Reception &r : m_all) {
        if (r.resource == resource)
            found << r;
    }
    return found;
}

// A taking needs a processed request, a platform status of 200 and a 36-character identifier. An
// addition without one has no key in the map, so contains() answers whether it was ever taken.
QMap<int, QList<Taking>> PlatformRecord::takings() const
{
    QMap<int, QList<Taking>> taken;
    for (const Reception &r : of(QStringLiteral("titles/add"))) {
        const int reference = additionReferenceOf(r); // every body is checked as JSON, answered or not
        // Counted on the platform's side: what it stored, also when the agent never heard of it.
        if (!r.processed || r.platformStatus != 200)
            continue;
        // Reads the platform's own answer, not the one delivered, since a fault may have withheld
        // or replaced the latter.
        const QJsonObject answer = QJsonDocument::fromJson(r.platformAnswer.toUtf8()).object();
        const QString identifier = answer.value(QLatin1String("UUID")).toString();
        if (identifier.size() != 36)
            continue;
        // The blank after the colon is looked for in the raw text because parsing the JSON
        // discards it.
        taken[reference].append({ r, identifier, r.platformAnswer.contains(QLatin1String("\"UUID\": \"")) });
    }
    return taken;
}

// Counts refused and unanswered requests too, so it can exceed the number of takings for the same
// addition.
int PlatformRecord::additionDocumentsSent(int reference) const
{
    int sent = 0;
    for (const Reception &r : of(QStringLiteral("titles/add"))) {
        if (additionReferenceOf(r) == reference)
            ++sent;
    }
    return sent;
}

// Only answered requests count. A status change is matched by the operation's identifier, a title
// update by its addition number, and the title update must also have "UUID" in its answer. The
// limit is exclusive: with 500, a 404 still acknowledges and a 500 does not.
bool PlatformRecord::acknowledged(const SeededOperation &op, int statusLimit) const
{
    for (const Reception &r : m_all) {
        if (!r.answered())
            continue;
        if (r.resource == QLatin1String("operations/set-status") && r.status < statusLimit
            && documentOf(r).value(QLatin1String("uuid")).toString() == op.uuid)
            return true;
        // The test for reference 0 comes before the body is read: without it, an unreadable body,
        // which also yields 0, would match an operation that has no addition.
        if (r.resource == QLatin1String("titles/update") && op.reference != 0 && r.status < statusLimit
            && r.answer.contains(QLatin1String("UUID")) && additionReferenceOf(r) == op.reference)
            return true;
    }
    return false;
}

// Looser than acknowledged(): the limit is fixed at 500 and a title update counts whatever its
// answer says, so the two can differ for the same operation.
int PlatformRecord::statusDocuments(const SeededOperation &op) const
{
    int count = 0;
    for (const Reception &r : m_all) {
        if (!r.answered() || r.status >= 500)
            continue;
        if (r.resource == QLatin1String("operations/set-status")
            && documentOf(r).value(QLatin1String("uuid")).toString() == op.uuid)
            ++count;
        if (r.resource == QLatin1String("titles/update") && op.reference != 0 && additionReferenceOf(r) == op.reference)
            ++count;
    }
    return count;
}

QMap<int, QString> operationMarks(BackofficeConnection &reader)
{
    QMap<int, QString> marks;
    for (const Row q :
        selectRows(reader, Statement({ QStringLiteral("select id, atualizado from operacoes_aditivos") })))
        marks.insert(int(q.fieldAsInteger(QStringLiteral("id"))), q.fieldAsText(QStringLiteral("atualizado")));
    return marks;
}

// Looks at the whole table, including additions exported before the test, which add nothing. The
// default seed gives 4 before the first cycle.
int pendingCount(BackofficeConnection &reader)
{
    int pending = 0;
    for (const AdditionRow &row : additionRows(reader))
        pending += row.exported() ? 0 : 1;
    return pending;
}

// Call it once the recovery cycle is over: any addition still pending is a failure here. The
// scoped traces name the addition or operation in each message, which the loops would otherwise
// leave unclear.
Outcome checkNothingLost(BackofficeConnection &reader, const QString &programFolder, const Seeded &seeded,
    const PlatformRecord &platform, const CheckOptions &options)
{
    Outcome outcome;
    const QMap<int, AdditionRow> rows = additionRows(reader);
    const QMap<int, QList<Taking>> takings = platform.takings();
    QStringList archives; // paths
    for (const QString &folder : QStringList { programFolder } + options.otherProgramFolders) {
        const QDir archiveFolder(folder + QStringLiteral("/Integracao"));
        for (const QString &name : archiveFolder.entryList(QDir::Files))
            archives << archiveFolder.filePath(name);
    }

    for (const AdditionRow &row : rows) {
        SCOPED_TRACE("addition " + std::to_string(row.reference));
        // Stands before the branch for earlier exports so that it covers every row.
        if (row.atualizadoWeb == QLatin1String("S")) {
            EXPECT_FALSE(row.uuidNull || row.uuid.trimmed().isEmpty()) << "marked sent without an identifier";
        }
        // Earlier exports must be untouched and never sent again. They leave the loop here because
        // they have neither a taking nor an archive file to compare.
        if (seeded.exportedBefore.contains(row.reference)) {
            EXPECT_EQ(row.uuid, seeded.exportedBefore.value(row.reference));
            EXPECT_FALSE(takings.contains(row.reference)) << "an addition sent before the test was sent again";
            continue;
        }
        EXPECT_TRUE(row.exported()) << "still pending: uuid \"" << row.uuid.toStdString() << "\", atualizado_web \""
                                    << row.atualizadoWeb.toStdString() << '"';
        const QList<Taking> taken = takings.value(row.reference);
        // Leaving the loop here also protects taken.last() below, which needs a non-empty list.
        if (taken.isEmpty()) {
            ADD_FAILURE() << "written back, but the platform never took it";
            continue;
        }
        // When an addition was taken twice, the row must hold the later identifier; the earlier
        // one means a write-back went wrong or came before another sending.
        EXPECT_EQ(row.uuid, taken.last().identifier)
            << "the identifier written back is not the one the platform issued the last time it took this addition";
        // Not a failure by itself, since some faults make a second sending unavoidable; a test
        // that allows none checks that this list is empty.
        if (taken.size() > 1)
            outcome.takenTwice << row.reference;
        if (!options.archiveMayBeMissing.contains(row.reference)) {
            // The slash and the hyphens around the number stop addition 3 from matching the files
            // of 13 or 30. A name that fits is "Aditivo-3-2024-05-02 1000.adt".
            const QStringList own = archives.filter(QRegularExpression(
                QStringLiteral("/Aditivo-%1-\\d{4}-\\d{2}-\\d{2} \\d{4}\\.adt$").arg(row.reference)));
            EXPECT_FALSE(own.isEmpty()) << "no archive file";
        }
    }
    // The loop above sees only rows that exist, so a deleted addition would pass unnoticed without
    // this check.
    for (int reference : seeded.pendingReferences)
        EXPECT_TRUE(rows.contains(reference)) << "addition " << reference << " is gone";

    // No archive file is half-written: its heading announces as many titles as it lists.
    QStringDecoder windows1252("windows-1252");
    for (const QString &path : archives) {
        const QString name = QFileInfo(path).fileName();
        const QString text = windows1252(testutil::readFileBytes(path));
        // A text that ends with CR LF splits into one extra, empty element, which is dropped
        // below. A heading and two titles give four elements, then three, and 3 - 1 matches the
        // announced 2. An empty file ends up with no lines and fails at the heading.
        QStringList lines = text.split(QStringLiteral("\r\n"));
        EXPECT_TRUE(!lines.isEmpty() && lines.last().isEmpty()) << name.toStdString() << " does not end with CR LF";
        if (!lines.isEmpty())
            lines.removeLast();
        const QRegularExpressionMatch heading
            = QRegularExpression(QStringLiteral("^Aditivo  Nº: (\\d+) com (\\d+) Títulos, adicionado com sucesso$"))
                  .match(lines.value(0));
        if (!heading.hasMatch()) {
            ADD_FAILURE() << name.toStdString() << " has no heading: " << lines.value(0).toStdString();
            continue;
        }
        EXPECT_EQ(lines.size() - 1, heading.captured(2).toInt()) << name.toStdString();
        EXPECT_TRUE(name.startsWith(QStringLiteral("Aditivo-") + heading.captured(1) + QLatin1Char('-')));
    }

    const QMap<int, QString> marks = operationMarks(reader);
    for (const SeededOperation &op : seeded.operations) {
        SCOPED_TRACE("operation " + std::to_string(op.id) + " (" + op.status.toStdString() + ")");
        const bool reported = op.status == QLatin1String("D") || op.status == QLatin1String("R");
        // An operation in another status must have no mark and no completed status document. The
        // checks after this branch demand the opposite.
        if (!reported) {
            EXPECT_TRUE(marks.value(op.id).isEmpty());
            EXPECT_EQ(platform.statusDocuments(op), 0);
            continue;
        }
        EXPECT_EQ(marks.value(op.id), QStringLiteral("S")) << "not marked done";
        EXPECT_TRUE(platform.acknowledged(op, options.acknowledgementStatusLimit))
            << "marked done, but the platform did not take its status";
        // Counts operations, not documents: three status documents for one operation add 1.
        if (platform.statusDocuments(op) > 1)
            ++outcome.statusDocumentsRepeated;
    }
    return outcome;
}

// The document count starts over here, but faultHappened stays set, so the recovery cycle passes
// the same points without a second fault.
void FaultHost::clearLog()
{
    RecordingHost::clearLog();
    documents = 0;
}

// Before document n, n - 1 documents have been built: with beforeDocument 2, the fault fires at
// the first progress call with a row above 0 after one document. Row 0 is ignored, as it stands
// for no item.
void FaultHost::setProgress(int row, int total)
{
    RecordingHost::setProgress(row, total);
    if (row > 0 && beforeDocument > 0 && documents == beforeDocument - 1)
        happen();
}

// The count goes up before the comparison, so whileDocument 2 fires on the second document shown.
void FaultHost::setJsonView(const QString &text)
{
    RecordingHost::setJsonView(text);
    ++documents;
    if (whileDocument > 0 && documents == whileDocument)
        happen();
}

// The flag is set before the call, so a fault that throws or leads back into a hook does not fire
// again. With no fault set it stays false, and a test can see that nothing happened.
void FaultHost::happen()
{
    if (faultHappened || !fault)
        return;
    faultHappened = true;
    fault();
}

// An unset and an empty host are treated alike. The password may be empty and is passed on as it
// is.
std::optional<FirebirdServer> FirebirdServer::fromEnvironment()
{
    const QString host = qEnvironmentVariable("VELTRANO_TEST_FB_HOST");
    if (host.isEmpty())
        return std::nullopt;
    return FirebirdServer { host, qEnvironmentVariable("VELTRANO_TEST_FB_PASSWORD") };
}

// The order matters: folders first, then the database file, the checker, the seed rows through the
// checker, and only then the agent's attachment, which so finds a seeded database.
FaultWorld::FaultWorld(const WorldOptions &options)
{
    // The server runs as user firebird: it must reach the database folder and create files in it.
    QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7755));
    QDir(programFolder()).mkpath(QStringLiteral("Integracao"));
    QDir().mkpath(workingFolder());
    QDir().mkpath(databaseFolder());
    ConnectionSettings settings;
    settings.database = databaseFolder() + QStringLiteral("/ledora.fdb");
    if (options.server) {
        // Qt's hexadecimal digits stand for owner, user, group and others, so this opens the
        // folder to every account. The server process, running as another user, has to create the
        // database file in it.
        QFile::setPermissions(databaseFolder(), QFileDevice::Permissions(0x7777));
        settings.server = options.server->host;
        settings.password = options.server->password;
    }
    DemoDatabase::create(settings);
    checker = std::make_unique<BackofficeConnection>(settings);
    {
        DemoDatabase rows(*checker);
        seeded = seedBackoffice(rows, options.seed);
    }

    ConnectionSettings agentSettings = settings;
    // A relay needs options.server, whose host is read here. Only the agent's settings go through
    // it, in Firebird's "host/port" form, so the checker can still read the database while the
    // network is cut. 3050 is Firebird's default port.
    if (options.relay) {
        relay = std::make_unique<TcpRelay>(3050);
        agentSettings.server = QStringLiteral("%1/%2").arg(options.server->host).arg(relay->port());
    }
    connection = std::make_unique<BackofficeConnection>(agentSettings);

    HttpOptions http;
    http.connectTimeoutSeconds = 2;
    http.requestTimeoutSeconds = options.requestTimeoutSeconds;
    rest = std::make_unique<PlatformSession>(http);
    env.programFolder = programFolder();
    env.workingFolder = workingFolder();
    env.regional = RegionalSettings::brazilian();
    env.fallbackEmail = QStringLiteral("cadastro@ledora.example");
    env.fallbackPassword = QStringLiteral("fallback-pass");
    // Comes last because it dereferences the connection and the session made above.
    ctx = std::make_unique<JobContext>(JobContext { *connection, *rest, host, env });
}

FaultWorld::~FaultWorld()
{
    // The attachments end before their files go, the agent's before the relay it runs through.
    connection.reset();
    // The explicit resets are needed because m_dir is declared after these members and would
    // otherwise be destroyed, with the database folder, while the attachments were still open.
    checker.reset();
    relay.reset();
}

// Earlier instances stay in the list after they stop, so record() can still read their journals.
// The host's login is set anew because each instance has its own base URL. Empty logins leave the
// simulator's defaults in place.
void FaultWorld::startPlatform(const QByteArray &faults, const QStringList &logins)
{
    stopPlatform();
    testutil::PlatformSimOptions options;
    options.faults = faults;
    if (!logins.isEmpty())
        options.logins = logins;
    m_platforms.push_back(std::make_unique<testutil::PlatformSim>(options));
    host.login = { m_platforms.back()->baseUrl(), testutil::PlatformSim::defaultEmail(),
        testutil::PlatformSim::defaultPassword() };
}

// The stopped instance remains the last one, so platform() still returns it. Does nothing before
// the first start.
void FaultWorld::stopPlatform()
{
    if (!m_platforms.empty())
        m_platforms.back()->stop();
}

// Message boxes are cleared first, so afterwards the host holds those of this cycle alone. An
// exception derived from std::exception becomes the returned text, and anything else goes through
// to the test.
std::optional<QString> FaultWorld::runCycle(bool automatic)
{
    host.messages.clear();
    worldTime += std::chrono::minutes(31);
    // The lambda holds a copy of the time, so the clock stands still during the cycle and jumps 31
    // minutes at the next one. It replaces any clock a test set earlier.
    rest->doubtPause.setClock([now = worldTime] { return now; });
    try {
        veltrano::runCycle(*ctx, automatic ? CycleMode::Automatic : CycleMode::Manual);
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    }
    return std::nullopt;
}

// Needs a started platform. The journal is read at least once, even with a time-out of 0, and then
// about every 50 ms. The platform index 0 is a filler, since only the resource and ordinal are
// compared.
bool FaultWorld::waitForRecorded(const QString &resource, int ordinal, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        for (const Reception &r : readJournal(0, platform().folder() + QStringLiteral("/journal.jsonl"))) {
            if (r.resource == resource && r.ordinal == ordinal)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// Journals are joined in the order the instances started, so the last taking of an addition is the
// latest across restarts too.
PlatformRecord FaultWorld::record() const
{
    QList<Reception> all;
    for (std::size_t i = 0; i < m_platforms.size(); ++i)
        all += readJournal(int(i), m_platforms[i]->folder() + QStringLiteral("/journal.jsonl"));
    return PlatformRecord(all);
}

// Deleting rows from Firebird's monitoring table ends those attachments. current_connection spares
// the checker that runs the statement, and the system flag spares the engine's own attachments.
void FaultWorld::endAgentAttachments()
{
    executeStatement(*checker,
        Statement({ QStringLiteral("delete from mon$attachments where mon$attachment_id <> current_connection"
                                   " and mon$system_flag = 0") }));
}

// An addition is held when its record says InDoubt, or when the database marks it and the program
// has no record at all. A record in another state outweighs the database mark, and an addition
// being sent is left out.
QList<int> FaultWorld::additionsInDoubt() const
{
    QList<int> held;
    for (const AdditionInDoubt &d : listAdditionsInDoubt(*checker, AdditionsInFlight(programFolder()))) {
        const bool recordInDoubt = d.record && d.record->state == InFlightAddition::State::InDoubt;
        if (!d.beingSent && (recordInDoubt || (d.markedInDatabase && !d.record)))
            held << int(d.key.addition);
    }
    return held;
}

// Uses the same test as additionsInDoubt(), inverted. The platform's record is read once, before
// the first answer. The last identifier is chosen because checkNothingLost() expects that one in
// the row.
QSet<int> FaultWorld::answerAdditionsInDoubt()
{
    QSet<int> onPlatform;
    const AdditionsInFlight inFlight(programFolder());
    const QMap<int, QList<Taking>> takings = record().takings();
    for (const AdditionInDoubt &d : listAdditionsInDoubt(*checker, inFlight)) {
        const bool recordInDoubt = d.record && d.record->state == InFlightAddition::State::InDoubt;
        if (d.beingSent || !(recordInDoubt || (d.markedInDatabase && !d.record)))
            continue;
        const int reference = int(d.key.addition);
        if (takings.contains(reference)) {
            answerAdditionOnPlatform(*checker, inFlight, d.key, takings.value(reference).last().identifier);
            onPlatform << reference;
        } else {
            releaseAdditionInDoubt(*checker, inFlight, d.key);
        }
    }
    return onPlatform;
}

// The records are read from the program folder on each call, so the result reflects what the last
// cycle left there.
int FaultWorld::additionsKnownOnPlatform() const
{
    int known = 0;
    for (const InFlightAddition &r : AdditionsInFlight(programFolder()).all())
        known += r.state == InFlightAddition::State::OnPlatform ? 1 : 0;
    return known;
}

// The qualified name reaches the free function, which this member of the same name hides.
Outcome FaultWorld::checkNothingLost(const CheckOptions &options)
{
    return faults::checkNothingLost(*checker, programFolder(), seeded, record(), options);
}

int countStartingWith(const QStringList &lines, const QString &prefix)
{
    int n = 0;
    for (const QString &line : lines)
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}

} // namespace faults
