// `veltrano --status` through the built program: the work waiting in a database of known rows and the last
// cycle's end, and what it says when the database does not answer.

#include "backoffice/BackofficeConnection.h"
#include "db/DemoDatabase.h"
#include "text/RegionalSettings.h"

#include "util/ProgramRun.h"
#include "util/QtPrinters.h"
#include "util/TempDir.h"
#include "util/Utf8Text.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

using namespace veltrano;

namespace {

using testutil::s;

// Starts the built program on the given folder with the environment of the test process and a
// limit of 60 seconds. The tests that set a locale or a password of their own call runBuiltProgram
// directly instead.
testutil::ProgramRun runStatus(const QString &home)
{
    return testutil::runBuiltProgram({ s("--status"), s("--home"), home }, { .timeoutMs = 60000 });
}

void writeSettings(const testutil::TempDir &home, const QString &database)
{
    testutil::writeFileBytes(home.file(s("Veltrano.ini")),
        s("[Geral]\r\nBaseUrl=http://127.0.0.1:9/api/v1/\r\nHostLedora=\r\nBancoLedora=%1\r\n").arg(database).toUtf8());
}

// Takes the e-mail as an optional because a merchant without one and a merchant whose address
// lacks "@" are separate cases in the known rows.
DemoMerchant merchant(int codigo, const char *status, std::optional<QString> email)
{
    DemoMerchant row;
    row.codigo = codigo;
    row.statusCedente = s(status);
    row.nome = s("Cedente %1").arg(codigo);
    row.emailweb = std::move(email);
    return row;
}

// With the two defaults left out, the addition has neither an identifier nor a sent mark, which is
// the plainest pending row. A test row departs from that only in the arguments it names.
DemoAddition addition(int bordero, int aditivo, int cedente, std::optional<QString> uuid = std::nullopt,
    std::optional<QString> atualizadoWeb = std::nullopt)
{
    DemoAddition row;
    row.codBordero = bordero;
    row.aditivo = aditivo;
    row.codigoCedente = cedente;
    row.uuid = std::move(uuid);
    row.atualizadoWeb = std::move(atualizadoWeb);
    return row;
}

// The uuid is what ties an operation to an addition carrying the same one; the status letter and
// the "S" in atualizado decide which phase still counts it.
DemoOperation operation(int id, const char *uuid, const char *status, std::optional<QString> atualizado = std::nullopt)
{
    return DemoOperation { .id = id, .uuid = s(uuid), .status = s(status), .atualizado = std::move(atualizado) };
}

// Three pending additions among others that are not; one accepted operation with an exported addition and two
// titles (phase 2), and three operations for phase 3 among others that are done or in another state.
void writeKnownRows(const QString &database)
{
    // The database must exist before the connection below opens it. That connection and the rows
    // object are destroyed on return, before the program is started on the same file.
    DemoDatabase::create(database);
    ConnectionSettings settings;
    settings.database = database;
    BackofficeConnection connection(settings);
    DemoDatabase rows(connection);
    rows.insert(merchant(1, "A", s("um@cedente.example")));
    rows.insert(merchant(2, "I", s("dois@cedente.example"))); // not active
    rows.insert(merchant(3, "A", s("sem-arroba"))); // no "@"
    rows.insert(merchant(4, "A", std::nullopt)); // no e-mail

    // These are the three pending additions the test expects: 1/1, 1/2 and 1/5, all of the active
    // merchant with a usable e-mail. The "N" on 1/2 counts the same as no mark at all.
    rows.insert(addition(1, 1, 1));
    rows.insert(addition(1, 2, 1, std::nullopt, s("N")));
    rows.insert(addition(1, 5, 1));
    rows.insert(addition(1, 3, 1, std::nullopt, s("S"))); // marked sent
    rows.insert(addition(1, 4, 1, s("uuid-14"), s("S"))); // sent
    // The next three additions are unmarked like 1/1, so only their merchants keep them out of the
    // count. A query that dropped one of the merchant conditions would give 4 instead of 3.
    rows.insert(addition(2, 1, 2));
    rows.insert(addition(3, 1, 3));
    rows.insert(addition(4, 1, 4));

    // Shares its uuid with addition 1/4, so it is the single operation of phase 2. Its two titles
    // must not make it count twice. Being accepted and not done, it is also the first of the three
    // for phase 3.
    rows.insert(operation(1, "uuid-14", "D"));
    rows.insert(DemoOperationTitle { .id = 1, .operationsId = 1, .uuid = s("t-1"), .status = s("P") });
    rows.insert(DemoOperationTitle { .id = 2, .operationsId = 1, .uuid = s("t-2"), .status = s("P") });
    // Has a title but no matching addition, so phase 2 stays at 1, while phase 3 still counts it
    // as its second.
    rows.insert(operation(2, "uuid-none", "D")); // no addition of its own
    rows.insert(DemoOperationTitle { .id = 3, .operationsId = 2, .uuid = s("t-3"), .status = s("P") });
    // The third for phase 3: a rejected operation counts there without any title or addition.
    rows.insert(operation(3, "uuid-3", "R"));
    rows.insert(operation(4, "uuid-14", "D", s("S"))); // done
    rows.insert(operation(5, "uuid-5", "P")); // neither accepted nor rejected
}

TEST(Status, CountsThePendingWorkAndTellsHowTheLastCycleEnded)
{
    testutil::TempDir home;
    const QString database = home.file(s("ledora.fdb"));
    writeKnownRows(database);
    writeSettings(home, database);

    const testutil::ProgramRun first = runStatus(home.path());
    ASSERT_EQ(first.exitCode, 0) << first.errText().toStdString();
    // Comparing the whole list fixes the order of the lines and fails on an extra one. The
    // regional forms can be computed here because the program inherits this process's environment.
    EXPECT_EQ(first.outLines(),
        (QStringList { u"Pasta do programa: " + home.path() + u" (indicada por --home)",
            u"Último ciclo: nenhum registrado em " + home.file(s("monitor/last-cycle.ini")),
            s("Aditivos em dúvida (a plataforma pode já tê-los): 0"),
            // The row marked sent without an identifier is the back office's own: the program never marked it.
            s("Aditivos marcados como enviados sem UUID por este programa: 0"), u"Banco de dados: " + database,
            u"Formas regionais: " + RegionalSettings::fromSystem().description(), s("Aditivos pendentes de envio: 3"),
            s("Operações com aditivos a atualizar na plataforma: 1"),
            s("Operações rejeitadas ou aceitas a confirmar: 3") }));
    EXPECT_TRUE(first.err.isEmpty()) << first.errText().toStdString();

    // The state a cycle leaves behind (line breaks of its message escaped).
    QDir().mkpath(home.file(s("monitor")));
    testutil::writeFileBytes(home.file(s("monitor/last-cycle.ini")),
        "[UltimoCiclo]\r\nFim=2024-06-28T17:45:03.250-03:00\r\nModo=automatico\r\nResultado=falhou\r\n"
        "Mensagem=Sem resposta do servidor\\r\\nTente mais tarde\r\n");
    const testutil::ProgramRun second = runStatus(home.path());
    ASSERT_EQ(second.exitCode, 0) << second.errText().toStdString();
    const QStringList lastCycle = second.outLines().filter(s("Último ciclo: "));
    ASSERT_EQ(lastCycle.size(), 1);
    EXPECT_TRUE(lastCycle[0].endsWith(
        s(", Ciclo automático terminou com falha: Sem resposta do servidor\\r\\nTente mais tarde")))
        << lastCycle[0].toStdString();
    // Cuts out the text between the label and the first comma. The comparison is in UTC, so it
    // holds whatever offset is printed: 17:45:03.250 at -03:00 is 20:45:03.250 UTC.
    const QDateTime shown
        = QDateTime::fromString(lastCycle[0].section(s("Último ciclo: "), 1).section(u',', 0, 0), Qt::ISODateWithMs);
    EXPECT_EQ(shown.toUTC(), QDateTime(QDate(2024, 6, 28), QTime(20, 45, 3, 250), Qt::UTC));
}

TEST(Status, ADatabaseThatDoesNotAnswerExitsWithOneAndSaysSoAfterTheLastCycle)
{
    testutil::TempDir home;
    const QString database = home.file(s("missing.fdb"));
    writeSettings(home, database);
    QDir().mkpath(home.file(s("monitor")));
    testutil::writeFileBytes(home.file(s("monitor/last-cycle.ini")),
        "[UltimoCiclo]\r\nFim=2024-06-28T17:45:03.000+00:00\r\nModo=manual\r\nResultado=concluido\r\nMensagem=\r\n");

    const testutil::ProgramRun run = runStatus(home.path());
    EXPECT_EQ(run.exitCode, 1);
    const QStringList out = run.outLines();
    ASSERT_EQ(out.filter(s("Último ciclo: ")).size(), 1) << run.outText().toStdString();
    EXPECT_TRUE(out.filter(s("Último ciclo: ")).first().endsWith(s(", Ciclo manual concluído")));
    // The count is left out altogether; a 0 here would read as no work waiting.
    EXPECT_TRUE(out.filter(s("Aditivos pendentes")).isEmpty());
    EXPECT_TRUE(run.errText().startsWith(u"O banco de dados " + database + u" não respondeu: "))
        << run.errText().toStdString();
    EXPECT_TRUE(QFile::exists(home.file(s("monitor/last-cycle.ini"))));
    EXPECT_FALSE(QFile::exists(database)) << "the status only reads";
}

// A server without a locale (C/POSIX) writes dates with "/", never a blank; the installation's "Regional" pins
// the forms whatever the system has. Both are named.
TEST(Status, NamesTheRegionalFormsInUse)
{
    testutil::TempDir home;
    writeSettings(home, home.file(s("missing.fdb")));
    QProcessEnvironment cLocale = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "LANG", "LANGUAGE", "LC_ALL", "LC_NUMERIC", "LC_TIME" })
        cLocale.remove(s(name));
    cLocale.insert(s("LC_ALL"), s("C"));
    // Captures by reference and starts the program anew at each call, so the second call sees the
    // settings file written in between. The database is missing, so the exit code is not looked
    // at: the forms are named even then.
    const auto regionalLine = [&] {
        const testutil::ProgramRun run = testutil::runBuiltProgram(
            { s("--status"), s("--home"), home.path() }, { .environment = cLocale, .timeoutMs = 60000 });
        return run.outLines().filter(s("Formas regionais: "));
    };
    EXPECT_EQ(
        regionalLine(), QStringList { s("Formas regionais: C (do sistema): decimal \".\", milhar \",\", data \"/\"") });
    // The environment still says C, so the change of decimal from "." to "," can only come from
    // this key.
    testutil::writeFileBytes(home.file(s("Veltrano.install.ini")), "[Instalacao]\r\nRegional=pt_BR\r\n");
    EXPECT_EQ(regionalLine(),
        QStringList { s("Formas regionais: pt_BR (chave \"Regional\"): decimal \",\", milhar \".\", data \"/\"") });
}

