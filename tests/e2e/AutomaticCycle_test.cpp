// The built program against the real Firebird server on 127.0.0.1 and the stand-in platform over HTTPS, trusted
// through a test CA made for the run: a generated back office goes through whole cycles, and what reached the
// platform, the database, the archive folder and the printed log must tell the same story.

#include "backoffice/BackofficeConnection.h"
#include "backoffice/Statement.h"
#include "db/DemoDatabase.h"
#include "util/FormDecoding.h"
#include "util/PlatformSim.h"
#include "util/ProgramRun.h"
#include "util/QtPrinters.h"
#include "util/StrictJson.h"
#include "util/TempDir.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <optional>

using namespace veltrano;

namespace {

// Compared as a whole with the printed lines, so its length counts as much as its character: 90
// dashes would not match.
const QString ruleLine(91, QLatin1Char('-'));

// How to reach the server, as given by the environment. The password may be empty, the host may
// not: an empty host yields no FirebirdServer at all.
struct FirebirdServer {
    QString host;
    QString password;
};

// Only the host decides whether the server tests run. qEnvironmentVariable gives an empty string
// for an unset variable, so unset and empty both end in nullopt and a skip, while an unset
// password is passed on as an empty one.
std::optional<FirebirdServer> serverFromEnvironment()
{
    const QString host = qEnvironmentVariable("VELTRANO_TEST_FB_HOST");
    if (host.isEmpty())
        return std::nullopt;
    return FirebirdServer { host, qEnvironmentVariable("VELTRANO_TEST_FB_PASSWORD") };
}

constexpr const char *serverSkipMessage = "VELTRANO_TEST_FB_HOST is not set: start the Firebird server (scripts/test "
                                          "does) and set VELTRANO_TEST_FB_HOST and VELTRANO_TEST_FB_PASSWORD";

// A program folder whose settings file points at a database on the server and at the stand-in over HTTPS; the
// installation file names the test CA. The database password reaches the program through the environment.
struct ServerHome {
    // Builds all a run needs, in a fixed order: folders and their modes, then the database, then
    // the settings that name it. The platform must already be up, since its address and CA file
    // are copied into the settings; a home therefore belongs to that one PlatformSim.
    ServerHome(const testutil::PlatformSim &platform, const FirebirdServer &server, const DemoDatabaseOptions &data)
    {
        // The server runs as user firebird: it must reach the database folder and create the file in it.
        QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755));
        QDir().mkpath(home());
        QDir().mkpath(work());
        QDir().mkpath(databaseFolder());
        // Qt's permission flags take one hexadecimal digit each for owner, user, group and others,
        // so 0x7777 lets everyone read, write and enter. It has to be set before
        // DemoDatabase::create, because the server's own user makes the file here.
        QFile::setPermissions(databaseFolder(), QFileDevice::Permissions(0x7777));
        database.server = server.host;
        database.password = server.password;
        // The server opens this path itself, so it and the test must share a file system. The same
        // text goes into BancoLedora below.
        database.database = databaseFolder() + QStringLiteral("/ledora.fdb");
        DemoDatabase::create(database, data);

        // The five values are put in by one arg call, in a single pass: a "%1" inside a password
        // or path stays as it is, where chained calls would replace it again.
        testutil::writeFileBytes(home() + QStringLiteral("/Veltrano.ini"),
            QStringLiteral("[Geral]\r\nBaseUrl=%1\r\nEmailAut=%2\r\nPassAut=%3\r\nHostLedora=%4\r\nBancoLedora=%5\r\n")
                .arg(platform.baseUrl(), testutil::PlatformSim::defaultEmail(),
                    testutil::PlatformSim::defaultPassword(), server.host, database.database)
                .toUtf8());
        testutil::writeFileBytes(home() + QStringLiteral("/Veltrano.install.ini"),
            QStringLiteral("[Instalacao]\r\nFallbackEmail=cadastro@ledora.example\r\nFallbackPassword=fallback\r\n"
                           "ConnectTimeout=5\r\nRequestTimeout=20\r\nCaFile=%1\r\n")
                .arg(platform.caFile())
                .toUtf8());
    }

    QString home() const { return dir.file(QStringLiteral("home")); }
    // The program is started in this folder but told of home() through --home, so a file it looked
    // for in its working folder instead of its home would not be found.
    QString work() const { return dir.file(QStringLiteral("work")); }
    QString databaseFolder() const { return dir.file(QStringLiteral("db")); }
    // Not created by the constructor. If a run writes no archive, QDir lists a missing folder as
    // empty and the count of files fails the test.
    QString archiveFolder() const { return home() + QStringLiteral("/Integracao"); }

    testutil::TempDir dir;
    // Filled by the constructor. The tests open their own connection with it, and runProgram takes
    // the password from it.
    ConnectionSettings database;
};

