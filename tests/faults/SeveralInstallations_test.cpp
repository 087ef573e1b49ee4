// Several installations (program folders) on one database through the Firebird server: only one of them sends
// additions, the others stand by and say so, and killing or timing out the one that sends never gets an addition
// taken twice. First the decision itself, between attachments of this process; then the built program, two
// folders, with kills and time-outs.

#include "backoffice/Statement.h"
#include "export/ExportTurn.h"
#include "faults/FaultSuiteSupport.h"
#include "util/ProgramRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <latch>

using namespace faults;
using namespace std::chrono_literals;

namespace {

ConnectionSettings serverDatabase(const FirebirdServer &server, const QString &path)
{
    ConnectionSettings settings;
    settings.server = server.host;
    settings.database = path;
    settings.password = server.password;
    return settings;
}

// A database on the server and program folders for installations of it, each with its own attachment.
class ExportTurnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = FirebirdServer::fromEnvironment();
        if (!server)
            GTEST_SKIP() << serverSkipMessage;
        QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
        database = serverDatabase(*server, dir.file(QStringLiteral("ledora.fdb")));
        DemoDatabase::create(database);
    }
    QString folder(const QString &name)
    {
        const QString path = dir.file(name);
        QDir().mkpath(path);
        return path;
    }
    // An attachment of its own, as another installation's program has.
    std::unique_ptr<BackofficeConnection> attach() { return std::make_unique<BackofficeConnection>(database); }

    std::optional<FirebirdServer> server;
    testutil::TempDir dir;
    ConnectionSettings database;
};

ExportTurnOptions at(const QDateTime &now)
{
    ExportTurnOptions options;
    options.now = [now] { return now; };
    return options;
}

} // namespace

