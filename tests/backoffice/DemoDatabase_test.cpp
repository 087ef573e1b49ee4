// The demo-data generator and its command-line tool, on real embedded databases.

#include "backoffice/BackofficeConnection.h"
#include "backoffice/BackofficeTestSupport.h"
#include "backoffice/DatabaseError.h"
#include "backoffice/Statement.h"
#include "db/DemoDataGenerator.h"
#include "db/DemoDatabase.h"
#include "util/TempDir.h"

#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

using namespace veltrano;
using backofficetest::embedded;
using backofficetest::scalarText;

namespace {

// Each table with the columns that order its rows. SQL promises no order without them, and two
// equal databases could then give differing lists. The columns should identify a row: aditivos
// takes four of them.
const char *const tableKeys[][2] = {
    { "cedentes", "codigo" },
    { "sacados", "codigo" },
    { "aditivos", "cod_bordero, aditivo, codigo_cedente, area" },
    { "movimento_geral", "id_movimento" },
    { "operacoes_aditivos", "id" },
    { "operacoes_titulos", "id" },
};

// Every row of every table as text, in key order.
QStringList allRows(BackofficeConnection &connection)
{
    QStringList rows;
    for (const auto &table : tableKeys) {
        // Table and column names can't be bound as parameters, so they are put into the SQL text;
        // they come from the constants above.
        const SelectedRows selected = selectRows(connection,
            Statement({ QStringLiteral("select * from %1 order by %2")
                            .arg(QLatin1String(table[0]), QLatin1String(table[1])) }));
        for (const Row q : selected) {
            QStringList fields;
            // A null gets its own mark, so a null in one database and an empty text in the other
            // count as a difference.
            for (const QString &name : selected.fieldNames())
                fields << (q.fieldIsNull(name) ? QStringLiteral("<null>") : q.fieldAsText(name));
            // The table name and colon in front let a caller count one table's rows by prefix:
            // "aditivos:" does not match a row that begins with "operacoes_aditivos:".
            rows << QLatin1String(table[0]) + QLatin1Char(':') + fields.join(QLatin1Char('|'));
        }
    }
    return rows;
}

// The first column of each row as text, in the order the query gives them.
QStringList column(BackofficeConnection &connection, const QString &sql)
{
    const SelectedRows rows = selectRows(connection, Statement({ sql }));
    QStringList values;
    for (const Row q : rows)
        values << q.fieldAsText(rows.fieldNames().value(0));
    return values;
}

// The text goes straight after "from", so it begins with a table name and may go on with an alias
// and a condition, as in "cedentes where emailweb is null".
int count(BackofficeConnection &connection, const QString &where)
{
    return scalarText(connection, QStringLiteral("select count(*) from ") + where).toInt();
}

// Small, fixed sizes that the row counts below rely on: 24 merchants become 24 rows of cedentes,
// and 90 titles become 90 rows of movimento_geral. Only the seed varies.
DemoDatabaseOptions sizes(quint32 seed)
{
    DemoDatabaseOptions options;
    options.merchants = 24;
    options.buyers = 40;
    options.additions = 30;
    options.titles = 90;
    options.operations = 12;
    options.seed = seed;
    return options;
}

} // namespace

TEST(DemoDatabase, SameSeedSameRowsOtherSeedOtherRows)
{
    testutil::TempDir dir;
    QStringList fingerprints[3];
    // The first two runs share a seed and must agree; the third differs and must not. Each run
    // writes its own file, so no rows carry over.
    const quint32 seeds[3] = { 7, 7, 8 };
    for (int i = 0; i < 3; ++i) {
        const QString path = dir.file(QStringLiteral("demo%1.fdb").arg(i));
        DemoDatabase::create(path, sizes(seeds[i]));
        BackofficeConnection connection(embedded(path));
        fingerprints[i] = allRows(connection);
    }
    auto rowsOf = [&](const char *table) {
        return std::count_if(fingerprints[0].cbegin(), fingerprints[0].cend(),
            [&](const QString &row) { return row.startsWith(QLatin1String(table) + QLatin1Char(':')); });
    };
    EXPECT_EQ(rowsOf("cedentes"), 24);
    EXPECT_EQ(rowsOf("sacados"), 40);
    EXPECT_EQ(rowsOf("aditivos"), 30);
    EXPECT_EQ(rowsOf("movimento_geral"), 90);
    EXPECT_EQ(rowsOf("operacoes_aditivos"), 12);
    // The lists are compared in order and field by field, so a generated value that depended on
    // anything but the options, such as the time of the run, would show up here.
    EXPECT_EQ(fingerprints[0], fingerprints[1]);
    EXPECT_NE(fingerprints[0], fingerprints[2]);
}