// Runs one job to its end and returns its exit code and output. The time limit is 240000 ms, four
// minutes for a whole cycle over HTTPS.
testutil::ProgramRun runProgram(const ServerHome &home, const QString &job)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Added to a copy of the test's own environment, so the other variables still reach the
    // program; insert replaces a value already set under this name.
    environment.insert(QStringLiteral("VELTRANO_DBPASSWORD"), home.database.password);
    return testutil::runBuiltProgram({ QStringLiteral("--run"), job, QStringLiteral("--home"), home.home() },
        { .workingFolder = home.work(), .environment = environment, .timeoutMs = 240000 });
}

// The generator numbers additions 1 to 3 inside each borderô. Archive files are named by addition number and
// minute, so equal numbers would replace each other's file: every addition gets a number of its own here.
void giveEveryAdditionItsOwnNumber(BackofficeConnection &db)
{
    // Addition 3 of borderô 12 becomes 12 * 10 + 3 = 123. The old number stays as the last digit,
    // so two pairs cannot meet while the numbers are below 10.
    executeStatement(db, Statement({ QStringLiteral("update aditivos set aditivo = cod_bordero * 10 + aditivo") }));
    // Titles point to their addition by number, so they take the same formula; otherwise
    // titleNumbers would look for addition 123 and find no titles.
    executeStatement(
        db, Statement({ QStringLiteral("update movimento_geral set no_aditivo = no_bordero * 10 + no_aditivo") }));
}

// The first four fields together are the key of a row in aditivos; titleNumbers comes from a
// second table and is filled in afterwards.
struct Addition {
    int bordero = 0;
    int number = 0;
    int merchant = 0;
    int area = 0;
    QStringList titleNumbers; // sorted
};

// A select of the rows of one addition, whose key it takes as :b (borderô), :n (number), :c (merchant), :a (area).
Statement ofAddition(const QString &sql, const Addition &a)
{
    return Statement({ sql })
        .bind(QStringLiteral("b"), qint64(a.bordero))
        .bind(QStringLiteral("n"), qint64(a.number))
        .bind(QStringLiteral("c"), qint64(a.merchant))
        .bind(QStringLiteral("a"), qint64(a.area));
}

QStringList titleNumbers(BackofficeConnection &db, const Addition &a)
{
    const SelectedRows rows = selectRows(db,
        ofAddition(QStringLiteral("select num_titulo from movimento_geral where no_bordero = :b and no_aditivo = :n"
                                  " and codigo_cedente = :c and area = :a"),
            a));
    QStringList numbers;
    for (const Row q : rows)
        numbers << q.fieldAsText(QStringLiteral("num_titulo"));
    // A text sort, which puts "10" before "9". That does no harm, as the numbers sent are sorted
    // the same way before the two lists are compared.
    numbers.sort();
    return numbers;
}

// What the agent should export: additions without an identifier and not marked sent, of active merchants with a
// web e-mail, in the order merchant, borderô, addition, area.
QList<Addition> exportableAdditions(BackofficeConnection &db)
{
    // Must be read before the run, which fills uuid and atualizado_web and so empties this
    // selection. The order matters too: the test pairs the n-th row with the n-th titles/add
    // request. The null test is spelled out because in SQL a null is not equal to 'N'.
    const SelectedRows rows = selectRows(db,
        Statement({ QStringLiteral("select a.cod_bordero, a.aditivo, a.codigo_cedente, a.area from aditivos a"
                                   " join cedentes c on c.codigo = a.codigo_cedente"
                                   " where c.status_cedente = 'A' and c.emailweb like '%@%' and a.uuid is null"
                                   " and (a.atualizado_web is null or a.atualizado_web = 'N')"
                                   " order by a.codigo_cedente, a.cod_bordero, a.aditivo, a.area") }));
    QList<Addition> additions;
    for (const Row q : rows) {
        additions.append({ int(q.fieldAsInteger(QStringLiteral("cod_bordero"))),
            int(q.fieldAsInteger(QStringLiteral("aditivo"))), int(q.fieldAsInteger(QStringLiteral("codigo_cedente"))),
            int(q.fieldAsInteger(QStringLiteral("area"))), {} });
    }
    // A second pass with one query per addition, using the key fields just read.
    for (Addition &a : additions)
        a.titleNumbers = titleNumbers(db, a);
    return additions;
}