// One exports; a second stands by, says who exports, and remembers it. The exporter killed: the second still
// stands by (the kill and restart window) and names the file that lets it take over; the exporter restarted goes
// on exporting. Only a day without it lets the second take over, and the first, back, then stands by.
TEST_F(ExportTurnTest, OneExportsTheOtherStandsByUntilTheFirstIsGoneForADay)
{
    const QString a = folder(QStringLiteral("Integração São João")); // the marker carries the folder's name whole
    const QString b = folder(QStringLiteral("b"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto first = attach();
    auto second = attach();

    ExportTurn turn = takeExportTurn(*first, a, at(now));
    EXPECT_EQ(turn.decision, ExportTurn::Decision::Export);
    EXPECT_TRUE(turn.logEntries.isEmpty()) << turn.logEntries.join(u'\n').toStdString();
    EXPECT_EQ(takeExportTurn(*first, a, at(now)).decision, ExportTurn::Decision::Export) << "and keeps exporting";

    turn = takeExportTurn(*second, b, at(now));
    EXPECT_EQ(turn.decision, ExportTurn::Decision::OtherExports);
    EXPECT_EQ(turn.other.folder, QFileInfo(a).canonicalFilePath());
    ASSERT_EQ(turn.logEntries.size(), 1);
    EXPECT_TRUE(
        turn.logEntries[0].startsWith(QStringLiteral("Outra instalação exporta aditivos deste banco (máquina ")))
        << turn.logEntries[0].toStdString();
    EXPECT_TRUE(turn.logEntries[0].endsWith(QStringLiteral("): esta não exporta enquanto ela estiver ativa.")));
    EXPECT_TRUE(turn.logEntries[0].contains(QStringLiteral("pasta ") + QFileInfo(a).canonicalFilePath()));
    ASSERT_TRUE(StandbyFile(b).read().has_value());
    EXPECT_FALSE(StandbyFile(a).read().has_value());

    const ExportTurnView view = viewExportTurn(*attach(), b);
    ASSERT_TRUE(view.error.isEmpty()) << view.error.toStdString();
    ASSERT_TRUE(view.exporter.has_value());
    EXPECT_FALSE(view.exporterIsThis);
    EXPECT_TRUE(view.seesEveryUser); // SYSDBA
    EXPECT_TRUE(view.text().contains(QStringLiteral("outra instalação exporta"))) << view.text().toStdString();
    EXPECT_TRUE(view.json().value(QStringLiteral("standingBy")).toBool());
    EXPECT_TRUE(viewExportTurn(*attach(), a).exporterIsThis);

    first.reset(); // killed: its attachment and its marker are gone
    turn = takeExportTurn(*second, b, at(now.addSecs(60)));
    EXPECT_EQ(turn.decision, ExportTurn::Decision::RememberedExporter);
    ASSERT_EQ(turn.logEntries.size(), 1);
    EXPECT_TRUE(turn.logEntries[0].contains(QStringLiteral("não está conectada")));
    EXPECT_TRUE(turn.logEntries[0].contains(QDir::toNativeSeparators(StandbyFile(b).path())));
    EXPECT_TRUE(viewExportTurn(*attach(), b).waitingForAbsentExporter());

    first = attach(); // restarted
    EXPECT_EQ(takeExportTurn(*first, a, at(now.addSecs(90))).decision, ExportTurn::Decision::Export);
    EXPECT_EQ(takeExportTurn(*second, b, at(now.addSecs(120))).decision, ExportTurn::Decision::OtherExports);

    first.reset();
    EXPECT_EQ(takeExportTurn(*second, b, at(now.addSecs(120 + 23 * 3600))).decision,
        ExportTurn::Decision::RememberedExporter);
    turn = takeExportTurn(*second, b, at(now.addSecs(120 + 25 * 3600)));
    EXPECT_EQ(turn.decision, ExportTurn::Decision::Export);
    ASSERT_FALSE(turn.logEntries.isEmpty());
    EXPECT_TRUE(turn.logEntries[0].endsWith(QStringLiteral(": esta passa a exportar.")))
        << turn.logEntries[0].toStdString();
    EXPECT_FALSE(StandbyFile(b).read().has_value());

    first = attach();
    EXPECT_EQ(takeExportTurn(*first, a, at(now.addSecs(121 + 25 * 3600))).decision, ExportTurn::Decision::OtherExports);
}

// Installations that decide at the same moment: in every round exactly one exports, and the other remembers it.
TEST_F(ExportTurnTest, TwoDecidingAtOnceNeverBothExport)
{
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const QString a = folder(QStringLiteral("a%1").arg(round));
        const QString b = folder(QStringLiteral("b%1").arg(round));
        std::promise<void> go;
        std::shared_future<void> start = go.get_future().share();
        std::latch decided(2);
        const auto decide = [&](const QString &programFolder) {
            BackofficeConnection connection(database);
            selectRows(connection, Statement({ QStringLiteral("select 1 as one from rdb$database") }));
            start.wait();
            const ExportTurn turn = takeExportTurn(connection, programFolder);
            decided.arrive_and_wait(); // both stay attached until both have decided, as two running programs do
            return turn;
        };
        auto first = std::async(std::launch::async, decide, a);
        auto second = std::async(std::launch::async, decide, b);
        QThread::msleep(200);
        go.set_value();
        const ExportTurn one = first.get();
        const ExportTurn other = second.get();
        EXPECT_NE(one.mayExport(), other.mayExport())
            << one.logEntries.join(u' ').toStdString() << " / " << other.logEntries.join(u' ').toStdString();
        const QString loser = one.mayExport() ? b : a;
        EXPECT_TRUE(StandbyFile(loser).read().has_value()) << "the one that stood by remembers the other";
    }
}

namespace {

// Publishes a marker as another installation's program would, on that attachment.
void publishMarker(BackofficeConnection &connection, const QString &marker)
{
    Statement setting({ QStringLiteral("select rdb$set_context('USER_SESSION', 'VELTRANO_EXPORTA', :marker) as done"),
        QStringLiteral("  from rdb$database") });
    setting.bind(QStringLiteral("marker"), marker);
    selectRows(connection, setting);
}

} // namespace

// The tie-break, with the other candidate held still: a candidate attached before this one (a lower id) makes this
// one step back, and remember it, since it may export at any moment; one attached after keeps this one waiting
// until it steps back, and then this one exports.
TEST_F(ExportTurnTest, BetweenTwoCandidatesTheEarlierAttachmentExports)
{
    ExportTurnOptions quick;
    quick.settleTime = 300ms;
    const QString candidate = QStringLiteral("candidata|outra-maquina|77|2026-12-16T10:00:00Z|/srv/veltrano");

    {
        auto earlier = attach();
        publishMarker(*earlier, candidate);
        auto later = attach();
        const QString b = folder(QStringLiteral("b"));
        const ExportTurn turn = takeExportTurn(*later, b, quick);
        EXPECT_EQ(turn.decision, ExportTurn::Decision::OtherCandidate);
        EXPECT_EQ(turn.other.host, QStringLiteral("outra-maquina"));
        ASSERT_EQ(turn.logEntries.size(), 1);
        EXPECT_TRUE(
            turn.logEntries[0].startsWith(QStringLiteral("Outra instalação decidia ao mesmo tempo se exporta")));
        const std::optional<StandbyFile::Remembered> remembered = StandbyFile(b).read();
        ASSERT_TRUE(remembered.has_value());
        EXPECT_EQ(remembered->exporter.folder, QStringLiteral("/srv/veltrano"));
        EXPECT_EQ(remembered->exporter.pid, 77);
    }
    {
        auto earlier = attach();
        selectRows(*earlier, Statement({ QStringLiteral("select 1 as one from rdb$database") })); // attached first
        auto later = attach();
        publishMarker(*later, candidate);
        const QString c = folder(QStringLiteral("c"));
        EXPECT_EQ(takeExportTurn(*earlier, c, quick).decision, ExportTurn::Decision::OtherCandidate);
        EXPECT_FALSE(StandbyFile(c).read().has_value()) << "it did not step back";
        publishMarker(*later, QStringLiteral("aguarda|outra-maquina|77|2026-12-16T10:00:00Z|/srv/veltrano"));
        EXPECT_EQ(takeExportTurn(*earlier, c, quick).decision, ExportTurn::Decision::Export);
    }
}

// Installations that connect as one user other than SYSDBA see each other; a different user sees nothing, and
// what --status and --check print says so.
TEST_F(ExportTurnTest, OneUserOtherThanSysdbaSeesItsOwnAttachmentsOnly)
{
    const auto createUser = [&](const QString &name) {
        executeStatement(*attach(),
            Statement({ QStringLiteral("create or alter user %1 password 'Senha1' using plugin Srp").arg(name) }));
    };
    createUser(QStringLiteral("VELTRANO_T1"));
    createUser(QStringLiteral("VELTRANO_T2"));
    const auto as = [&](const QString &user) {
        ConnectionSettings settings = database;
        settings.user = user;
        settings.password = QStringLiteral("Senha1");
        return std::make_unique<BackofficeConnection>(settings);
    };
    {
        auto first = as(QStringLiteral("VELTRANO_T1"));
        auto second = as(QStringLiteral("VELTRANO_T1"));
        auto stranger = as(QStringLiteral("VELTRANO_T2"));
        EXPECT_EQ(takeExportTurn(*first, folder(QStringLiteral("a"))).decision, ExportTurn::Decision::Export);
        EXPECT_EQ(takeExportTurn(*second, folder(QStringLiteral("b"))).decision, ExportTurn::Decision::OtherExports);

        const ExportTurnView seen = viewExportTurn(*as(QStringLiteral("VELTRANO_T1")), folder(QStringLiteral("b")));
        EXPECT_TRUE(seen.exporter.has_value());
        EXPECT_FALSE(seen.seesEveryUser);
        const ExportTurnView blind = viewExportTurn(*stranger, folder(QStringLiteral("c")));
        EXPECT_FALSE(blind.exporter.has_value());
        EXPECT_TRUE(
            blind.text().endsWith(QStringLiteral("; o usuário VELTRANO_T2 vê só as conexões dele: as instalações "
                                                 "deste banco devem usar todas o mesmo usuário (DbUser) ou SYSDBA")))
            << blind.text().toStdString();
        EXPECT_TRUE(viewExportTurn(*attach(), folder(QStringLiteral("d"))).exporter.has_value()) << "SYSDBA sees all";
    }
    for (const char *user : { "VELTRANO_T1", "VELTRANO_T2" })
        executeStatement(
            *attach(), Statement({ QStringLiteral("drop user %1 using plugin Srp").arg(QLatin1String(user)) }));
}

// A standby file that cannot be read holds phase 1 back, with a message naming it, and costs the database nothing.
TEST(ExportTurn, AnUnreadableStandbyFileHoldsBack)
{
    testutil::TempDir dir;
    testutil::writeFileBytes(StandbyFile(dir.path()).path(), "Maquina=\n");
    BackofficeConnection nowhere(ConnectionSettings {});
    const ExportTurn turn = takeExportTurn(nowhere, dir.path());
    EXPECT_EQ(turn.decision, ExportTurn::Decision::RememberedExporter);
    ASSERT_EQ(turn.logEntries.size(), 1);
    EXPECT_TRUE(turn.logEntries[0].contains(QStringLiteral("não pode ser lido"))) << turn.logEntries[0].toStdString();
}

// No database: phase 1 runs as it would alone, and the log says why.
TEST(ExportTurn, AMonitoringFailureIsLoggedAndTheCycleExports)
{
    testutil::TempDir dir;
    BackofficeConnection nowhere(ConnectionSettings {});
    const ExportTurn turn = takeExportTurn(nowhere, dir.path());
    EXPECT_TRUE(turn.mayExport());
    ASSERT_EQ(turn.logEntries.size(), 2);
    EXPECT_TRUE(turn.logEntries[0].startsWith(QStringLiteral("Não foi possível saber pelo banco se outra instalação")));
}

namespace {

// A database on the server, seeded by the plan, that the installations of a test share.
struct SharedDatabase {
    SharedDatabase(const FirebirdServer &server, const SeedPlan &plan)
    {
        QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
        settings = serverDatabase(server, dir.file(QStringLiteral("ledora.fdb")));
        DemoDatabase::create(settings);
        BackofficeConnection connection(settings);
        DemoDatabase rows(connection);
        seeded = seedBackoffice(rows, plan);
    }
    testutil::TempDir dir;
    ConnectionSettings settings;
    Seeded seeded;
};

// A program folder of an installation of the shared database, with short time-outs.
struct InstallationRun {
    InstallationRun(const QString &folder, const testutil::PlatformSim &platform, const ConnectionSettings &database)
        : home(folder)
        , database(database)
    {
        QDir().mkpath(home + QStringLiteral("/Integracao"));
        testutil::writeFileBytes(home + QStringLiteral("/Veltrano.ini"),
            QStringLiteral("[Geral]\r\nBaseUrl=%1\r\nEmailAut=%2\r\nPassAut=%3\r\nHostLedora=%4\r\nBancoLedora=%5\r\n"
                           "Ativarstatus=1\r\n")
                .arg(platform.baseUrl(), testutil::PlatformSim::defaultEmail(),
                    testutil::PlatformSim::defaultPassword(), database.server, database.database)
                .toUtf8());
        testutil::writeFileBytes(home + QStringLiteral("/Veltrano.install.ini"),
            "[Instalacao]\r\nFallbackEmail=cadastro@ledora.example\r\nFallbackPassword=fallback\r\n"
            "ConnectTimeout=2\r\nRequestTimeout=2\r\n");
    }

    void start(const QStringList &arguments)
    {
        out.clear();
        process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELTRANO_DBPASSWORD"), database.password);
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(home);
        process->start(testutil::programPath(), arguments + QStringList { QStringLiteral("--home"), home });
    }
    // Waits for the end (killing it at the time-out); gives what it wrote to stdout.
    QString finish()
    {
        process->waitForFinished(120000);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(10000);
            ADD_FAILURE() << "the program outlasted its time-out in " << home.toStdString();
        }
        out += QString::fromUtf8(process->readAllStandardOutput());
        return out;
    }
    // Waits until stdout holds the text.
    bool waitForOutput(const QString &text, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!out.contains(text) && timer.elapsed() < timeoutMs && process->state() != QProcess::NotRunning) {
            process->waitForReadyRead(100);
            out += QString::fromUtf8(process->readAllStandardOutput());
        }
        return out.contains(text);
    }
    // A record "enviando" this folder did not have before: a document of this run is on its way.
    bool waitForSending(const QList<AdditionKey> &before, int timeoutMs) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs && process->state() != QProcess::NotRunning) {
            for (const InFlightAddition &r : AdditionsInFlight(home).all()) {
                if (r.state == InFlightAddition::State::Sending && !before.contains(r.key))
                    return true;
            }
            QThread::msleep(10);
        }
        return false;
    }
    QList<AdditionKey> keysInFlight() const
    {
        QList<AdditionKey> keys;
        for (const InFlightAddition &r : AdditionsInFlight(home).all())
            keys << r.key;
        return keys;
    }
    void kill() { ::kill(pid_t(process->processId()), SIGKILL); }

    QString home;
    ConnectionSettings database;
    std::unique_ptr<QProcess> process;
    QString out;
};

