// What an administrator and a monitor run against the built program: `--check` before the first cycle, and
// `--status --max-age` / `--status --json` for monitoring.

#include "app/settings/InstallationSettings.h"
#include "backoffice/BackofficeConnection.h"
#include "backoffice/Statement.h"
#include "db/DemoDatabase.h"
#include "db/DemoHistory.h"
#include "export/AdditionsInFlight.h"
#include "export/SentWithoutIdentifier.h"
#include "util/PlatformSim.h"
#include "util/ProgramRun.h"
#include "util/PrometheusText.h"
#include "util/QtPrinters.h"
#include "util/TempDir.h"
#include "util/Utf8Text.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <utility>

using namespace veltrano;

namespace {

using testutil::s;

// A program folder whose settings name an embedded database and the stand-in platform.
struct Installation {
    explicit Installation(const testutil::PlatformSim &platform, const QString &installationExtra = {},
        const DemoDatabaseOptions &data = {})
    {
        database = home.file(s("ledora.fdb"));
        DemoDatabase::create(database, data);
        QDir().mkpath(home.file(s("Integracao")));
        testutil::writeFileBytes(home.file(s("Veltrano.ini")),
            s("[Geral]\r\nBaseUrl=%1\r\nEmailAut=%2\r\nPassAut=%3\r\nHostLedora=\r\nBancoLedora=%4\r\n")
                .arg(platform.baseUrl(), testutil::PlatformSim::defaultEmail(),
                    testutil::PlatformSim::defaultPassword(), database)
                .toUtf8());
        testutil::writeFileBytes(home.file(s("Veltrano.install.ini")),
            (s("[Instalacao]\r\nConnectTimeout=3\r\nRequestTimeout=5\r\n") + installationExtra).toUtf8());
    }
    testutil::ProgramRun run(const QStringList &arguments) const
    {
        return testutil::runBuiltProgram(arguments + QStringList { s("--home"), home.path() }, { .timeoutMs = 90000 });
    }
    void setSetting(const QString &key, const QString &value) const
    {
        QByteArray text = testutil::readFileBytes(home.file(s("Veltrano.ini")));
        const qsizetype at = text.indexOf((key + s("=")).toUtf8());
        const qsizetype end = text.indexOf("\r\n", at);
        text.replace(at, end - at, (key + s("=") + value).toUtf8());
        testutil::writeFileBytes(home.file(s("Veltrano.ini")), text);
    }
    testutil::TempDir home;
    QString database;
};

} // namespace

// One line per step; exit 0 only when every step passed; a password never shows.
TEST(Check, TriesEachThingACycleNeedsAndSaysWhatFails)
{
    testutil::PlatformSimOptions https;
    https.https = true;
    testutil::PlatformSim platform(https);

    const struct {
        const char *name;
        std::function<void(Installation &)> breakIt;
        const char *failingStep; // the start of the one line that must not say "ok"; nullptr: all pass
        const char *reason;
    } cases[] = {
        { "all good", [](Installation &) {}, nullptr, nullptr },
        { "wrong password", [](Installation &i) { i.setSetting(s("PassAut"), s("senha errada")); }, "Plataforma ",
            "confira EmailAut e PassAut" },
        { "unknown CA",
            [](Installation &i) {
                testutil::writeFileBytes(
                    i.home.file(s("Veltrano.install.ini")), "[Instalacao]\r\nRequestTimeout=5\r\n");
            },
            "Plataforma ", "certificate" },
        { "database missing", [](Installation &i) { QFile::remove(i.database); }, "Banco de dados ", "" },
        { "archive folder not writable",
            [](Installation &i) {
                QDir(i.home.file(s("Integracao"))).removeRecursively();
                testutil::writeFileBytes(i.home.file(s("Integracao")), "a file where the folder should be");
            },
            "Pasta de arquivos ", "" },
    };
    // Every entry under the folder, with its size and modification time: what --check must leave as it was.
    const auto folderTree = [](const QString &folder) {
        QStringList entries;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            // The database is the firm's, not the program's: the engine writes its header when it attaches.
            const bool database = info.suffix() == s("fdb");
            entries << s("%1 %2 %3")
                           .arg(info.filePath())
                           .arg(database ? 0 : info.size())
                           .arg(database ? 0 : info.lastModified().toMSecsSinceEpoch());
        }
        entries.sort();
        return entries;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Installation installation(platform, s("CaFile=%1\r\n").arg(platform.caFile()));
        c.breakIt(installation);
        const QStringList before = folderTree(installation.home.path());
        const testutil::ProgramRun run = installation.run({ s("--check") });
        EXPECT_EQ(folderTree(installation.home.path()), before) << "--check changed the program's folder";
        const QStringList lines = run.outLines();
        EXPECT_EQ(run.exitCode, c.failingStep ? 1 : 0) << run.outText().toStdString() << run.errText().toStdString();
        EXPECT_FALSE(run.outText().contains(testutil::PlatformSim::defaultPassword()));
        EXPECT_FALSE(run.outText().contains(s("senha errada")));
        QStringList failing;
        for (const QString &line : lines.mid(1)) {
            if (!line.contains(s(": ok")))
                failing << line;
        }
        if (!c.failingStep) {
            EXPECT_TRUE(failing.isEmpty()) << failing.join(u'\n').toStdString();
            EXPECT_GE(lines.filter(s(": ok")).size(), 7) << run.outText().toStdString();
            EXPECT_FALSE(lines.filter(s("auth/login respondeu com um token")).isEmpty());
            // The process made itself not dumpable: its memory holds the passwords.
            EXPECT_TRUE(lines.contains(s("Cópia da memória: ok (desligada: o processo não gera core dump nem deixa "
                                         "outro processo ler a sua memória, que guarda as senhas)")))
                << run.outText().toStdString();
            continue;
        }
        ASSERT_EQ(failing.size(), 1) << run.outText().toStdString();
        EXPECT_TRUE(failing.first().startsWith(s(c.failingStep))) << failing.first().toStdString();
        EXPECT_TRUE(failing.first().contains(s(c.reason), Qt::CaseInsensitive)) << failing.first().toStdString();
    }

    // Nothing was sent but the logins.
    for (const testutil::JournalEntry &e : platform.journal())
        EXPECT_TRUE(e.path.endsWith(s("auth/login"))) << e.path.toStdString();
}

