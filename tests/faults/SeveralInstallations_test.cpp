// Several installations (program folders) on one database through the Firebird server, all exporting at once:
// each claims the rows it sends and marks them in flight in the database, so that killing one mid-request, its
// request timing out, or the DBA ending its attachment never gets an addition taken twice, whichever installation
// runs next. Doubts are listed and answered from any installation.

#include "backoffice/DatabaseError.h"
#include "backoffice/Statement.h"
#include "faults/FaultSuiteSupport.h"
#include "util/ProgramRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <csignal>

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
    InstallationRun(const QString &folder, const testutil::PlatformSim &platform, const ConnectionSettings &database,
        const QString &dbUser = QStringLiteral("SYSDBA"))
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
            QStringLiteral("[Instalacao]\r\nDbUser=%1\r\nFallbackEmail=cadastro@ledora.example\r\n"
                           "FallbackPassword=fallback\r\nConnectTimeout=2\r\nRequestTimeout=2\r\n"
                           "MaxAditivosEmDuvida=1000\r\n")
                .arg(dbUser)
                .toUtf8());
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

// A database user other than SYSDBA with what the agent needs of the back office's tables.
const QString otherUser = QStringLiteral("VELTRANO_OUTRO");
const QString otherPassword = QStringLiteral("outra-senha");

void createOtherUser(BackofficeConnection &sysdba)
{
    try {
        executeStatement(sysdba, Statement({ QStringLiteral("drop user ") + otherUser }));
    } catch (const DatabaseError &) {
        // not there yet
    }
    executeStatement(
        sysdba, Statement({ QStringLiteral("create user %1 password '%2'").arg(otherUser, otherPassword) }));
    for (const char *table :
        { "aditivos", "cedentes", "sacados", "movimento_geral", "operacoes_aditivos", "operacoes_titulos" })
        executeStatement(sysdba,
            Statement({ QStringLiteral("grant select, update on %1 to user %2")
                            .arg(QString::fromLatin1(table), otherUser) }));
}

testutil::ProgramRun runFor(const InstallationRun &installation, const QStringList &arguments)
{
    testutil::ProgramRun::Options options;
    options.environment.insert(QStringLiteral("VELTRANO_DBPASSWORD"), installation.database.password);
    return testutil::runBuiltProgram(arguments + QStringList { QStringLiteral("--home"), installation.home }, options);
}

} // namespace