// A database in a folder and file named with accents opens on the embedded engine and through the server, under
// the C locale of a service without one as under a UTF-8 one.
TEST(Status, ADatabasePathWithAccentsOpensWhateverTheLocale)
{
    testutil::TempDir dir;
    // The server runs as user firebird: it must reach the folder and create the file in it.
    QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755));
    const QString folder = dir.file(s("Dados A\u00e7\u00e3o"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Qt's permission digits stand for owner, user, group and others. 0x7777 lets the server's
    // user write here, while 0x7755 on the parent only lets it pass through.
    QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
    const QString home = dir.file(s("home"));
    ASSERT_TRUE(QDir().mkpath(home));

    struct Place {
        const char *name;
        QString server;
        QString password;
    };
    // An empty server selects the embedded engine, so that case runs on every machine. The name
    // also goes into the file name, which keeps the two databases apart in the shared folder.
    std::vector<Place> places { { "embedded", QString(), QString() } };
    if (!qEnvironmentVariable("VELTRANO_TEST_FB_HOST").isEmpty())
        places.push_back({ "server", qEnvironmentVariable("VELTRANO_TEST_FB_HOST"),
            qEnvironmentVariable("VELTRANO_TEST_FB_PASSWORD") });
    else
        std::fprintf(stderr, "the server case is left out: VELTRANO_TEST_FB_HOST is not set\n");

    for (const Place &place : places) {
        ConnectionSettings database;
        database.server = place.server;
        database.password = place.password;
        database.database = folder + s("/l\u00e9dora-%1.fdb").arg(QString::fromLatin1(place.name));
        DemoDatabase::create(database);
        // Rewritten for each place, without the password, which travels in VELTRANO_DBPASSWORD
        // below. Passing both values to one arg call keeps a "%" in the first from being taken for
        // a marker.
        testutil::writeFileBytes(QDir(home).filePath(s("Veltrano.ini")),
            s("[Geral]\r\nHostLedora=%1\r\nBancoLedora=%2\r\n").arg(place.server, database.database).toUtf8());
        for (const char *locale : { "C", "C.UTF-8" }) {
            SCOPED_TRACE(std::string(place.name) + " under " + locale);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(s("LC_ALL"), QString::fromLatin1(locale));
            environment.insert(s("VELTRANO_DBPASSWORD"), place.password);
            const testutil::ProgramRun run = testutil::runBuiltProgram(
                { s("--status"), s("--home"), home }, { .environment = environment, .timeoutMs = 60000 });
            EXPECT_EQ(run.exitCode, 0) << run.errText().toStdString();
            // The line is printed only once the database has answered, so its presence shows that
            // the accented path was opened; the number itself does not matter here.
            EXPECT_EQ(run.outLines().filter(s("Aditivos pendentes de envio: ")).size(), 1)
                << run.outText().toStdString();
        }
    }
}

} // namespace