// What an idle cycle writes in the log, against the log's default size: an idle agent's log keeps two weeks.
TEST(Log, TheDefaultsKeepTwoWeeksOfAnIdleAgent)
{
    testutil::PlatformSim platform;
    Installation installation(platform);
    ASSERT_EQ(installation.run({ s("--run"), s("cycle") }).exitCode, 0);
    const QString logFile = installation.home.file(s("log/veltrano.log"));
    const qint64 before = QFileInfo(logFile).size();
    const testutil::ProgramRun idle = installation.run({ s("--run"), s("cycle") });
    ASSERT_EQ(idle.exitCode, 0) << idle.errText().toStdString();
    ASSERT_TRUE(idle.outText().contains(s("Total de Aditivos Novos: 0"))) << idle.outText().toStdString();
    // The run's start and end records are not the cycle's: the service writes them once.
    qint64 cycleBytes = 0;
    for (const QByteArray &line : testutil::readFileBytes(logFile).mid(before).split('\n')) {
        if (!line.isEmpty() && !line.contains("Veltrano iniciado") && !line.contains("Veltrano encerrado"))
            cycleBytes += line.size() + 1;
    }
    ASSERT_GT(cycleBytes, 0);
    const InstallationSettings defaults;
    const double keptBytes = double(defaults.logMaxBytes) * (defaults.logGenerations + 1);
    const double cyclesADay = 24 * 3600 / 20.0; // a cycle 20 s after the previous one ended
    EXPECT_GE(keptBytes / (double(cycleBytes) * cyclesADay), 14.0)
        << cycleBytes << " bytes per idle cycle; the defaults keep " << keptBytes << " bytes";
}

// The folders a cycle writes in: --check says a missing one will be made and makes nothing; the first cycle makes
// each for its own user only, whatever the umask, so a group let through the program folder lists none of them.
TEST(Check, SaysWhichFoldersTheFirstCycleMakesAndTheCycleMakesThemPrivate)
{
    testutil::PlatformSim platform;
    Installation installation(platform);
    ASSERT_TRUE(QDir(installation.home.file(s("Integracao"))).removeRecursively());
    const QStringList folders { s("Integracao"), s("EmEnvio"), s("log") };

    const testutil::ProgramRun check = installation.run({ s("--check") });
    EXPECT_EQ(check.exitCode, 0) << check.outText().toStdString();
    for (const QString &folder : folders) {
        const QString path = installation.home.file(folder);
        EXPECT_EQ(
            check.outLines().filter(path + s(": ok (a pasta ainda não existe e será criada no primeiro ciclo)")).size(),
            1)
            << check.outText().toStdString();
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    }

    const mode_t previousUmask = ::umask(022);
    const testutil::ProgramRun cycle = installation.run({ s("--run"), s("cycle") });
    ::umask(previousUmask);
    ASSERT_EQ(cycle.exitCode, 0) << cycle.errText().toStdString();
    const auto modeOf = [&](const QString &folder) {
        struct stat st { };
        EXPECT_EQ(::stat(QFile::encodeName(installation.home.file(folder)).constData(), &st), 0)
            << folder.toStdString();
        return st.st_mode & 07777;
    };
    for (const QString &folder : folders)
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();

    // A folder that is there keeps the mode an administrator gave it.
    ASSERT_EQ(::chmod(QFile::encodeName(installation.home.file(s("EmEnvio"))).constData(), 0750), 0);
    ASSERT_EQ(installation.run({ s("--run"), s("cycle") }).exitCode, 0);
    EXPECT_EQ(modeOf(s("EmEnvio")), 0750u);
    const testutil::ProgramRun again = installation.run({ s("--check") });
    EXPECT_EQ(again.exitCode, 0) << again.outText().toStdString();
    EXPECT_TRUE(again.outText().contains(installation.home.file(s("EmEnvio")) + s(": ok\n")))
        << again.outText().toStdString();
}

namespace {

// The CREATE INDEX statements of --check's warning lines, each once, sorted.
QStringList advisedIndexes(const testutil::ProgramRun &run)
{
    static const QRegularExpression create(QStringLiteral("CREATE INDEX [^;]*;"));
    QStringList statements;
    for (const QString &line : run.outLines().filter(QRegularExpression(QStringLiteral("^Aviso: ")))) {
        const QRegularExpressionMatch m = create.match(line);
        EXPECT_TRUE(m.hasMatch()) << line.toStdString();
        if (m.hasMatch() && !statements.contains(m.captured(0)))
            statements << m.captured(0);
    }
    statements.sort();
    return statements;
}

void runOn(const QString &database, const QStringList &statements)
{
    ConnectionSettings settings;
    settings.database = database;
    BackofficeConnection connection(settings);
    for (const QString &sql : statements)
        executeStatement(connection, Statement({ sql }));
}

} // namespace