struct WrittenBack {
    QString uuid;
    QString atualizadoWeb;
};

WrittenBack writtenBack(BackofficeConnection &db, const Addition &a)
{
    const SelectedRows rows = selectRows(db,
        ofAddition(QStringLiteral("select uuid, atualizado_web from aditivos where cod_bordero = :b and aditivo = :n"
                                  " and codigo_cedente = :c and area = :a"),
            a));
    // Takes the first row without a check, so the addition must exist; the full key is used
    // because borderô and number alone may not identify it.
    const Row q = rows.first();
    return { q.fieldAsText(QStringLiteral("uuid")), q.fieldAsText(QStringLiteral("atualizado_web")) };
}

// The defaulted comparison lets two whole maps of operations be compared with one ==, field by
// field.
struct OperationRow {
    QString status;
    QString atualizado;
    bool operator==(const OperationRow &) const = default;
};

// Takes in operations of every status, not just those to be reported, so that a change to one that
// should be left alone shows up as well.
QMap<int, OperationRow> operationRows(BackofficeConnection &db)
{
    QMap<int, OperationRow> rows;
    for (const Row q :
        selectRows(db, Statement({ QStringLiteral("select id, status, atualizado from operacoes_aditivos") }))) {
        rows.insert(int(q.fieldAsInteger(QStringLiteral("id"))),
            { q.fieldAsText(QStringLiteral("status")), q.fieldAsText(QStringLiteral("atualizado")) });
    }
    return rows;
}

// Pending accepted operations whose addition was sent and that have titles: the ones reported with their titles.
int operationsWithAdditionAndTitles(BackofficeConnection &db)
{
    // Uses exists instead of joins so that an operation with three titles counts once, not three
    // times. An operation whose uuid is null matches no addition and is left out. Call it before
    // the run, which sets atualizado.
    const SelectedRows rows = selectRows(db,
        Statement({ QStringLiteral(
            "select count(*) as n from operacoes_aditivos o where o.status = 'D' and o.atualizado is null"
            " and exists (select 1 from aditivos a where a.uuid = o.uuid)"
            " and exists (select 1 from operacoes_titulos t where t.operations_id = o.id)") }));
    // A count without grouping returns one row even when nothing matches, so first() has a row to
    // read.
    return int(rows.first().fieldAsInteger(QStringLiteral("n")));
}

// Cuts off the first eight characters without comparing them: "/api/v1/titles/add" gives
// "titles/add".
QString resourceOf(const testutil::JournalEntry &e)
{
    return e.path.mid(QStringLiteral("/api/v1/").size());
}