PlatformRecord recordOf(const testutil::PlatformSim &platform)
{
    return PlatformRecord(readJournal(0, platform.folder() + QStringLiteral("/journal.jsonl")));
}

} // namespace

// Two installations run cycles side by side, ten rounds: the exporter killed in the middle of a request, the one
// standing by killed, and requests that time out. Counted on the platform: no addition taken twice; every
// addition ends written back, or in doubt with a record, and once the operator answers the doubts, written back.
TEST(SeveralInstallations, KillsAndTimeOutsNeverGetAnAdditionTakenTwice)
{
    const std::optional<FirebirdServer> server = FirebirdServer::fromEnvironment();
    if (!server)
        GTEST_SKIP() << serverSkipMessage;
    SeedPlan plan;
    plan.pendingAdditions = 16;
    plan.operations = false;
    const SharedDatabase shared(*server, plan);
    const ConnectionSettings &database = shared.settings;
    const Seeded &seeded = shared.seeded;
    const testutil::TempDir &dir = shared.dir;
    // Every document stays a while with the platform, so that kills land mid-request. The rounds that kill only
    // the one standing by let the exporter's request time out instead: each round sends one document (a kill or a
    // time-out ends the sending), so these are the 3rd, 6th and 9th.
    testutil::PlatformSimOptions options;
    options.faults = R"({"rules":[{"resource":"titles/add","nth":3,"delay_ms":3500},)"
                     R"({"resource":"titles/add","nth":6,"delay_ms":3500},)"
                     R"({"resource":"titles/add","nth":9,"delay_ms":3500},)"
                     R"({"resource":"titles/add","delay_ms":500}]})";
    testutil::PlatformSim platform(options);
    InstallationRun a(dir.file(QStringLiteral("a")), platform, database);
    InstallationRun b(dir.file(QStringLiteral("b")), platform, database);
    const QStringList cycle { QStringLiteral("--run"), QStringLiteral("cycle") };

    QString standbyOutput;
    int killedMidRequest = 0;
    InstallationRun *exporterSeen = nullptr;
    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const QList<AdditionKey> beforeA = a.keysInFlight();
        const QList<AdditionKey> beforeB = b.keysInFlight();
        a.start(cycle);
        QThread::msleep(round % 2 ? 0 : 300); // either may ask first
        b.start(cycle);
        if (round % 3 == 0) {
            QThread::msleep(400);
            (exporterSeen == &a ? b : a).kill();
        } else {
            // Whichever is sending gets killed with its document at the platform, once the other has seen it
            // exporting (in the first round they meet; an installation that never saw the exporter cannot know
            // of it, a limit the README states).
            QElapsedTimer timer;
            timer.start();
            bool killed = false;
            while (!killed && timer.elapsed() < 20000
                && (a.process->state() != QProcess::NotRunning || b.process->state() != QProcess::NotRunning)) {
                for (InstallationRun *i : { &a, &b }) {
                    const InstallationRun &other = i == &a ? b : a;
                    if (!killed && i->waitForSending(i == &a ? beforeA : beforeB, 20)
                        && QFile::exists(StandbyFile(other.home).path())) {
                        QThread::msleep(100);
                        i->kill();
                        killed = true;
                        exporterSeen = i;
                        ++killedMidRequest;
                    }
                }
            }
        }
        for (const QString &out : { a.finish(), b.finish() }) {
            // A cycle that stood by and went on to its end (phases 2 and 3 run all the same).
            if (out.contains(QStringLiteral("esta não exporta"))
                && out.contains(QStringLiteral("Total de Operações Sem Aditivos")))
                standbyOutput = out;
        }
    }
    // A quiet round: each settles what the last kill left in its folder.
    a.start(cycle);
    b.start(cycle);
    a.finish();
    b.finish();
    EXPECT_GE(killedMidRequest, 5);
    EXPECT_TRUE(standbyOutput.contains(QStringLiteral("Outra instalação exporta aditivos deste banco (máquina "))
        || standbyOutput.contains(QStringLiteral("A instalação que exporta aditivos deste banco (")))
        << "the one standing by says so, and finishes its cycle";

    // Which one exported: the other has no archive file.
    const bool aExported = !QDir(a.home + QStringLiteral("/Integracao")).entryList(QDir::Files).isEmpty();
    const InstallationRun &exporter = aExported ? a : b;
    const InstallationRun &standby = aExported ? b : a;
    EXPECT_TRUE(QDir(standby.home + QStringLiteral("/Integracao")).entryList(QDir::Files).isEmpty())
        << "only one installation sent additions";

    // --status of the one standing by, its exporter gone: it still waits for it.
    testutil::ProgramRun::Options statusOptions;
    statusOptions.environment.insert(QStringLiteral("VELTRANO_DBPASSWORD"), database.password);
    const testutil::ProgramRun status = testutil::runBuiltProgram(
        { QStringLiteral("--status"), QStringLiteral("--json"), QStringLiteral("--home"), standby.home },
        statusOptions);
    const QJsonObject turn
        = QJsonDocument::fromJson(status.out).object().value(QStringLiteral("exportTurn")).toObject();
    EXPECT_TRUE(turn.value(QStringLiteral("standingBy")).toBool()) << status.outText().toStdString();

    const testutil::ProgramRun monitor
        = testutil::runBuiltProgram({ QStringLiteral("--status"), QStringLiteral("--max-age"), QStringLiteral("60"),
                                        QStringLiteral("--home"), standby.home },
            statusOptions);
    EXPECT_EQ(monitor.exitCode, 1) << "a warning: additions wait while the exporter is away";
    EXPECT_TRUE(monitor.outText().startsWith(QStringLiteral("VELTRANO WARNING - ")));
    // As the standby's last cycle recorded it; plain --status names the installation it waits for.
    EXPECT_TRUE(monitor.outText().contains(
        QStringLiteral("nenhuma instalação exporta: esta aguarda a instalação exportadora lembrada")))
        << monitor.outText().toStdString();
    const testutil::ProgramRun check = testutil::runBuiltProgram(
        { QStringLiteral("--check"), QStringLiteral("--home"), standby.home }, statusOptions);
    EXPECT_EQ(check.outLines()
                  .filter(QStringLiteral("Exportação de aditivos deste banco: ok (nenhuma instalação exporta "
                                         "agora; esta aguarda a que exportava (máquina "))
                  .size(),
        1)
        << check.outText().toStdString();

    PlatformRecord record = recordOf(platform);
    const QMap<int, QList<Taking>> takings = record.takings();
    for (auto it = takings.begin(); it != takings.end(); ++it)
        EXPECT_EQ(it.value().size(), 1) << "addition " << it.key() << " taken " << it.value().size() << " times";

    // Every addition the platform took that the database does not hold yet is in doubt, with a record.
    BackofficeConnection reader(database);
    QSet<int> stillPending;
    for (const Row row :
        selectRows(reader, Statement({ QStringLiteral("select aditivo from aditivos where uuid is null") })))
        stillPending.insert(int(row.fieldAsInteger(QStringLiteral("aditivo"))));
    QSet<int> inDoubt;
    for (const InFlightAddition &r : AdditionsInFlight(exporter.home).all())
        inDoubt.insert(int(r.key.addition));
    EXPECT_TRUE(AdditionsInFlight(standby.home).all().isEmpty());
    for (auto it = takings.begin(); it != takings.end(); ++it) {
        if (stillPending.contains(it.key())) {
            EXPECT_TRUE(inDoubt.contains(it.key())) << "addition " << it.key() << " taken without a record";
        }
    }
    EXPECT_GE(inDoubt.size(), 6) << "the kills and time-outs left additions in doubt";

    // The operator answers each doubt from what the platform shows; the exporter's next cycles write them back and
    // send what is left.
    QSet<int> markedOnPlatform;
    const AdditionsInFlight inFlight(exporter.home);
    for (const InFlightAddition &r : inFlight.all()) {
        const int reference = int(r.key.addition);
        if (r.state != InFlightAddition::State::InDoubt)
            continue;
        if (takings.contains(reference)) {
            inFlight.markOnPlatform(r.key, takings.value(reference).last().identifier);
            markedOnPlatform.insert(reference);
        } else {
            inFlight.releaseForSending(r.key);
        }
    }
    for (int run = 0; run < 3 && pendingCount(reader) > 0; ++run) {
        a.start(cycle);
        b.start(cycle);
        a.finish();
        b.finish();
    }
    EXPECT_EQ(pendingCount(reader), 0);
    const Outcome outcome = checkNothingLost(
        reader, exporter.home, seeded, recordOf(platform), { .archiveMayBeMissing = markedOnPlatform });
    EXPECT_TRUE(outcome.takenTwice.isEmpty()) << outcome.takenTwice.size();
}