// On a back office with years of history, --check reads the plans of the cycle's statements: every large table
// one of them reads whole is a warning with the index that serves it, ready to run; the warnings go once the
// indexes exist, and the exit status is the same with or without them.
TEST(Check, WarnsOfTablesReadWholeWithTheIndexesThatServeThemUntilTheyExist)
{
    testutil::PlatformSimOptions https;
    https.https = true;
    testutil::PlatformSim platform(https);
    Installation installation(platform, s("CaFile=%1\r\n").arg(platform.caFile()));
    {
        ConnectionSettings settings;
        settings.database = installation.database;
        BackofficeConnection connection(settings);
        DemoHistoryOptions history;
        history.additions = 20000; // 100 000 operation titles
        addDemoHistory(connection, history);
    }

    const testutil::ProgramRun before = installation.run({ s("--check") });
    EXPECT_EQ(before.exitCode, 0) << before.outText().toStdString();
    const QStringList advised = advisedIndexes(before);
    EXPECT_EQ(advised,
        QStringList({ s("CREATE INDEX IX_OP_ADITIVOS_ATUALIZADO ON OPERACOES_ADITIVOS (ATUALIZADO);"),
            s("CREATE INDEX IX_OP_TITULOS_OPERATIONS_ID ON OPERACOES_TITULOS (OPERATIONS_ID);") }))
        << before.outText().toStdString();
    const QStringList titlesWarning = before.outLines().filter(s("OPERACOES_TITULOS inteira (100000 linhas)"));
    ASSERT_EQ(titlesWarning.size(), 1) << before.outText().toStdString();
    EXPECT_TRUE(titlesWarning.first().contains(s("\"seleção das operações aceitas com aditivos\"")));
    EXPECT_TRUE(titlesWarning.first().contains(s("from aditivos a, operacoes_aditivos o, operacoes_titulos t")));

    runOn(installation.database, advised);
    const testutil::ProgramRun indexed = installation.run({ s("--check") });
    EXPECT_EQ(indexed.exitCode, 0) << indexed.outText().toStdString();
    EXPECT_TRUE(indexed.outLines().filter(s("Aviso: ")).isEmpty()) << indexed.outText().toStdString();
    EXPECT_FALSE(indexed.outLines().filter(s("Planos dos comandos do ciclo: ok")).isEmpty());

    // A firm's database without the identifier indexes: the pending selection reads every addition.
    runOn(installation.database, { s("drop index IX_ADITIVOS_UUID") });
    const testutil::ProgramRun noIdentifier = installation.run({ s("--check") });
    EXPECT_EQ(noIdentifier.exitCode, 0) << noIdentifier.outText().toStdString();
    EXPECT_EQ(advisedIndexes(noIdentifier), QStringList { s("CREATE INDEX IX_ADITIVOS_UUID ON ADITIVOS (UUID);") })
        << noIdentifier.outText().toStdString();
    EXPECT_FALSE(noIdentifier.outLines().filter(s("\"seleção dos aditivos pendentes\" lê a tabela ADITIVOS")).isEmpty())
        << noIdentifier.outText().toStdString();
}

namespace {

void insertAddition(const Installation &installation, const DemoAddition &addition)
{
    ConnectionSettings settings;
    settings.database = installation.database;
    BackofficeConnection connection(settings); // closed before the program opens the embedded database
    DemoDatabase(connection).insert(addition);
}

DemoAddition additionRow(int number, std::optional<QString> uuid, std::optional<QString> atualizadoWeb)
{
    DemoAddition row;
    row.codBordero = 7;
    row.aditivo = number;
    row.codigoCedente = 1;
    row.uuid = std::move(uuid);
    row.atualizadoWeb = std::move(atualizadoWeb);
    return row;
}

} // namespace

// A probe as the monitoring user: the program's folder lets the group through (0710), the monitoring folder
// lets it read (setgid 2750, as the package makes it); nothing else of the folder is readable to it.
testutil::ProgramRun monitorAs(
    const Installation &installation, const QStringList &setprivGroups, const QStringList &arguments = {})
{
    QProcess probe;
    probe.setProcessEnvironment(testutil::environmentForAnotherUser(QProcessEnvironment::systemEnvironment()));
    probe.start(s("setpriv"),
        QStringList { s("--reuid=65534"), s("--regid=65534") } + setprivGroups + QStringList { s("--") }
            + QStringList { testutil::programPath(), s("--status"), s("--max-age"), s("30"), s("--home"),
                installation.home.path() }
            + arguments);
    testutil::ProgramRun run;
    EXPECT_TRUE(probe.waitForFinished(60000));
    run.exitCode = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    run.out = probe.readAllStandardOutput();
    run.err = probe.readAllStandardError();
    return run;
}