// The rows hold the cases that the program tells apart, in both kinds of database.
TEST(DemoDatabase, GeneratedRowsCoverTheCasesTheProgramTellsApart)
{
    testutil::TempDir dir;
    // The same checks run on both character sets, as the generator must cover the same cases
    // whichever one the database declares.
    for (const bool charsetNone : { false, true }) {
        SCOPED_TRACE(charsetNone ? "NONE" : "WIN1252");
        const QString path = dir.file(charsetNone ? QStringLiteral("none.fdb") : QStringLiteral("win.fdb"));
        DemoDatabaseOptions options = sizes(1);
        options.charsetNone = charsetNone;
        DemoDatabase::create(path, options);
        BackofficeConnection c(embedded(path));

        // The system column is padded with blanks to a fixed width, hence the trim.
        EXPECT_EQ(scalarText(c, QStringLiteral("select trim(rdb$character_set_name) from rdb$database")),
            charsetNone ? QStringLiteral("NONE") : QStringLiteral("WIN1252"));

        // Joined into one text, so each accented sample needs to turn up just once somewhere. In
        // the NONE database this also shows that the bytes read correctly as WIN1252, the charset
        // that embedded() assumes by default.
        const QString names = column(c,
            QStringLiteral("select nome from cedentes union all select nome from sacados "
                           "union all select cidade from cedentes"))
                                  .join(QLatin1Char('\n'));
        for (const char *accented : { "São", "Conceição", "ç", "ã", "é" })
            EXPECT_TRUE(names.contains(QString::fromUtf8(accented))) << accented;

        const QRegularExpression cnpj(QStringLiteral("^\\d{2}\\.\\d{3}\\.\\d{3}/\\d{4}-\\d{2}$"));
        const QRegularExpression cpf(QStringLiteral("^\\d{3}\\.\\d{3}\\.\\d{3}-\\d{2}$"));
        // The where clause belongs to the second select only. Empty numbers are therefore left out
        // for sacados, while a merchant without a well-formed number fails the test. This column
        // may hold either format.
        for (const QString &doc : column(c,
                 QStringLiteral("select cgc from cedentes union all select cgc from sacados "
                                "where cgc <> ''")))
            EXPECT_TRUE(cnpj.match(doc).hasMatch() || cpf.match(doc).hasMatch()) << doc.toStdString();
        // Unlike cgc, this column may hold only the shorter format.
        for (const QString &doc : column(c, QStringLiteral("select cpf from sacados where cpf is not null")))
            EXPECT_TRUE(cpf.match(doc).hasMatch()) << doc.toStdString();

        // Each entry must match at least one row. Nulls have entries of their own because SQL
        // comparisons skip them: "emailweb not like '%@%'" does not find a row whose emailweb is
        // null. The four uuid entries pair a present or missing uuid with a row marked as updated
        // or not.
        const char *const nonEmpty[] = {
            "cedentes where status_cedente <> 'A'",
            "cedentes where status_cedente = 'A' and emailweb like '%@%'",
            "cedentes where emailweb is null",
            "cedentes where emailweb not like '%@%'",
            "cedentes where data_renovacao is null",
            "sacados where cgc = '' and cpf is not null",
            "sacados where cgc <> '' and cpf is not null",
            "sacados where data_cadastro is null",
            "aditivos where uuid is not null and atualizado_web = 'S'",
            "aditivos where uuid is null and (atualizado_web is null or atualizado_web = 'N')",
            "aditivos where uuid is null and atualizado_web = 'S'",
            "aditivos where uuid is not null and atualizado_web = 'N'",
            "movimento_geral where status = 'A'",
            "movimento_geral where status <> 'A'",
            "movimento_geral where saldo is null",
            "movimento_geral where data_vencimento is null",
            "operacoes_aditivos where status = 'D' and atualizado is null",
            "operacoes_aditivos where status = 'R'",
            "operacoes_aditivos where status not in ('D', 'R')",
            "operacoes_aditivos where atualizado = 'S'",
            "operacoes_aditivos o where exists (select 1 from aditivos a where a.uuid = o.uuid)",
            "operacoes_aditivos o where not exists (select 1 from aditivos a where a.uuid = o.uuid)",
            "operacoes_titulos where status = 'P'",
        };
        for (const char *where : nonEmpty)
            EXPECT_GT(count(c, QString::fromLatin1(where)), 0) << where;
        // The opposite check: no row of operacoes_titulos may point to an operation that does not
        // exist.
        EXPECT_EQ(count(c,
                      QStringLiteral("operacoes_titulos t where not exists (select 1 from operacoes_aditivos o "
                                     "where o.id = t.operations_id)")),
            0);
    }
}