// Three installations run cycles at once, twelve rounds, one of them as another database user: in each round one
// is killed while its document is with the platform (the others a moment later, wherever they are), or the DBA
// ends every attachment mid-cycle; some documents stay with the platform past the request's time-out. Counted on the
// platform: no addition taken twice. Every doubt is listed by --status of an installation that never sent it and
// answered from there; then nothing is lost.
TEST(SeveralInstallations, ThreeExportingAtOnceNeverTakeAnAdditionTwice)
{
    const std::optional<FirebirdServer> server = FirebirdServer::fromEnvironment();
    if (!server)
        GTEST_SKIP() << serverSkipMessage;
    SeedPlan plan;
    plan.pendingAdditions = 90;
    plan.operations = false;
    const SharedDatabase shared(*server, plan);
    BackofficeConnection reader(shared.settings);
    createOtherUser(reader);
    ConnectionSettings asOther = shared.settings;
    asOther.user = otherUser;
    asOther.password = otherPassword;
    // Every document stays a while with the platform, so that kills land mid-request; some stay past the
    // installations' request time-out of 2 s.
    testutil::PlatformSimOptions options;
    options.faults = R"({"rules":[{"resource":"titles/add","nth":4,"delay_ms":3500},)"
                     R"({"resource":"titles/add","nth":11,"delay_ms":3500},)"
                     R"({"resource":"titles/add","nth":19,"delay_ms":3500},)"
                     R"({"resource":"titles/add","delay_ms":600}]})";
    testutil::PlatformSim platform(options);
    InstallationRun a(shared.dir.file(QStringLiteral("a")), platform, shared.settings);
    InstallationRun b(shared.dir.file(QStringLiteral("b")), platform, shared.settings);
    InstallationRun c(shared.dir.file(QStringLiteral("c")), platform, asOther, otherUser);
    const std::array<InstallationRun *, 3> all { &a, &b, &c };
    const QStringList cycle { QStringLiteral("--run"), QStringLiteral("cycle") };

    int killedMidRequest = 0;
    int attachmentsEnded = 0;
    for (int round = 1; round <= 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QList<QList<AdditionKey>> before;
        for (InstallationRun *i : all)
            before << i->keysInFlight();
        for (InstallationRun *i : all)
            i->start(cycle);
        if (round % 4 == 0) {
            // The DBA ends every attachment but its own while the cycles run.
            QThread::msleep(700);
            executeStatement(reader,
                Statement({ QStringLiteral("delete from mon$attachments where mon$attachment_id <> current_connection"
                                           " and mon$system_flag = 0") }));
            ++attachmentsEnded;
        } else {
            // The installation of the round is killed once its document is on its way.
            InstallationRun *victim = all[std::size_t(round % 3)];
            if (victim->waitForSending(before[round % 3], 20000)) {
                QThread::msleep(100);
                victim->kill();
                ++killedMidRequest;
            }
        }
        // Then the others, a moment later, wherever they are: a round sends a few documents, not all of them.
        QThread::msleep(1500);
        for (InstallationRun *i : all) {
            if (i->process->state() != QProcess::NotRunning)
                i->kill();
        }
        for (InstallationRun *i : all)
            i->finish();
    }
    EXPECT_GE(killedMidRequest, 6);
    EXPECT_EQ(attachmentsEnded, 3);

    PlatformRecord record = recordOf(platform);
    QMap<int, QList<Taking>> takings = record.takings();
    for (auto it = takings.begin(); it != takings.end(); ++it)
        EXPECT_EQ(it.value().size(), 1) << "addition " << it.key() << " taken " << it.value().size() << " times";

    // The installation as the other user answers every doubt, whoever sent it: --status lists them from the
    // database, and the operator's answer is what the platform shows.
    for (int pass = 0; pass < 2; ++pass) {
        for (InstallationRun *i : all)
            i->start(cycle); // settles what the kills left: records "enviando" become doubts
        for (InstallationRun *i : all)
            i->finish();
    }
    const testutil::ProgramRun status = runFor(c, { QStringLiteral("--status"), QStringLiteral("--json") });
    ASSERT_EQ(status.exitCode, 0) << status.errText().toStdString();
    const QJsonArray marked
        = QJsonDocument::fromJson(status.out).object().value(QStringLiteral("markedInDatabase")).toArray();
    EXPECT_GE(marked.size(), 6) << "the kills and time-outs left additions in doubt" << status.outText().toStdString();
    int answeredElsewhere = 0;
    takings = recordOf(platform).takings();
    QSet<int> markedOnPlatform;
    for (const QJsonValue value : marked) {
        const QJsonObject doubt = value.toObject();
        EXPECT_FALSE(doubt.value(QStringLiteral("beingSent")).toBool());
        EXPECT_TRUE(doubt.value(QStringLiteral("awaitsOperator")).toBool());
        const QString key = doubt.value(QStringLiteral("key")).toString();
        answeredElsewhere += doubt.value(QStringLiteral("recordHere")).toBool() ? 0 : 1;
        const int reference = int(AdditionKey::parse(key).value().addition);
        testutil::ProgramRun answer;
        if (takings.contains(reference)) {
            answer = runFor(c,
                { QStringLiteral("--addition-on-platform"), key, QStringLiteral("--uuid"),
                    takings.value(reference).last().identifier });
            markedOnPlatform.insert(reference);
        } else {
            answer = runFor(c, { QStringLiteral("--release-addition"), key });
        }
        EXPECT_EQ(answer.exitCode, 0) << key.toStdString() << ": " << answer.errText().toStdString();
    }
    EXPECT_GT(answeredElsewhere, 0) << "some doubts were another installation's";
    for (int run = 0; run < 4 && pendingCount(reader) > 0; ++run) {
        for (InstallationRun *i : all)
            i->start(cycle);
        for (InstallationRun *i : all)
            i->finish();
    }
    EXPECT_EQ(pendingCount(reader), 0);
    const Outcome outcome = checkNothingLost(reader, a.home, shared.seeded, recordOf(platform),
        { .archiveMayBeMissing = markedOnPlatform, .otherProgramFolders = { b.home, c.home } });
    EXPECT_TRUE(outcome.takenTwice.isEmpty()) << outcome.takenTwice.size();
}

// The usual setting: one installation runs as a service (--headless) and keeps its attachment between cycles.
// Another one, run while the first is idle between two cycles, exports the additions that came meanwhile: there
// is no turn to wait for.
TEST(SeveralInstallations, AnotherInstallationExportsBesideAnIdleService)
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
    {
        BackofficeConnection connection(shared.settings);
        DemoDatabase rows(connection);
        insertPendingAdditions(rows, plan, 101, 102); // new work while the service waits for its next cycle
    }

    other.start({ QStringLiteral("--run"), QStringLiteral("cycle") });
    const QString out = other.finish();
    EXPECT_EQ(out.count(QStringLiteral("Reg: ")), 2) << out.toStdString();
    EXPECT_EQ(recordOf(platform).of(QStringLiteral("titles/add")).size(), 5);

    ::kill(pid_t(service.process->processId()), SIGTERM);
    service.finish();
    const QMap<int, QList<Taking>> takings = recordOf(platform).takings();
    for (auto it = takings.begin(); it != takings.end(); ++it)
        EXPECT_EQ(it.value().size(), 1) << "addition " << it.key() << " taken " << it.value().size() << " times";
}