// What a monitor reads: the record each cycle's end writes in <home>/monitor/, read without the settings, the
// installation file or the database; the plugin's four statuses; a failure's secret kept out of every file a
// monitor may read.
TEST(Status, TheMonitorReadsOnlyTheRecordThatEachCycleWrites)
{
    testutil::PlatformSim platform;
    Installation installation(platform, s("MetricsFile=textfile/veltrano.prom\r\n"));
    const QString home = installation.home.path();
    const QString metrics = installation.home.file(s("textfile/veltrano.prom"));
    QDir().mkpath(installation.home.file(s("textfile")));
    const auto monitor = [&](const QStringList &extra = {}) {
        return installation.run(QStringList { s("--status"), s("--max-age"), s("30") } + extra);
    };
    const auto expectPluginLine = [](const testutil::ProgramRun &run, int status, const QString &start) {
        EXPECT_EQ(run.exitCode, status) << run.outText().toStdString() << run.errText().toStdString();
        ASSERT_EQ(run.outLines().size(), 1) << run.outText().toStdString();
        const QString line = run.outLines().first();
        EXPECT_TRUE(line.startsWith(start)) << line.toStdString();
        EXPECT_FALSE(line.section(u'|', 0, 0).contains(u';')) << line.toStdString();
    };

    expectPluginLine(monitor(), 3, s("VELTRANO UNKNOWN - a pasta "));

    // The monitoring folder as the package makes it, before the first cycle.
    constexpr gid_t monitorGroup = 4242;
    const QString monitorFolder = installation.home.file(s("monitor"));
    ASSERT_TRUE(QDir().mkpath(monitorFolder));
    ASSERT_EQ(::chown(QFile::encodeName(monitorFolder).constData(), ::geteuid(), monitorGroup), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(monitorFolder).constData(), 02750), 0);
    testutil::ProgramRun cycle = installation.run({ s("--run"), s("cycle") });
    ASSERT_EQ(cycle.exitCode, 0) << cycle.errText().toStdString();
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(monitorFolder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02750u) << "the package's folder is left as it is";
    ASSERT_EQ(::stat(QFile::encodeName(monitorFolder + s("/last-cycle.ini")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_gid, monitorGroup);

    // Neither the settings, the installation file nor the database are needed, nor may they be read.
    for (const char *name : { "Veltrano.ini", "Veltrano.install.ini", "ledora.fdb" })
        ASSERT_EQ(::chmod(QFile::encodeName(installation.home.file(s(name))).constData(), 0), 0) << name;
    testutil::ProgramRun run = monitor();
    expectPluginLine(run, 0,
        s("VELTRANO OK - último ciclo terminou há 0 min, 0 aditivo(s) exportado(s) no último ciclo, 0 aditivo(s) "
          "pendente(s) | last_cycle_age="));
    EXPECT_TRUE(run.outText().contains(s(" pending=0;;;0 in_doubt=0;0;;0 exported=0;;;0 sent_without_uuid=0;0;;0 ")))
        << run.outText().toStdString();
    run = monitor({ s("--json") });
    EXPECT_EQ(run.exitCode, 0);
    const QJsonObject o = QJsonDocument::fromJson(run.out).object();
    EXPECT_EQ(o.value(s("monitor")).toObject().value(s("status")).toInt(-1), 0) << run.outText().toStdString();
    EXPECT_EQ(o.value(s("lastCycle")).toObject().value(s("outcome")).toString(), s("completed"));
    EXPECT_EQ(o.value(s("lastCycle")).toObject().value(s("pendingAdditions")).toInt(-1), 0);
    EXPECT_TRUE(o.value(s("lastCycle")).toObject().value(s("exportSuspended")).isNull());
    EXPECT_FALSE(o.contains(s("database"))) << "the monitoring form never asks the database";

    const testutil::PrometheusSamples samples = testutil::parsePrometheusText(testutil::readFileBytes(metrics));
    EXPECT_EQ(samples.value("veltrano_last_cycle_result{result=\"completed\"}", -1), 1);
    EXPECT_EQ(samples.value("veltrano_additions_pending", -1), 0);
    EXPECT_EQ(samples.value("veltrano_export_suspended", -1), 0);

    if (::geteuid() == 0) {
        // The monitoring user in the folder's group reads the status; without the group it is told what to set up.
        ASSERT_EQ(::chown(QFile::encodeName(home).constData(), 0, monitorGroup), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0710), 0);
        run = monitorAs(installation, { s("--groups=4242") });
        expectPluginLine(run, 0, s("VELTRANO OK - "));
        run = monitorAs(installation, { s("--clear-groups") });
        expectPluginLine(run, 3, s("VELTRANO UNKNOWN - sem permissão para ler "));
        EXPECT_TRUE(run.outText().contains(s("adduser nagios veltrano-monitor"))) << run.outText().toStdString();
        ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0700), 0);
    } else {
        std::fprintf(stderr, "the run as the monitoring user is left out: it needs root to switch users\n");
    }
    for (const char *name : { "Veltrano.ini", "Veltrano.install.ini", "ledora.fdb" })
        ASSERT_EQ(::chmod(QFile::encodeName(installation.home.file(s(name))).constData(), 0600), 0) << name;

    // This program's mark of an addition sent without an identifier: a warning from the next cycle's end on.
    recordSentWithoutIdentifier(home, { 7, 1, 1, 1 }, s("{\"UUID\": null}"), QDateTime::currentDateTime());
    ASSERT_EQ(installation.run({ s("--run"), s("cycle") }).exitCode, 0);
    expectPluginLine(monitor(), 1, s("VELTRANO WARNING - 1 aditivo(s) marcado(s) como enviado(s) sem UUID"));
    ASSERT_EQ(installation.run({ s("--acknowledge-addition"), s("7/1/1/1") }).exitCode, 0);

    // A cycle that fails with the database password in its text: critical, and the password reaches neither the
    // monitoring record nor the metrics file.
    const QString secret = s("senha-do-banco-7781");
    testutil::writeFileBytes(installation.home.file(s("Veltrano.install.ini")),
        s("[Instalacao]\r\nConnectTimeout=3\r\nRequestTimeout=5\r\nMetricsFile=textfile/"
          "veltrano.prom\r\nDbPassword=%1\r\n")
            .arg(secret)
            .toUtf8());
    installation.setSetting(s("BancoLedora"), installation.home.file(s("fora-%1.fdb").arg(secret)));
    cycle = installation.run({ s("--run"), s("cycle") });
    ASSERT_EQ(cycle.exitCode, 1) << cycle.errText().toStdString();
    run = monitor();
    expectPluginLine(run, 2, s("VELTRANO CRITICAL - último ciclo terminou com falha há 0 min: "));
    EXPECT_TRUE(run.outText().contains(s("fora-***.fdb")))
        << "the failure names the database: " << run.outText().toStdString();
    for (const QString &file : QStringList { monitorFolder + s("/last-cycle.ini"), metrics })
        EXPECT_FALSE(testutil::readFileBytes(file).contains(secret.toUtf8())) << file.toStdString();
    EXPECT_FALSE(run.outText().contains(secret));
    EXPECT_EQ(testutil::parsePrometheusText(testutil::readFileBytes(metrics))
                  .value("veltrano_last_cycle_result{result=\"failed\"}", -1),
        1);
}