TEST(DemoDatabase, DocumentNumbersCarryValidCheckDigits)
{
    // For the CNPJ the weighted digits add up to 102, which leaves 3 when divided by 11, so the
    // first check digit is 11 - 3 = 8. With that 8 included the sum is 120, the remainder 10 and
    // the second digit 1. The CPF gives 295 with remainder 9, then 347 with remainder 6, hence 2
    // and 5.
    EXPECT_EQ(DemoDataGenerator::formatCnpj(QStringLiteral("112223330001")), QStringLiteral("11.222.333/0001-81"));
    EXPECT_EQ(DemoDataGenerator::formatCpf(QStringLiteral("529982247")), QStringLiteral("529.982.247-25"));
}

// The command-line tool: a fresh file, an existing one refused unless replacing is asked for.
TEST(DemoDatabase, ToolCreatesAndOnlyReplacesWhenAsked)
{
    testutil::TempDir dir;
    const QString tool = QStringLiteral(VELTRANO_DEMODB_TOOL);
    const QString path = dir.file(QStringLiteral("tool.fdb"));
    // Runs the tool to its end and returns its exit code. The wait also fails when the program
    // can't be started or takes longer than a minute. Standard error is handed over only if the
    // caller asks for it.
    auto run = [&](const QStringList &args, QString *errors = nullptr) {
        QProcess p;
        p.start(tool, args);
        EXPECT_TRUE(p.waitForFinished(60000)) << tool.toStdString();
        if (errors)
            *errors = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    const QStringList small { QStringLiteral("--merchants"), QStringLiteral("3"), QStringLiteral("--buyers"),
        QStringLiteral("4"), QStringLiteral("--additions"), QStringLiteral("5"), QStringLiteral("--titles"),
        QStringLiteral("9"), QStringLiteral("--operations"), QStringLiteral("2") };

    // An assertion that stops the test, because the steps below need this file to exist.
    ASSERT_EQ(run(QStringList { QStringLiteral("create"), path } + small), 0);
    QString errors;
    EXPECT_EQ(run(QStringList { QStringLiteral("create"), path } + small, &errors), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("exists"))) << errors.toStdString();
    // The file still exists and replacing was not asked for, yet the code is 2 and not 1: a
    // malformed number is reported ahead of the existing file.
    EXPECT_EQ(run({ QStringLiteral("create"), path, QStringLiteral("--merchants"), QStringLiteral("x") }), 2);
    // Both the merchant count and the character set differ from the first run, so the checks below
    // can tell the new database from the old one.
    EXPECT_EQ(run({ QStringLiteral("create"), path, QStringLiteral("--replace"), QStringLiteral("--merchants"),
                  QStringLiteral("6"), QStringLiteral("--charset-none") }),
        0);

    // Opened only after the last run, so this process is not attached to the file while the tool
    // replaces it.
    BackofficeConnection c(embedded(path));
    EXPECT_EQ(count(c, QStringLiteral("cedentes")), 6);
    EXPECT_EQ(
        scalarText(c, QStringLiteral("select trim(rdb$character_set_name) from rdb$database")), QStringLiteral("NONE"));
}