// get throws when the value is not a JSON string, so a reference sent as the number 123 instead of
// "123" fails the test.
QString jsonText(const nlohmann::ordered_json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// Every document on the wire is strict JSON and every form decodes; every request but the login carries the
// token of the login before it.
void expectWellFormedRequestsWithTheirToken(const QList<testutil::JournalEntry> &journal)
{
    // Relies on the journal being in the order of arrival. The token is replaced at each login, so
    // a request that still carries an earlier one fails, and so does one sent before any login,
    // when this is empty.
    QByteArray token;
    for (const testutil::JournalEntry &e : journal) {
        const QString resource = resourceOf(e);
        SCOPED_TRACE(resource.toStdString() + " " + e.body.left(200).toStdString());
        // A merchant already registered is refused with 401 each time one more of its additions goes.
        if (resource != QLatin1String("merchant")) {
            EXPECT_EQ(e.status, 200) << e.answer.toStdString();
        }
        if (resource == QLatin1String("auth/login") || resource == QLatin1String("merchant")) {
            EXPECT_EQ(e.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
            EXPECT_NO_THROW(testutil::decodeForm(e.body));
        } else {
            EXPECT_EQ(e.header("Content-Type"), QByteArray("application/json"));
            EXPECT_NO_THROW(testutil::parseStrictly(e.body));
        }
        if (resource == QLatin1String("auth/login")) {
            // Holds for later logins too: a token still held from before must not be sent along.
            EXPECT_FALSE(e.hasHeader("Authorization"));
            // A missing access_token becomes an empty string, which the next check reports,
            // instead of an exception.
            token = QByteArray::fromStdString(
                nlohmann::json::parse(e.answer.toStdString()).value("access_token", std::string()));
            EXPECT_FALSE(token.isEmpty());
        } else {
            EXPECT_EQ(e.header("Authorization"), "Bearer " + token);
        }
    }
}

int countStartingWith(const QStringList &lines, const QString &prefix)
{
    int n = 0;
    for (const QString &line : lines)
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}

} // namespace

// What should happen is worked out from the database first, since the run overwrites the columns
// it is worked out from. Then the program runs once, its requests, rows, archives and log are
// checked against that, and a second run must find nothing left.
TEST(AutomaticCycle, OverHttpsAgainstTheServerEveryAdditionAndOperationIsReportedOnce)
{
    const std::optional<FirebirdServer> server = serverFromEnvironment();
    if (!server)
        GTEST_SKIP() << serverSkipMessage;
    testutil::PlatformSimOptions https;
    https.https = true;
    testutil::PlatformSim platform(https);
    DemoDatabaseOptions data;
    data.merchants = 12;
    data.buyers = 15;
    data.additions = 40;
    data.titles = 90;
    data.operations = 15;
    ServerHome home(platform, *server, data);

    BackofficeConnection checker(home.database);
    giveEveryAdditionItsOwnNumber(checker);
    // Read after the renumbering, because the new numbers appear in the documents, the archive
    // names and the headings checked below.
    const QList<Addition> exportable = exportableAdditions(checker);
    const QMap<int, OperationRow> operationsBefore = operationRows(checker);
    const int reportedWithTitles = operationsWithAdditionAndTitles(checker);
    int pendingReported = 0;
    QSet<QString> statuses;
    for (const OperationRow &op : operationsBefore) {
        statuses << op.status;
        const bool reported = op.status == QLatin1String("D") || op.status == QLatin1String("R");
        // The condition is the whole of reported && isEmpty. A 'D' with an empty atualizado adds
        // 1; a 'D' already at 'S', or a pending 'E', adds 0.
        pendingReported += reported && op.atualizado.isEmpty() ? 1 : 0;
    }
    // These four checks are about the generated data, not the program: with no additions, no
    // operations of one kind or no status to be left alone, the later comparisons could pass
    // without testing anything.
    ASSERT_GE(exportable.size(), 10);
    ASSERT_GT(reportedWithTitles, 0);
    // Strictly greater, so that at least one operation falls under the total without additions.
    ASSERT_GT(pendingReported, reportedWithTitles);
    ASSERT_EQ(statuses, (QSet<QString> { QStringLiteral("D"), QStringLiteral("R"), QStringLiteral("E") }));

    const testutil::ProgramRun run = runProgram(home, QStringLiteral("cycle"));
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    // An error may be printed while the exit code is still 0, so the text is searched as well.
    EXPECT_FALSE(run.errText().contains(QStringLiteral("Erro"))) << "a message box: " << run.errText().toStdString();

    // A copy taken between the two runs; its size later marks where the second run's requests
    // begin.
    const QList<testutil::JournalEntry> journal = platform.journal();
    expectWellFormedRequestsWithTheirToken(journal);

    // Each exportable addition went once, in the selection's order, and holds the identifier issued for it.
    QList<testutil::JournalEntry> additionsSent;
    for (const testutil::JournalEntry &e : journal) {
        if (resourceOf(e) == QLatin1String("titles/add"))
            additionsSent << e;
    }
    // Stops the test on a mismatch, because the loop reads both lists with the same index.
    ASSERT_EQ(additionsSent.size(), exportable.size());
    for (qsizetype i = 0; i < exportable.size(); ++i) {
        const Addition &a = exportable.at(i);
        SCOPED_TRACE("addition " + std::to_string(a.number));
        const nlohmann::ordered_json document = testutil::parseStrictly(additionsSent.at(i).body);
        EXPECT_EQ(jsonText(document["addition"]["reference"]), QString::number(a.number));
        QStringList sentNumbers;
        for (const auto &title : document["titles"])
            sentNumbers << jsonText(title["our_number"]);
        // Which titles went is checked, duplicates included, but not their order inside the
        // document.
        sentNumbers.sort();
        EXPECT_EQ(sentNumbers, a.titleNumbers);

        const QString issued = QString::fromStdString(
            nlohmann::json::parse(additionsSent.at(i).answer.toStdString()).value("UUID", std::string()));
        // A UUID in text form has 36 characters, 32 hexadecimal digits and four hyphens. An answer
        // without one gives an empty string and stops here.
        ASSERT_EQ(issued.size(), 36);
        const WrittenBack row = writtenBack(checker, a);
        // Compared with the identifier from this addition's own answer, so two identifiers written
        // to each other's rows would be noticed.
        EXPECT_EQ(row.uuid, issued);
        EXPECT_EQ(row.atualizadoWeb, QStringLiteral("S"));
    }

    // Every rejected and accepted operation is done; any other status, and the ones done before, stay as they were.
    const QMap<int, OperationRow> operationsAfter = operationRows(checker);
    for (auto it = operationsBefore.cbegin(); it != operationsBefore.cend(); ++it) {
        SCOPED_TRACE("operation " + std::to_string(it.key()) + " " + it->status.toStdString());
        const bool reported = it->status == QLatin1String("D") || it->status == QLatin1String("R");
        // A pending 'R' must end with 'S', while a pending 'E' must still be empty.
        EXPECT_EQ(operationsAfter.value(it.key()).atualizado, reported ? QStringLiteral("S") : it->atualizado);
    }

    // One archive file per accepted addition, in Windows-1252 with CR LF, heading and one line per title.
    const QStringList archives = QDir(home.archiveFolder()).entryList(QDir::Files);
    // With exactly one file per addition checked below, an equal total means that no other file
    // was written.
    EXPECT_EQ(archives.size(), exportable.size());
    for (const Addition &a : exportable) {
        SCOPED_TRACE("archive of addition " + std::to_string(a.number));
        // The time of writing is not known here, so the pattern accepts any. The hyphen after the
        // number keeps addition 12 from matching the file of addition 123.
        const QStringList own = archives.filter(
            QRegularExpression(QStringLiteral("^Aditivo-%1-\\d{4}-\\d{2}-\\d{2} \\d{4}\\.adt$").arg(a.number)));
        ASSERT_EQ(own.size(), 1);
        const QByteArray bytes = testutil::readFileBytes(home.archiveFolder() + QLatin1Char('/') + own.first());
        ASSERT_TRUE(bytes.endsWith("\r\n"));
        // Without the last CR LF the split leaves no empty piece at the end: two titles give three
        // lines. Lines before the last keep their CR, which is why the expected heading ends in
        // one.
        const QList<QByteArray> lines = bytes.chopped(2).split('\n');
        ASSERT_EQ(lines.size(), a.titleNumbers.size() + 1);
        // \xBA and \xED are º and í as single Windows-1252 bytes. A hex escape runs on over
        // following hex digits; here a colon and a "t" end it, so take care when changing the
        // text.
        EXPECT_EQ(lines.first(),
            "Aditivo  N\xBA: " + QByteArray::number(a.number) + " com " + QByteArray::number(a.titleNumbers.size())
                + " T\xEDtulos, adicionado com sucesso\r");
        for (qsizetype k = 1; k < lines.size(); ++k)
            EXPECT_TRUE(lines.at(k).startsWith("T\xEDtulo: NF")) << lines.at(k).toStdString();
    }

    // The printed log: one success line per addition, the totals, the rule line at the end.
    const QStringList out = run.outLines();
    EXPECT_EQ(out.first(), QStringLiteral("Lendo tabelas de Aditivos"));
    EXPECT_EQ(countStartingWith(out, QStringLiteral("Reg: ")), exportable.size());
    EXPECT_TRUE(out.contains(QStringLiteral("Total de Aditivos Novos: %1").arg(exportable.size())));
    // The two totals split the pending operations: with 9 pending and 4 of them reported with
    // titles, the log must show 4 here and 5 below.
    EXPECT_TRUE(out.contains(QStringLiteral("Total de Operações Com Aditivos  : %1").arg(reportedWithTitles)));
    EXPECT_TRUE(out.contains(
        QStringLiteral("Total de Operações Sem Aditivos  : %1").arg(pendingReported - reportedWithTitles)));
    // Keeps the start of the slice below from going negative.
    ASSERT_GE(out.size(), 2);
    EXPECT_EQ(out.mid(out.size() - 2),
        (QStringList {
            QStringLiteral("Total de Operações Sem Aditivos  : %1").arg(pendingReported - reportedWithTitles),
            ruleLine }));

    // The next run finds nothing to send: it logs in and reports nothing.
    const testutil::ProgramRun second = runProgram(home, QStringLiteral("cycle"));
    ASSERT_EQ(second.exitCode, 0) << second.errText().toStdString();
    const QList<testutil::JournalEntry> after = platform.journal();
    QStringList resourcesAfter;
    for (qsizetype i = journal.size(); i < after.size(); ++i)
        resourcesAfter << resourceOf(after.at(i));
    EXPECT_EQ(resourcesAfter, QStringList { QStringLiteral("auth/login") });
    for (const char *total : { "Total de Aditivos Novos: 0", "Total de Operações Com Aditivos  : 0",
             "Total de Operações Sem Aditivos  : 0" })
        EXPECT_TRUE(second.outLines().contains(QString::fromUtf8(total))) << total;
    // The same count as before: the second run added no archive file.
    EXPECT_EQ(QDir(home.archiveFolder()).entryList(QDir::Files).size(), exportable.size());
}

// The same preparation with less data, but run as the manual job: additions must go out as usual,
// while both operation totals stay 0 although the database holds operations.
TEST(AutomaticCycle, TheManualCycleAgainstTheServerExportsAndLeavesOperationsAlone)
{
    const std::optional<FirebirdServer> server = serverFromEnvironment();
    if (!server)
        GTEST_SKIP() << serverSkipMessage;
    testutil::PlatformSimOptions https;
    https.https = true;
    testutil::PlatformSim platform(https);
    DemoDatabaseOptions data;
    data.merchants = 6;
    data.buyers = 6;
    data.additions = 16;
    data.titles = 24;
    data.operations = 8;
    ServerHome home(platform, *server, data);

    BackofficeConnection checker(home.database);
    giveEveryAdditionItsOwnNumber(checker);
    const QList<Addition> exportable = exportableAdditions(checker);
    const QMap<int, OperationRow> operationsBefore = operationRows(checker);
    ASSERT_FALSE(exportable.isEmpty());
    // Makes sure there are operations to leave alone; 8 is the number asked of the generator
    // above.
    ASSERT_EQ(operationsBefore.size(), 8);

    const testutil::ProgramRun run = runProgram(home, QStringLiteral("cycle-manual"));
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    const QStringList out = run.outLines();

    EXPECT_TRUE(out.contains(QStringLiteral("Total de Aditivos Novos: %1").arg(exportable.size())));
    const qsizetype with = out.indexOf(QStringLiteral("Total de Operações Com Aditivos  : 0"));
    // indexOf gives -1 when the line is missing; stopping here prints the whole log instead of
    // comparing a meaningless slice.
    ASSERT_GE(with, 0) << out.join(QLatin1Char('\n')).toStdString();
    // Runs to the end of the output, so any line after the last rule fails the check too.
    EXPECT_EQ(out.mid(with),
        (QStringList { QStringLiteral("Total de Operações Com Aditivos  : 0"), ruleLine,
            QStringLiteral("Total de Operações Sem Aditivos  : 0"), ruleLine }));

    const QList<testutil::JournalEntry> journal = platform.journal();
    expectWellFormedRequestsWithTheirToken(journal);
    // The log could say 0 while requests still went out, so the journal is searched for both
    // operation resources.
    for (const testutil::JournalEntry &e : journal) {
        EXPECT_NE(resourceOf(e), QStringLiteral("titles/update"));
        EXPECT_NE(resourceOf(e), QStringLiteral("operations/set-status"));
    }
    // Compares every operation's status and atualizado with the values read before the run.
    EXPECT_EQ(operationRows(checker), operationsBefore);
    for (const Addition &a : exportable)
        EXPECT_EQ(writtenBack(checker, a).atualizadoWeb, QStringLiteral("S")) << "addition " << a.number;
}