// The operator's answers through the command line: an identifier stored in the platform's lower-case form and
// only once the database shows no other addition holds it; an answer taken back; an addition sent without an
// identifier acknowledged.
TEST(OperatorAnswers, AreCheckedStoredAsThePlatformWritesThemAndCanBeUndone)
{
    testutil::PlatformSim platform;
    Installation installation(platform);
    insertAddition(installation, additionRow(1, std::nullopt, std::nullopt));
    insertAddition(installation, additionRow(2, s("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"), s("S")));
    const AdditionsInFlight inFlight(installation.home.path());
    InFlightAddition record;
    record.key = { 7, 1, 1, 1 };
    record.state = InFlightAddition::State::InDoubt;
    record.sentAt = QDateTime::currentDateTime();
    record.reason = s("o documento foi enviado e a plataforma não respondeu");
    inFlight.put(record);
    const auto stateOfRecord = [&] { return inFlight.find(record.key).value_or(InFlightAddition {}); };

    testutil::ProgramRun run = installation.run(
        { s("--addition-on-platform"), s("7/1/1/1"), s("--uuid"), s("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee") });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errText().contains(s("já é do aditivo 7/2/1/1 no banco de dados"))) << run.errText().toStdString();
    EXPECT_EQ(stateOfRecord().state, InFlightAddition::State::InDoubt);

    run = installation.run(
        { s("--addition-on-platform"), s("7/1/1/1"), s("--uuid"), s("6F1C2A9E-0D4B-4C55-9A77-31E0B2C4D5E6") });
    EXPECT_EQ(run.exitCode, 0) << run.errText().toStdString();
    EXPECT_EQ(stateOfRecord().state, InFlightAddition::State::OnPlatform);
    EXPECT_EQ(stateOfRecord().identifier, s("6f1c2a9e-0d4b-4c55-9a77-31e0b2c4d5e6"));
    EXPECT_TRUE(run.outText().contains(s("com o UUID 6f1c2a9e-0d4b-4c55-9a77-31e0b2c4d5e6")))
        << run.outText().toStdString();

    // Taken back before a cycle wrote it: the addition is released and goes out with the next cycle.
    run = installation.run({ s("--release-addition"), s("7/1/1/1") });
    EXPECT_EQ(run.exitCode, 0) << run.errText().toStdString();
    EXPECT_TRUE(run.outText().contains(s("foi desfeita"))) << run.outText().toStdString();
    EXPECT_FALSE(inFlight.find(record.key).has_value());

    // An answer takes effect in the database: one that cannot be reached refuses every answer, and nothing is
    // stored. Reached again, an answer without an identifier is taken.
    inFlight.put(record);
    ASSERT_TRUE(QFile::rename(installation.database, installation.database + s(".fora")));
    for (const QStringList &answer : { QStringList { s("--addition-on-platform"), s("7/1/1/1"), s("--uuid"),
                                           s("11111111-1111-4111-8111-111111111111") },
             QStringList { s("--addition-on-platform"), s("7/1/1/1") },
             QStringList { s("--release-addition"), s("7/1/1/1") } }) {
        run = installation.run(answer);
        EXPECT_EQ(run.exitCode, 1) << answer.join(u' ').toStdString();
        EXPECT_TRUE(run.errText().contains(s("não respondeu"))) << run.errText().toStdString();
        EXPECT_EQ(stateOfRecord().state, InFlightAddition::State::InDoubt);
    }
    ASSERT_TRUE(QFile::rename(installation.database + s(".fora"), installation.database));
    run = installation.run({ s("--addition-on-platform"), s("7/1/1/1") });
    EXPECT_EQ(run.exitCode, 0) << run.errText().toStdString();
    EXPECT_EQ(stateOfRecord().state, InFlightAddition::State::OnPlatform);
    EXPECT_TRUE(stateOfRecord().identifier.isEmpty());

    // Sent without an identifier: listed by --status until the operator acknowledges it, once.
    recordSentWithoutIdentifier(
        installation.home.path(), { 7, 3, 1, 1 }, s("{\"status\": \"ok\"}"), QDateTime::currentDateTime());
    EXPECT_EQ(
        installation.run({ s("--status") }).outLines().filter(s("  7/3/1/1 (borderô/aditivo/cedente/área) em ")).size(),
        1);
    run = installation.run({ s("--acknowledge-addition"), s("7/3/1/1") });
    EXPECT_EQ(run.exitCode, 0) << run.errText().toStdString();
    EXPECT_TRUE(additionsSentWithoutIdentifier(installation.home.path()).isEmpty());
    run = installation.run({ s("--acknowledge-addition"), s("7/3/1/1") });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errText().contains(s("não está entre os marcados"))) << run.errText().toStdString();
}