// The usual setting: one installation runs as a service (--headless) and keeps its attachment between cycles.
// Another one, run while the first is idle between two cycles, stands by and names it; so do its --status and
// its --check.
TEST(SeveralInstallations, AnIdleHeadlessExporterStillHoldsTheTurn)
{
    const std::optional<FirebirdServer> server = FirebirdServer::fromEnvironment();
    if (!server)
        GTEST_SKIP() << serverSkipMessage;
    SeedPlan plan;
    plan.pendingAdditions = 3;
    plan.operations = false;
    SharedDatabase shared(*server, plan);
    testutil::PlatformSim platform;
    InstallationRun service(shared.dir.file(QStringLiteral("servico")), platform, shared.settings);
    InstallationRun other(shared.dir.file(QStringLiteral("outra")), platform, shared.settings);

    service.start({ QStringLiteral("--headless") });
    ASSERT_TRUE(service.waitForOutput(QStringLiteral("Total de Operações Sem Aditivos"), 60000))
        << service.out.toStdString();
    const QString pid = QString::number(service.process->processId());
    {
        BackofficeConnection connection(shared.settings);
        DemoDatabase rows(connection);
        insertPendingAdditions(rows, plan, 101, 102); // new work while the service waits for its next cycle
    }

    other.start({ QStringLiteral("--run"), QStringLiteral("cycle") });
    const QString out = other.finish();
    EXPECT_TRUE(out.contains(QStringLiteral("Outra instalação exporta aditivos deste banco (máquina ")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral(", processo ") + pid + QStringLiteral(", desde "))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("Reg: "))) << "it sent nothing";
    EXPECT_EQ(recordOf(platform).of(QStringLiteral("titles/add")).size(), 3);

    testutil::ProgramRun::Options options;
    options.environment.insert(QStringLiteral("VELTRANO_DBPASSWORD"), shared.settings.password);
    const testutil::ProgramRun status
        = testutil::runBuiltProgram({ QStringLiteral("--status"), QStringLiteral("--home"), other.home }, options);
    EXPECT_EQ(
        status.outLines().filter(QStringLiteral("Exportação de aditivos deste banco: outra instalação exporta")).size(),
        1)
        << status.outText().toStdString();
    const testutil::ProgramRun own
        = testutil::runBuiltProgram({ QStringLiteral("--check"), QStringLiteral("--home"), service.home }, options);
    EXPECT_EQ(
        own.outLines()
            .filter(QStringLiteral("Exportação de aditivos deste banco: ok (esta instalação exporta (processo ") + pid)
            .size(),
        1)
        << own.outText().toStdString();

    ::kill(pid_t(service.process->processId()), SIGTERM);
    service.finish();
}
