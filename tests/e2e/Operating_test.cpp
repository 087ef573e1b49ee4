// What an administrator and a monitor run against the built program: `--check` before the first cycle, and
// `--status --max-age` / `--status --json` for monitoring.

#include "backoffice/BackofficeConnection.h"
#include "backoffice/Statement.h"
#include "db/DemoDatabase.h"
#include "db/DemoHistory.h"
#include "export/AdditionsInFlight.h"
#include "export/SentWithoutIdentifier.h"
#include "util/PlatformSim.h"
#include "util/ProgramRun.h"
#include "util/QtPrinters.h"
#include "util/TempDir.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace veltrano;

namespace {

QString s(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// A program folder whose settings name an embedded database and the stand-in platform.
struct Installation {
    explicit Installation(const testutil::PlatformSim &platform, const QString &installationExtra = {})
    {
        database = home.file(s("ledora.fdb"));
        DemoDatabase::create(database);
        QDir().mkpath(home.file(s("Integracao")));
        testutil::writeFileBytes(home.file(s("Veltrano.ini")),
            s("[Geral]\r\nBaseUrl=%1\r\nEmailAut=%2\r\nPassAut=%3\r\nHostLedora=\r\nBancoLedora=%4\r\n")
                .arg(platform.baseUrl(), testutil::PlatformSim::defaultEmail(), testutil::PlatformSim::defaultPassword(),
                    database)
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
                testutil::writeFileBytes(i.home.file(s("Veltrano.install.ini")), "[Instalacao]\r\nRequestTimeout=5\r\n");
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
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Installation installation(platform, s("CaFile=%1\r\n").arg(platform.caFile()));
        c.breakIt(installation);
        const testutil::ProgramRun run = installation.run({ s("--check") });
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

void writeLastCycle(const Installation &installation, const QDateTime &end, const char *outcome)
{
    QDir().mkpath(installation.home.file(s("log")));
    testutil::writeFileBytes(installation.home.file(s("log/last-cycle.ini")),
        s("[UltimoCiclo]\r\nFim=%1\r\nModo=automatico\r\nResultado=%2\r\nMensagem=%3\r\n")
            .arg(end.toString(Qt::ISODateWithMs), s(outcome),
                s(outcome) == s("falhou") ? s("Sem resposta do servidor") : QString())
            .toUtf8());
}

// A record of the folder, written now and dated `minutesAgo` (its state that old).
void putRecord(const Installation &installation, InFlightAddition::State state, int minutesAgo)
{
    InFlightAddition record;
    record.key = { 1, 2, 3, 1 };
    record.state = state;
    record.sentAt = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
    const AdditionsInFlight inFlight(installation.home.path());
    inFlight.put(record);
    const time_t when = time_t(record.sentAt.toSecsSinceEpoch());
    const utimbuf times { when, when };
    ASSERT_EQ(::utime(QFile::encodeName(inFlight.folder() + s("/Aditivo-1-2-3-1.txt")).constData(), &times), 0);
}

// Holds the program folder's lock as a running copy does, until closed.
int holdFolderLock(const Installation &installation)
{
    const int fd = ::open(QFile::encodeName(installation.home.file(s("veltrano.lock"))).constData(),
        O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    return fd;
}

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
    row.uuid = uuid;
    row.atualizadoWeb = atualizadoWeb;
    return row;
}

} // namespace

TEST(Status, MonitoringGivesOneLineAndThePluginExitStatus)
{
    testutil::PlatformSim platform;
    const struct {
        const char *name;
        std::optional<int> lastCycleMinutesAgo;
        const char *outcome;
        bool inDoubt;
        int status;
        const char *word;
        void (*arrange)(const Installation &) = nullptr;
        bool copyRunning = false;
    } cases[] = {
        { "recent and clean", 2, "concluido", false, 0, "VELTRANO OK - " },
        { "no cycle yet", std::nullopt, "", false, 2, "VELTRANO CRITICAL - nenhum ciclo registrado" },
        { "too old", 45, "concluido", false, 2, "VELTRANO CRITICAL - último ciclo terminou há 45 min" },
        { "failed", 1, "falhou", false, 2, "VELTRANO CRITICAL - último ciclo terminou com falha" },
        { "stopped by the program's end", 3, "interrompido", false, 0, "VELTRANO OK - " },
        { "an addition in doubt", 2, "concluido", true, 1, "VELTRANO WARNING - 1 aditivo(s) em dúvida" },
        { "marked sent without identifier by this program", 2, "concluido", false, 1,
            "VELTRANO WARNING - 1 aditivo(s) marcado(s) como enviado(s) sem UUID por este programa",
            [](const Installation &i) {
                recordSentWithoutIdentifier(i.home.path(), { 7, 1, 1, 1 }, s("{\"UUID\": null}"), QDateTime::currentDateTime());
            } },
        // The back office's own rows marked sent without an identifier are its data, not this program's doing.
        { "a row sent without identifier that the program never touched", 2, "concluido", false, 0, "VELTRANO OK - ",
            [](const Installation &i) { insertAddition(i, additionRow(1, std::nullopt, s("S"))); } },
        // With no copy running on the folder nobody is sending; a running copy's request may last minutes.
        { "a record left sending, no copy running", 2, "concluido", false, 1,
            "VELTRANO WARNING - 1 aditivo(s) \"enviando\" há mais de 2 min",
            [](const Installation &i) { putRecord(i, InFlightAddition::State::Sending, 5); } },
        { "a record sending for a running copy", 2, "concluido", false, 0, "VELTRANO OK - ",
            [](const Installation &i) { putRecord(i, InFlightAddition::State::Sending, 5); }, true },
        { "a record left sending while a copy runs", 2, "concluido", false, 1,
            "VELTRANO WARNING - 1 aditivo(s) \"enviando\" há mais de 15 min",
            [](const Installation &i) { putRecord(i, InFlightAddition::State::Sending, 20); }, true },
        { "a record sending right now", 2, "concluido", false, 0, "VELTRANO OK - ",
            [](const Installation &i) { putRecord(i, InFlightAddition::State::Sending, 0); } },
        { "a record on the platform that cycles do not write back", 2, "concluido", false, 1,
            "VELTRANO WARNING - 1 aditivo(s) \"na plataforma\" sem gravação no banco de dados há mais de 15 min",
            [](const Installation &i) { putRecord(i, InFlightAddition::State::OnPlatform, 40); } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken for each case: the runs before it may take more than a minute on a loaded machine.
        const QDateTime now = QDateTime::currentDateTime();
        Installation installation(platform);
        if (c.lastCycleMinutesAgo)
            writeLastCycle(installation, now.addSecs(-60 * *c.lastCycleMinutesAgo), c.outcome);
        if (c.inDoubt) {
            InFlightAddition record;
            record.key = { 1, 2, 3, 1 };
            record.state = InFlightAddition::State::InDoubt;
            record.sentAt = now;
            record.reason = s("o documento foi enviado e a plataforma não respondeu");
            AdditionsInFlight(installation.home.path()).put(record);
        }
        if (c.arrange)
            c.arrange(installation);
        const int lock = c.copyRunning ? holdFolderLock(installation) : -1;
        const testutil::ProgramRun line = installation.run({ s("--status"), s("--max-age"), s("30") });
        EXPECT_EQ(line.exitCode, c.status) << line.outText().toStdString() << line.errText().toStdString();
        ASSERT_EQ(line.outLines().size(), 1) << line.outText().toStdString();
        EXPECT_TRUE(line.outLines().first().startsWith(s(c.word))) << line.outText().toStdString();

        const testutil::ProgramRun json = installation.run({ s("--status"), s("--max-age"), s("30"), s("--json") });
        EXPECT_EQ(json.exitCode, c.status);
        QJsonParseError error {};
        const QJsonObject o = QJsonDocument::fromJson(json.out, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << json.outText().toStdString();
        EXPECT_EQ(o.value(s("monitor")).toObject().value(s("status")).toInt(), c.status);
        EXPECT_EQ(o.value(s("monitor")).toObject().value(s("summary")).toString(), line.outLines().first());
        EXPECT_EQ(o.value(s("additionsInDoubt")).toInt(), c.inDoubt ? 1 : 0);
        EXPECT_TRUE(o.value(s("database")).toObject().value(s("answered")).toBool());
        EXPECT_EQ(o.value(s("database")).toObject().value(s("pendingAdditions")).toInt(), 0);
        EXPECT_EQ(o.value(s("runningCopy")).isString(), c.copyRunning) << json.outText().toStdString();
        if (lock >= 0)
            ::close(lock);
    }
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
    EXPECT_TRUE(run.outText().contains(s("com o UUID 6f1c2a9e-0d4b-4c55-9a77-31e0b2c4d5e6"))) << run.outText().toStdString();

    // Taken back before a cycle wrote it: the addition is released and goes out with the next cycle.
    run = installation.run({ s("--release-addition"), s("7/1/1/1") });
    EXPECT_EQ(run.exitCode, 0) << run.errText().toStdString();
    EXPECT_TRUE(run.outText().contains(s("foi desfeita"))) << run.outText().toStdString();
    EXPECT_FALSE(inFlight.find(record.key).has_value());

    // A database that cannot be reached cannot vouch for an identifier: nothing is stored. Without one, nothing
    // needs checking.
    inFlight.put(record);
    ASSERT_TRUE(QFile::rename(installation.database, installation.database + s(".fora")));
    run = installation.run(
        { s("--addition-on-platform"), s("7/1/1/1"), s("--uuid"), s("11111111-1111-4111-8111-111111111111") });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errText().contains(s("não respondeu"))) << run.errText().toStdString();
    EXPECT_EQ(stateOfRecord().state, InFlightAddition::State::InDoubt);
    run = installation.run({ s("--addition-on-platform"), s("7/1/1/1") });
    EXPECT_EQ(run.exitCode, 0) << run.errText().toStdString();
    EXPECT_EQ(stateOfRecord().state, InFlightAddition::State::OnPlatform);
    EXPECT_TRUE(stateOfRecord().identifier.isEmpty());

    // Sent without an identifier: listed by --status until the operator acknowledges it, once.
    recordSentWithoutIdentifier(installation.home.path(), { 7, 3, 1, 1 }, s("{\"status\": \"ok\"}"), QDateTime::currentDateTime());
    EXPECT_EQ(installation.run({ s("--status") }).outLines().filter(s("  7/3/1/1 (borderô/aditivo/cedente/área) em ")).size(), 1);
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
            EXPECT_TRUE(platformLine.first().contains(s(": ok (login não conferido"))) << platformLine.first().toStdString();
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
    const QJsonObject loginRefused
        = QJsonDocument::fromJson(run.out).object().value(s("loginRefused")).toObject();
    EXPECT_EQ(loginRefused.value(s("refusals")).toInt(), 1) << run.outText().toStdString();
    const QDateTime next = QDateTime::fromString(loginRefused.value(s("nextLogin")).toString(), Qt::ISODate);
    EXPECT_GE(next, before.addSecs(60));
    EXPECT_LE(next, QDateTime::currentDateTimeUtc().addSecs(60));
    EXPECT_FALSE(run.outText().contains(s("senha errada")));

    installation.setSetting(s("PassAut"), testutil::PlatformSim::defaultPassword());
    ASSERT_EQ(installation.run({ s("--run"), s("cycle") }).exitCode, 0);
    run = installation.run({ s("--status"), s("--json") });
    EXPECT_TRUE(QJsonDocument::fromJson(run.out).object().value(s("loginRefused")).isNull()) << run.outText().toStdString();
    EXPECT_FALSE(installation.run({ s("--status") }).outText().contains(s("Login recusado")));
}