// A password kept where this mode cannot read it is never sent as an empty one. --check says where it is kept and
// passes a keyring the window reads; a protected value that cannot be revealed fails. The cycle refuses to log in
// and names PassAut and where it is kept.
TEST(Check, APasswordThisModeCannotReadIsNeverSentAndSaysWhereItIsKept)
{
    testutil::PlatformSim platform;
    const struct {
        const char *name;
        QString stored;
        int checkExit;
        const char *passwordLine; // the start of --check's line on PassAut
        const char *cycleMessage; // part of the cycle's refusal
    } cases[] = {
        { "keyring", s("keyring:PassAut@/opt/veltrano"), 0,
            "Senha PassAut: ok (chaveiro da sessão, entrada \"PassAut@/opt/veltrano\" do serviço Veltrano: só a janela "
            "lê esta senha",
            "a senha está no chaveiro da sessão, que só a janela lê" },
        { "protected with another key", s("enc1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), 1,
            "Senha PassAut: \"PassAut\" em ", "PassAut" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Installation installation(platform);
        installation.setSetting(s("PassAut"), c.stored);
        const testutil::ProgramRun check = installation.run({ s("--check") });
        EXPECT_EQ(check.exitCode, c.checkExit) << check.outText().toStdString();
        EXPECT_FALSE(check.outLines().filter(s(c.passwordLine)).isEmpty()) << check.outText().toStdString();
        const QStringList platformLine = check.outLines().filter(s("Plataforma "));
        ASSERT_EQ(platformLine.size(), 1) << check.outText().toStdString();
        if (c.checkExit == 0)
            EXPECT_TRUE(platformLine.first().contains(s(": ok (login não conferido")))
                << platformLine.first().toStdString();
        else
            EXPECT_TRUE(platformLine.first().contains(s("Login não tentado"))) << platformLine.first().toStdString();

        const testutil::ProgramRun cycle = installation.run({ s("--run"), s("cycle") });
        EXPECT_EQ(cycle.exitCode, 1);
        EXPECT_TRUE(cycle.errText().contains(s("Login não tentado: \"PassAut\""))) << cycle.errText().toStdString();
        EXPECT_TRUE(cycle.errText().contains(s(c.cycleMessage))) << cycle.errText().toStdString();
    }
    EXPECT_TRUE(testutil::requestsTo(platform, s("auth/login")).isEmpty());
}

// A refused login is in --status (text and JSON) with the time of the next automatic login, until a login is
// accepted.
TEST(Status, ARefusedLoginShowsWhenTheNextLoginIsTriedUntilOneIsAccepted)
{
    testutil::PlatformSim platform;
    Installation installation(platform);
    installation.setSetting(s("PassAut"), s("senha errada"));
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    testutil::ProgramRun run = installation.run({ s("--run"), s("cycle") });
    ASSERT_EQ(run.exitCode, 1) << run.errText().toStdString();
    EXPECT_TRUE(run.errText().contains(s("O próximo login automático será tentado a partir de ")))
        << run.errText().toStdString();

    run = installation.run({ s("--status") });
    const QStringList refused = run.outLines().filter(s("Login recusado pela plataforma: 1 vez (a última em "));
    ASSERT_EQ(refused.size(), 1) << run.outText().toStdString();
    EXPECT_TRUE(refused.first().contains(s("401 Unauthorized); próximo login automático a partir de ")))
        << refused.first().toStdString();
    run = installation.run({ s("--status"), s("--json") });
    const QJsonObject loginRefused = QJsonDocument::fromJson(run.out).object().value(s("loginRefused")).toObject();
    EXPECT_EQ(loginRefused.value(s("refusals")).toInt(), 1) << run.outText().toStdString();
    const QDateTime next = QDateTime::fromString(loginRefused.value(s("nextLogin")).toString(), Qt::ISODate);
    EXPECT_GE(next, before.addSecs(60));
    EXPECT_LE(next, QDateTime::currentDateTimeUtc().addSecs(60));
    EXPECT_FALSE(run.outText().contains(s("senha errada")));

    installation.setSetting(s("PassAut"), testutil::PlatformSim::defaultPassword());
    ASSERT_EQ(installation.run({ s("--run"), s("cycle") }).exitCode, 0);
    run = installation.run({ s("--status"), s("--json") });
    EXPECT_TRUE(QJsonDocument::fromJson(run.out).object().value(s("loginRefused")).isNull())
        << run.outText().toStdString();
    EXPECT_FALSE(installation.run({ s("--status") }).outText().contains(s("Login recusado")));
}

namespace {

// A TCP listener on every address of this machine that counts the connections it gets and answers each with a
// 503, standing in for whatever a careless BaseUrl names. Gives the first IPv4 address of this machine that is
// not loopback, so an http address can name a host other than loopback and still be reached.
class CountingListener {
public:
    CountingListener()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_socket, 16) != 0
            || ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            throw std::runtime_error("the listener could not start");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                const int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0)
                    return;
                ++m_connections;
                char buffer[4096];
                (void)::recv(connection, buffer, sizeof buffer, 0);
                const char answer[]
                    = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                (void)::send(connection, answer, sizeof answer - 1, MSG_NOSIGNAL);
                ::close(connection);
            }
        });
    }
    ~CountingListener()
    {
        ::shutdown(m_socket, SHUT_RDWR);
        m_thread.join();
        ::close(m_socket);
    }
    int port() const { return m_port; }
    int connections() const { return m_connections; }

    static QString nonLoopbackAddress()
    {
        ifaddrs *list = nullptr;
        if (::getifaddrs(&list) != 0)
            return {};
        QString found;
        for (ifaddrs *i = list; i && found.isEmpty(); i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
                continue;
            const auto *in = reinterpret_cast<const sockaddr_in *>(i->ifa_addr);
            if ((ntohl(in->sin_addr.s_addr) >> 24) == 127)
                continue;
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            found = QString::fromLatin1(text);
        }
        ::freeifaddrs(list);
        return found;
    }

private:
    int m_socket = -1;
    int m_port = 0;
    std::atomic<int> m_connections { 0 };
    std::thread m_thread;
};

} // namespace

// A BaseUrl that is not an absolute http or https address with a host fails --check and the cycle with a message
// naming it, and nothing is sent anywhere: an empty one once sent the login to a host named "auth".
TEST(Check, ABaseUrlWithoutHostOrOfAnotherSchemeSendsNothing)
{
    testutil::PlatformSim platform;
    for (const char *baseUrl : { "", "   ", "http://", "https:///api/v1/", "ftp://127.0.0.1/api/v1/", "http://:80/" }) {
        SCOPED_TRACE(baseUrl);
        Installation installation(platform);
        installation.setSetting(s("BaseUrl"), s(baseUrl));
        const testutil::ProgramRun check = installation.run({ s("--check") });
        EXPECT_EQ(check.exitCode, 1);
        const QStringList platformLine = check.outLines().filter(s("Plataforma "));
        ASSERT_EQ(platformLine.size(), 1) << check.outText().toStdString();
        EXPECT_TRUE(platformLine.first().contains(s("A configuração BaseUrl"))) << platformLine.first().toStdString();
        EXPECT_TRUE(platformLine.first().contains(s("nada foi enviado"))) << platformLine.first().toStdString();

        const testutil::ProgramRun cycle = installation.run({ s("--run"), s("cycle") });
        EXPECT_EQ(cycle.exitCode, 1);
        EXPECT_TRUE(cycle.errText().contains(s("A configuração BaseUrl"))) << cycle.errText().toStdString();
    }
    EXPECT_TRUE(platform.journal().isEmpty());
}

// Plain http to a host other than loopback would carry the e-mail, password and token in clear: refused, and
// nothing reaches the host, until the installation says PermitirHttp=1. --check never shows a password written
// inside BaseUrl.
TEST(Check, PlainHttpBeyondLoopbackOnlyWhenTheInstallationPermitsIt)
{
    CountingListener listener;
    const QString host = CountingListener::nonLoopbackAddress();
    if (host.isEmpty())
        GTEST_SKIP() << "this machine has no IPv4 address other than loopback";
    testutil::PlatformSim platform;
    const QString baseUrl = s("http://agent:senha-na-url@%1:%2/api/v1/").arg(host).arg(listener.port());

    Installation refused(platform);
    refused.setSetting(s("BaseUrl"), baseUrl);
    const testutil::ProgramRun check = refused.run({ s("--check") });
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_FALSE(check.outText().contains(s("senha-na-url"))) << check.outText().toStdString();
    const QStringList platformLine = check.outLines().filter(s("Plataforma "));
    ASSERT_EQ(platformLine.size(), 1) << check.outText().toStdString();
    EXPECT_TRUE(platformLine.first().contains(s("usa http sem criptografia para ") + host))
        << platformLine.first().toStdString();
    EXPECT_TRUE(platformLine.first().contains(s("PermitirHttp=1"))) << platformLine.first().toStdString();
    const testutil::ProgramRun cycle = refused.run({ s("--run"), s("cycle") });
    EXPECT_EQ(cycle.exitCode, 1);
    EXPECT_TRUE(cycle.errText().contains(s("usa http sem criptografia"))) << cycle.errText().toStdString();
    EXPECT_FALSE(cycle.errText().contains(s("senha-na-url")));
    EXPECT_EQ(listener.connections(), 0);

    Installation permitted(platform, s("PermitirHttp=1\r\n"));
    permitted.setSetting(s("BaseUrl"), baseUrl);
    const testutil::ProgramRun allowed = permitted.run({ s("--check") });
    EXPECT_EQ(allowed.exitCode, 1); // the listener answers 503
    EXPECT_FALSE(allowed.outText().contains(s("senha-na-url"))) << allowed.outText().toStdString();
    EXPECT_TRUE(allowed.outText().contains(s("HTTP/1.1 503"))) << allowed.outText().toStdString();
    EXPECT_EQ(listener.connections(), 1);

    Installation wrongValue(platform, s("PermitirHttp=sim\r\n"));
    const testutil::ProgramRun invalid = wrongValue.run({ s("--check") });
    EXPECT_EQ(invalid.exitCode, 1);
    EXPECT_TRUE(invalid.outText().contains(s("PermitirHttp"))) << invalid.outText().toStdString();
}

// The platform echoes the session's live token with no keyword beside it: neither stdout nor the log shows it.
TEST(Cycle, ATokenThePlatformEchoesBareIsMaskedOnStdoutAndInTheLog)
{
    testutil::PlatformSimOptions options;
    options.faults = R"({"rules": [
        {"resource": "titles/update", "status": 401, "body": "{\"status\": 401, \"messages\": \"Sessao {tokens}expirada\"}"},
        {"resource": "operations/set-status", "status": 401, "body": "{\"status\": 401, \"messages\": \"Sessao {tokens}expirada\"}"}]})";
    testutil::PlatformSim platform(options);
    DemoDatabaseOptions data;
    data.merchants = 4;
    data.buyers = 6;
    data.additions = 10;
    data.titles = 20;
    data.operations = 6;
    Installation installation(platform, {}, data);
    const testutil::ProgramRun cycle = installation.run({ s("--run"), s("cycle") });
    const QList<testutil::JournalEntry> logins = testutil::requestsTo(platform, s("auth/login"));
    ASSERT_FALSE(logins.isEmpty()) << cycle.errText().toStdString();
    const QString token = QJsonDocument::fromJson(logins.first().answer.toUtf8())[u"access_token"].toString();
    ASSERT_GE(token.size(), 32);
    const QList<testutil::JournalEntry> statuses = testutil::requestsTo(platform, s("operations/set-status"));
    ASSERT_FALSE(statuses.isEmpty()) << cycle.outText().toStdString() << cycle.errText().toStdString();
    ASSERT_TRUE(statuses.first().answer.contains(token)); // the echo happened
    EXPECT_TRUE(cycle.outText().contains(s("Sessao *** expirada"))) << cycle.outText().toStdString();
    const QString log = QString::fromUtf8(testutil::readFileBytes(installation.home.file(s("log/veltrano.log"))));
    EXPECT_TRUE(log.contains(s("Sessao *** expirada"))) << log.left(2000).toStdString();
    for (const QString &written : { cycle.outText(), cycle.errText(), log })
        EXPECT_FALSE(written.contains(token));
}

namespace {

// Debian's tinyproxy as the test's own instance on a free port of 127.0.0.1, logging each connection it gets.
class LoopbackProxy {
public:
    LoopbackProxy()
    {
        m_port = CountingListener().port(); // a port free a moment ago
        const QString config = m_folder.file(s("tinyproxy.conf"));
        testutil::writeFileBytes(config,
            s("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\nLogLevel Connect\n"
              "LogFile \"%2\"\n")
                .arg(m_port)
                .arg(logFile())
                .toUtf8());
        m_process.setProgram(s("/usr/bin/tinyproxy"));
        m_process.setArguments({ s("-d"), s("-c"), config });
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            throw std::runtime_error("tinyproxy did not start");
        for (int i = 0; i < 200 && !accepts(); ++i)
            QThread::msleep(50);
        if (!accepts())
            throw std::runtime_error("tinyproxy does not listen: " + m_process.readAll().toStdString());
    }
    ~LoopbackProxy()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString address() const { return s("http://127.0.0.1:%1").arg(m_port); }
    QString log() const { return QString::fromUtf8(testutil::readFileBytes(logFile())); }
    // The requests it forwarded (tinyproxy logs a "Request" line for each).
    int requests() const { return int(log().count(s("Request (file descriptor"))); }
    int connections() const { return int(log().count(s("Connect (file descriptor"))); }

private:
    QString logFile() const { return m_folder.file(s("tinyproxy.log")); }
    bool accepts() const
    {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(m_port));
        const bool connected = ::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(socket);
        return connected;
    }

    testutil::TempDir m_folder;
    int m_port = 0;
    QProcess m_process;
};

} // namespace

// The environment's proxy variables are not obeyed (a proxy reads all an http request carries); the proxy the
// installation names is, but not for the hosts of NoProxy, and a proxy that is down is said to be the proxy.
TEST(Check, AProxyOnlyWhenTheInstallationNamesOne)
{
    if (!QFileInfo::exists(s("/usr/bin/tinyproxy")))
        GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps installs it)";
    testutil::PlatformSim platform;
    LoopbackProxy proxy;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *variable : { "http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy" })
        environment.insert(s(variable), proxy.address());
    environment.remove(s("no_proxy"));
    environment.remove(s("NO_PROXY"));
    const auto check = [&](const Installation &installation) {
        return testutil::runBuiltProgram({ s("--check"), s("--home"), installation.home.path() },
            { .environment = environment, .timeoutMs = 90000 });
    };

    const Installation unnamed(platform);
    const testutil::ProgramRun direct = check(unnamed);
    EXPECT_EQ(direct.exitCode, 0) << direct.outText().toStdString();
    EXPECT_TRUE(direct.outText().contains(s("Proxy: ok (nenhum (chave Proxy vazia; as variáveis de ambiente")))
        << direct.outText().toStdString();
    EXPECT_EQ(proxy.requests(), 0) << proxy.log().toStdString();

    const Installation named(platform, s("Proxy=%1\r\n").arg(proxy.address()));
    const testutil::ProgramRun proxied = check(named);
    EXPECT_EQ(proxied.exitCode, 0) << proxied.outText().toStdString();
    EXPECT_TRUE(proxied.outText().contains(s("Proxy: ok (%1 (chave Proxy)").arg(proxy.address())))
        << proxied.outText().toStdString();
    EXPECT_EQ(proxy.requests(), 1) << proxy.log().toStdString();
    EXPECT_TRUE(proxy.log().contains(s("auth/login"))) << proxy.log().toStdString();

    const Installation bypassed(platform, s("Proxy=%1\r\nNoProxy=127.0.0.1\r\n").arg(proxy.address()));
    const testutil::ProgramRun around = check(bypassed);
    EXPECT_EQ(around.exitCode, 0) << around.outText().toStdString();
    EXPECT_EQ(proxy.requests(), 1) << proxy.log().toStdString();

    const Installation down(platform, s("Proxy=http://127.0.0.1:%1\r\n").arg(CountingListener().port()));
    const testutil::ProgramRun refused = check(down);
    EXPECT_EQ(refused.exitCode, 1);
    const QStringList platformLine = refused.outLines().filter(s("Plataforma "));
    ASSERT_EQ(platformLine.size(), 1) << refused.outText().toStdString();
    EXPECT_TRUE(platformLine.first().contains(s("pelo proxy http://127.0.0.1:"))) << platformLine.first().toStdString();
}

// Every file a setting names is read only when it is a regular file of a sane size: /dev/zero once grew the
// program to 24 GB, and a FIFO held --check for good.
TEST(Check, AFileASettingNamesIsReadOnlyWhenItIsARegularFileOfASaneSize)
{
    testutil::PlatformSimOptions https;
    https.https = true;
    testutil::PlatformSim platform(https);
    testutil::TempDir files;
    const QString fifo = files.file(s("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = files.file(s("huge.pem"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(64) * 1024 * 1024)); // sparse: the size, not the disk
    }
    const struct {
        const char *name;
        QString caFile;
        const char *reason;
    } cases[] = {
        { "a device", s("/dev/zero"), "não é um arquivo comum" },
        { "a FIFO", fifo, "não é um arquivo comum" },
        { "a huge file", huge, "tem mais de 16 MiB" },
        { "a folder", files.path(), "Is a directory" },
        { "missing", files.file(s("none.pem")), "No such file" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Installation installation(platform, s("CaFile=%1\r\n").arg(c.caFile));
        const testutil::ProgramRun check = installation.run({ s("--check") });
        EXPECT_EQ(check.exitCode, 1);
        const QStringList platformLine = check.outLines().filter(s("Plataforma "));
        ASSERT_EQ(platformLine.size(), 1) << check.outText().toStdString();
        EXPECT_TRUE(platformLine.first().contains(s("(chave CaFile) não pode ser lido: ") + s(c.reason)))
            << platformLine.first().toStdString();
        EXPECT_TRUE(platformLine.first().contains(c.caFile)) << platformLine.first().toStdString();
    }

    // The key file of protected passwords and a systemd credential, as FIFOs: refused at once, never waited on.
    Installation installation(platform, s("CaFile=%1\r\n").arg(platform.caFile()));
    installation.setSetting(s("PassAut"), s("enc1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(s("VELTRANO_KEY_FILE"), fifo);
    const testutil::ProgramRun keyFile = testutil::runBuiltProgram(
        { s("--check"), s("--home"), installation.home.path() }, { .environment = environment, .timeoutMs = 60000 });
    EXPECT_EQ(keyFile.exitCode, 1);
    EXPECT_TRUE(keyFile.outText().contains(s("O arquivo de chave %1 não é um arquivo comum").arg(fifo)))
        << keyFile.outText().toStdString();

    testutil::TempDir credentials;
    ASSERT_EQ(::mkfifo(QFile::encodeName(credentials.file(s("DbPassword"))).constData(), 0600), 0);
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert(s("CREDENTIALS_DIRECTORY"), credentials.path());
    const testutil::ProgramRun credential = testutil::runBuiltProgram(
        { s("--check"), s("--home"), installation.home.path() }, { .environment = environment, .timeoutMs = 60000 });
    EXPECT_EQ(credential.exitCode, 1);
    EXPECT_TRUE(credential.outText().contains(credentials.file(s("DbPassword")))) << credential.outText().toStdString();
}
