// Statements run on the connection, on real embedded Firebird databases built by the demo-data library.

#include "backoffice/BackofficeColumns.h"
#include "backoffice/BackofficeConnection.h"
#include "backoffice/BackofficeTestSupport.h"
#include "backoffice/DatabaseError.h"
#include "backoffice/NamedParameterSql.h"
#include "backoffice/Statement.h"
#include "db/DemoDatabase.h"
#include "export/PendingAdditions.h"
#include "util/TempDir.h"

#include <QFile>

#include <cmath>
#include <functional>

using namespace veltrano;
using backofficetest::databaseErrorOf;
using backofficetest::embedded;
using backofficetest::openTransactions;
using backofficetest::scalarText;

namespace {

// Built in UTC because the dates read from a row are compared with UTC values. Seconds are zero,
// so a time with seconds or milliseconds has to be spelled out by the test.
QDateTime at(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC);
}

// Fixture with a temporary folder of its own for each test. SetUp only names the database file and
// leaves its creation to the test, because some tests need the file to be absent at first.
class StatementTest : public ::testing::Test {
protected:
    void SetUp() override { path = dir.file(QStringLiteral("ledora.fdb")); }

    // A fresh database with the schema; `fill` adds exact rows through the demo writers.
    void createDatabase(bool charsetNone = false)
    {
        // The remaining options keep their defaults, which give the schema without rows; tests
        // that count rows rely on it.
        DemoDatabaseOptions options;
        options.charsetNone = charsetNone;
        DemoDatabase::create(path, options);
    }

    testutil::TempDir dir;
    QString path;
};

// The status is left to DemoMerchant's default. The code goes into the e-mail address, so
// merchants differ there, but they all share one cgc.
DemoMerchant activeMerchant(int codigo, const QString &name)
{
    DemoMerchant m;
    m.codigo = codigo;
    m.nome = name;
    m.emailweb = QStringLiteral("cedente%1@example.com.br").arg(codigo);
    m.cgc = QStringLiteral("11.222.333/0001-81");
    return m;
}

// Sets neither the identifier nor the web flag: the defaults of DemoAddition are what make the
// addition pending for pendingAdditionsStatement. Area is fixed at 1, the value the write-back
// tests bind.
DemoAddition pendingAddition(int bordero, int aditivo, int merchant, const QDateTime &date)
{
    DemoAddition a;
    a.codBordero = bordero;
    a.aditivo = aditivo;
    a.codigoCedente = merchant;
    a.area = 1;
    a.data = date;
    a.valorReal = 100.0;
    return a;
}

// Copies the four key values from the addition, so the title belongs to it. The addition must have
// its final keys before this is called, as later changes to it do not reach the title.
DemoTitle titleOf(int id, const DemoAddition &a, const QString &status)
{
    DemoTitle t;
    t.idMovimento = id;
    t.noBordero = a.codBordero;
    t.noAditivo = a.aditivo;
    t.codigoCedente = a.codigoCedente;
    t.area = a.area;
    t.sacados = 1;
    t.status = status;
    t.valorTitulo = 50.0;
    return t;
}

// The statement that writes an addition's identifier back, as the program writes it.
QStringList additionWriteBackLines()
{
    // The last, empty string is a blank line at the end of the text, which the statement has to
    // tolerate. Values are bound by name, so their order in the tests need not follow the order of
    // the lines.
    return { QStringLiteral("update aditivos set atualizado_web = 'S', UUID = :UUID"),
        QStringLiteral(" where cod_bordero = :cod_bordero"), QStringLiteral("   and aditivo = :aditivo"),
        QStringLiteral("   and codigo_cedente = :codigo_cedente"), QStringLiteral("   and area = :area"), QString() };
}

} // namespace

// Accented text written by the demo writers reads back exactly, whether the columns are WIN1252 or have no
// character set; the stored bytes are Windows-1252 in both; a UTF8 column and a text BLOB are decoded by their
// own character set; an accented parameter finds its row.
TEST_F(StatementTest, AccentedTextRoundTripsInWin1252AndNoneDatabases)
{
    const QString name = QStringLiteral("São João da Conceição Ltda");
    const QString city = QStringLiteral("Maringá é Paraná");
    // The same texts as Windows-1252 bytes, spelled out so the check does not lean on our own encoder.
    const QString nameBytes = QString::fromLatin1("S\xE3o Jo\xE3o da Concei\xE7\xE3o Ltda");

    for (const bool charsetNone : { false, true }) {
        SCOPED_TRACE(charsetNone ? "columns without a character set" : "WIN1252 columns");
        // Both passes use the same path, so the second must remove the first one's database. In
        // the first pass there is no file and the call has no effect.
        QFile::remove(path);
        createDatabase(charsetNone);
        {
            // The writing connection ends with this block. The checks below read through a new
            // attachment, so they see what was stored and not something the writer still held.
            BackofficeConnection connection(embedded(path));
            DemoDatabase writer(connection);
            DemoMerchant m = activeMerchant(7, name);
            m.cidade = city;
            writer.insert(m);
            EXPECT_EQ(executeStatement(connection,
                          Statement({ QStringLiteral("update cedentes set observacao = :texto where codigo = 7") })
                              .bind(QStringLiteral("texto"), QStringLiteral("Observação: título açúcar"))),
                1);
        }

        BackofficeConnection connection(embedded(path));
        // The name serves twice: as a parameter it must be encoded to the stored bytes for the row
        // to be found at all, and as a column it must be decoded back. The cast to OCTETS shows
        // the bytes themselves, without any character set applied.
        const SelectedRows rows = selectRows(connection,
            Statement({ QStringLiteral("select nome, cidade, observacao,"),
                          QStringLiteral("       cast(nome as varchar(40) character set octets) as raw_nome"),
                          QStringLiteral("  from cedentes where nome = :nome") })
                .bind(QStringLiteral("nome"), name));
        ASSERT_EQ(rows.size(), 1);
        const Row row = rows.first();
        EXPECT_EQ(row.fieldAsText(QStringLiteral("NOME")), name);
        EXPECT_EQ(row.fieldAsText(QStringLiteral("cidade")), city);
        EXPECT_EQ(row.fieldAsText(QStringLiteral("observacao")), QStringLiteral("Observação: título açúcar"));
        EXPECT_EQ(row.fieldAsText(QStringLiteral("raw_nome")), nameBytes);

        // Only a column with a declared set can be converted by the engine. From NONE it would
        // take the bytes as they are, and Windows-1252 bytes such as E3 followed by "o" are not
        // valid UTF-8.
        if (!charsetNone) {
            EXPECT_EQ(scalarText(connection,
                          QStringLiteral("select cast(nome as varchar(40) character set utf8) from cedentes")),
                name);
        }
    }
}

// Text in columns without a character set is read in the installation's choice for such text.
TEST_F(StatementTest, NoneColumnsFollowTheConfiguredCharset)
{
    createDatabase(true);
    {
        // Written with UTF8 as the choice for NONE, so the stored bytes are UTF-8. The setting
        // governs writing as well as reading, which the byte count below shows.
        BackofficeConnection connection(embedded(path, QStringLiteral("UTF8")));
        DemoDatabase(connection).insert(activeMerchant(1, QStringLiteral("Ação Ltda")));
    }
    BackofficeConnection utf8(embedded(path, QStringLiteral("UTF8")));
    EXPECT_EQ(scalarText(utf8, QStringLiteral("select nome from cedentes")), QStringLiteral("Ação Ltda"));
    // Nine characters, of which ç and ã take two bytes each in UTF-8: 7 + 4 = 11. In Windows-1252
    // the count would be 9.
    EXPECT_EQ(scalarText(utf8, QStringLiteral("select octet_length(nome) from cedentes")), QStringLiteral("11"));
    BackofficeConnection win1252(embedded(path, QStringLiteral("WIN1252")));
    // The same bytes read with another setting: C3 A7 becomes "Ã§" and C3 A3 becomes "Ã£". Nothing
    // in the database tells the two readings apart, so the setting must match the one the text was
    // written with.
    EXPECT_EQ(scalarText(win1252, QStringLiteral("select nome from cedentes")), QStringLiteral("AÃ§Ã£o Ltda"));
}

// A CHAR(n) value reads without the blanks the engine pads it with, in every character set and whatever the
// installation reads NONE as; a VARCHAR keeps its own trailing blanks.
TEST_F(StatementTest, CharColumnsReadWithoutTheirPadding)
{
    createDatabase();
    // The padding of a UTF8 column depends on its own set and not on this setting; only the NONE
    // column is decoded by it. Both passes must therefore give the same readings.
    for (const QString &noneCharset : { QStringLiteral("WIN1252"), QStringLiteral("UTF8") }) {
        SCOPED_TRACE(noneCharset.toStdString());
        BackofficeConnection connection(embedded(path, noneCharset));
        // The accented literal carries an introducer naming the set of this pass, so the engine
        // knows how to read its bytes before it converts them to UTF8. The full value has exactly
        // 18 characters, so nothing of it may be cut off as padding.
        const SelectedRows rows = selectRows(connection,
            Statement({ QStringLiteral("select cast('123.456.789-09' as char(18) character set win1252) as w,"),
                QStringLiteral(" cast('123.456.789-09' as char(18) character set utf8) as u,"),
                QStringLiteral(" cast('123.456.789-09' as char(18) character set none) as n,"),
                QStringLiteral(" cast(_%1 ' São ' as char(8) character set utf8) as u_accents,").arg(noneCharset),
                QStringLiteral(" cast('' as char(18) character set win1252) as w_empty,"),
                QStringLiteral(" cast('' as char(18) character set utf8) as u_empty,"),
                QStringLiteral(" cast('12.345.678/0001-95' as char(18) character set utf8) as u_full,"),
                QStringLiteral(" cast('ab  ' as varchar(18) character set win1252) as v"),
                QStringLiteral(" from rdb$database") }));
        const Row row = rows.first();
        // Only blanks at the end of a CHAR are dropped: " São" keeps its first blank, and a value
        // of nothing but blanks becomes empty. The VARCHAR keeps both trailing blanks, because the
        // engine does not pad that type and they belong to the value.
        const std::pair<const char *, QString> readings[] = {
            { "w", QStringLiteral("123.456.789-09") },
            { "u", QStringLiteral("123.456.789-09") },
            { "n", QStringLiteral("123.456.789-09") },
            { "u_accents", QStringLiteral(" São") },
            { "w_empty", QString() },
            { "u_empty", QString() },
            { "u_full", QStringLiteral("12.345.678/0001-95") },
            { "v", QStringLiteral("ab  ") },
        };
        for (const auto &[column, text] : readings)
            EXPECT_EQ(row.fieldAsText(QString::fromLatin1(column)), text) << column;
    }
}

// Reads one row of casts as text, integer and double, so that the conversions between types are
// fixed here: scale, rounding, precision beyond a double, and what a null gives. Dates and times
// are checked separately at the end, together with the readings that must be refused.
TEST_F(StatementTest, ReadingsOfEachTypeAndOfNulls)
{
    createDatabase();
    BackofficeConnection connection(embedded(path));
    const SelectedRows rows = selectRows(connection,
        Statement({ QStringLiteral("select cast(1234.5 as numeric(15,2)) as n2, cast(-0.0625 as numeric(9,4)) as n4,"),
            QStringLiteral(" cast(-2.5 as numeric(9,1)) as n1, cast(7 as smallint) as s,"),
            QStringLiteral(" cast(9007199254740993 as bigint) as b, cast(0.1 as double precision) as d,"),
            QStringLiteral(" cast(0.1 as float) as f, cast(150 as double precision) as d150,"),
            QStringLiteral(" cast('2024-02-29 13:45:10.5' as timestamp) as ts, cast('2024-02-29' as date) as dt,"),
            QStringLiteral(" cast('13:45:10' as time) as tm, cast('ab' as char(5)) as c5,"),
            QStringLiteral(" cast(_win1252 'ção' as char(3) character set utf8) as cu,"),
            QStringLiteral(" cast(' 42 ' as varchar(4)) as txt,"),
            QStringLiteral(" cast(null as numeric(15,2)) as null_num, cast(null as varchar(5)) as null_text,"),
            QStringLiteral(" cast(null as timestamp) as null_ts, cast(null as integer) as null_int"),
            QStringLiteral(" from rdb$database") }));
    const Row row = rows.first();

    // What one column must give through each of the three numeric and text readings.
    struct Reading {
        const char *column;
        const char *text;
        qint64 integer;
        double number;
    };
    // Text keeps the declared scale, so 1234.5 as numeric(15,2) reads "1234.50". Integers round
    // halves away from zero: 1234.5 gives 1235 and -2.5 gives -3, while -0.0625 gives 0. The
    // bigint is 2^53 + 1, which a double cannot hold: its text and integer must not pass through
    // one, and its double reading ends in 992.
    const Reading readings[] = {
        { "n2", "1234.50", 1235, 1234.5 },
        { "n4", "-0.0625", 0, -0.0625 },
        { "n1", "-2.5", -3, -2.5 },
        { "s", "7", 7, 7.0 },
        { "b", "9007199254740993", 9007199254740993LL, 9007199254740992.0 },
        { "d", "0.1", 0, 0.1 },
        { "f", "0.1", 0, 0.1 },
        { "d150", "150", 150, 150.0 },
        { "txt", " 42 ", 42, 42.0 },
        { "null_num", "", 0, 0.0 },
        { "null_int", "", 0, 0.0 },
        { "null_text", "", 0, 0.0 },
    };
    for (const Reading &r : readings) {
        const QString column = QString::fromLatin1(r.column);
        EXPECT_EQ(row.fieldAsText(column), QString::fromUtf8(r.text)) << r.column;
        EXPECT_EQ(row.fieldAsInteger(column), r.integer) << r.column;
        // An exact comparison. The FLOAT column must read as the double 0.1; simply widening the
        // single-precision value would give about 0.1000000015 and fail here.
        EXPECT_EQ(row.fieldAsDouble(column), r.number) << r.column;
        // The expected null state comes from the column's name, so a column added to the table
        // must start with "null" if, and only if, it is null.
        EXPECT_EQ(row.fieldIsNull(column), QByteArray(r.column).startsWith("null")) << r.column;
    }

    EXPECT_EQ(row.fieldAsText(QStringLiteral("c5")), QStringLiteral("ab")); // without Firebird's padding
    // Three characters take 5 bytes in UTF-8, while CHAR(3) reserves 12. The 7 blanks that fill it
    // are padding and must go, though the value already has its full number of characters.
    EXPECT_EQ(row.fieldAsText(QStringLiteral("cu")), QStringLiteral("ção"));
    // The fraction is written with three digits, so .5 in the literal reads as .500.
    EXPECT_EQ(row.fieldAsText(QStringLiteral("ts")), QStringLiteral("2024-02-29 13:45:10.500"));
    EXPECT_EQ(
        row.fieldAsDateTime(QStringLiteral("ts")), QDateTime(QDate(2024, 2, 29), QTime(13, 45, 10, 500), Qt::UTC));
    EXPECT_EQ(row.fieldAsText(QStringLiteral("dt")), QStringLiteral("2024-02-29"));
    EXPECT_EQ(row.fieldAsDateTime(QStringLiteral("dt")), at(2024, 2, 29));
    // A TIME has no day, so it is placed on 1899-12-30.
    EXPECT_EQ(row.fieldAsDateTime(QStringLiteral("tm")), QDateTime(QDate(1899, 12, 30), QTime(13, 45, 10), Qt::UTC));
    // A null timestamp reads as midnight of that same day, so the value alone does not tell a null
    // from a real 1899-12-30. Only fieldIsNull does.
    EXPECT_EQ(row.fieldAsDateTime(QStringLiteral("null_ts")), at(1899, 12, 30));
    EXPECT_TRUE(row.fieldIsNull(QStringLiteral("null_ts")));

    // A reading that makes no sense for the type is an error naming the column, not a zero or a
    // default date: a timestamp is no integer, and a numeric is no date.
    EXPECT_TRUE(databaseErrorOf([&] { row.fieldAsInteger(QStringLiteral("ts")); }).contains(QStringLiteral("ts")));
    EXPECT_TRUE(databaseErrorOf([&] { row.fieldAsDateTime(QStringLiteral("n2")); }).contains(QStringLiteral("n2")));
}

// Parameter values reach the statement as bound values of the right types: integers, text, dates, date-times,
// doubles and null.
TEST_F(StatementTest, ParameterTypesArriveIntact)
{
    createDatabase();
    BackofficeConnection connection(embedded(path));
    // A bare parameter in a select list has no type for the engine to infer, so each one is cast.
    // The quote and semicolon in the text must come back unchanged, because the value is bound and
    // never becomes part of the SQL. The date-time is built in local time and must arrive with the
    // same clock reading, without a shift to UTC.
    const SelectedRows rows = selectRows(connection,
        Statement(
            { QStringLiteral("select cast(:i as bigint) as i, cast(:t as varchar(20)) as t, cast(:d as date) as d,"),
                QStringLiteral(" cast(:ts as timestamp) as ts, cast(:f as double precision) as f,"),
                QStringLiteral(" cast(:n as integer) as n, cast(:num as numeric(15,2)) as num from rdb$database") })
            .bind(QStringLiteral("i"), qint64(-4611686018427387904LL))
            .bind(QStringLiteral("t"), QStringLiteral("O'Brien; drop"))
            .bind(QStringLiteral("d"), QDate(1899, 12, 30))
            .bind(QStringLiteral("ts"), QDateTime(QDate(2018, 11, 4), QTime(0, 0, 1, 250)))
            .bind(QStringLiteral("f"), 2.5e-7)
            .bind(QStringLiteral("n"), std::monostate {})
            .bind(QStringLiteral("num"), QStringLiteral("19.99")));
    const Row row = rows.first();
    EXPECT_EQ(row.fieldAsInteger(QStringLiteral("i")), -4611686018427387904LL);
    EXPECT_EQ(row.fieldAsText(QStringLiteral("t")), QStringLiteral("O'Brien; drop"));
    EXPECT_EQ(row.fieldAsText(QStringLiteral("d")), QStringLiteral("1899-12-30"));
    EXPECT_EQ(row.fieldAsText(QStringLiteral("ts")), QStringLiteral("2018-11-04 00:00:01.250"));
    EXPECT_EQ(row.fieldAsDouble(QStringLiteral("f")), 2.5e-7);
    EXPECT_TRUE(row.fieldIsNull(QStringLiteral("n")));
    // Bound as text and converted by the engine to numeric(15,2), so the decimal value does not
    // pass through a double on the way in.
    EXPECT_EQ(row.fieldAsText(QStringLiteral("num")), QStringLiteral("19.99"));
}

// The open-titles filter uses one parameter twice; names match whatever their case.
TEST_F(StatementTest, ParameterNamesIgnoreCaseAndOneNameMayStandTwice)
{
    createDatabase();
    const QDate chosen(2024, 3, 10);
    {
        BackofficeConnection connection(embedded(path));
        DemoDatabase w(connection);
        w.insert(activeMerchant(1, QStringLiteral("Cedente Um")));
        // Three additions around the chosen day, 10 March: number 10 is from the day before with
        // its only title "P", number 11 is from the day itself, and number 12 is from the day
        // before with one title "P" and one "A". The filter must drop only number 10.
        const DemoAddition settledBefore = pendingAddition(10, 1, 1, at(2024, 3, 9, 17, 30));
        const DemoAddition settledOnDay = pendingAddition(11, 1, 1, at(2024, 3, 10, 8, 0));
        const DemoAddition openBefore = pendingAddition(12, 1, 1, at(2024, 3, 9, 9, 0));
        for (const DemoAddition &a : { settledBefore, settledOnDay, openBefore })
            w.insert(a);
        w.insert(titleOf(1, settledBefore, QStringLiteral("P")));
        w.insert(titleOf(2, settledOnDay, QStringLiteral("P")));
        // Two titles on one addition: the "A" title alone must keep number 12 in the selection,
        // although its other title is "P".
        w.insert(titleOf(3, openBefore, QStringLiteral("P")));
        w.insert(titleOf(4, openBefore, QStringLiteral("A")));
    }

    BackofficeConnection connection(embedded(path));
    // The cycle's own selection, with its open-titles filter.
    const Statement filtered = pendingAdditionsStatement(chosen);
    // The name is listed once and in upper case, however often and in whatever case the text
    // writes it; one bound value serves all its places.
    EXPECT_EQ(
        NamedParameterSql::parse(filtered.lines.join(QLatin1Char('\n'))).distinctNames(), QStringList({ "DATA" }));
    QList<qint64> borderos;
    for (const Row row : selectRows(connection, filtered))
        borderos << row.fieldAsInteger(QStringLiteral("Cod_Bordero"));
    // 11 stays for its date although its title is "P", and 12 for its "A" title although its date
    // is earlier.
    EXPECT_EQ(borderos, QList<qint64>({ 11, 12 }));

    // Without the filter lines, the statement has no parameter and every pending addition is selected.
    const Statement unfiltered = pendingAdditionsStatement(std::nullopt);
    EXPECT_TRUE(NamedParameterSql::parse(unfiltered.lines.join(QLatin1Char('\n'))).distinctNames().isEmpty());
    // Number 10 is back, which shows that the filter removed it and not some other condition of
    // the selection.
    EXPECT_EQ(selectRows(connection, unfiltered).size(), 3);

    // The write-back: ":UUID" bound as "uuid", ":cod_bordero" as "COD_BORDERO".
    const Statement upd = Statement(additionWriteBackLines())
                              .bind(QStringLiteral("uuid"), QStringLiteral("6f1c2a8e-5d4b-4c3a-9e2f-0a1b2c3d4e5f"))
                              .bind(QStringLiteral("COD_BORDERO"), qint64(12))
                              .bind(QStringLiteral(":Aditivo"), qint64(1))
                              .bind(QStringLiteral("codigo_CEDENTE"), qint64(1))
                              .bind(QStringLiteral("AREA"), qint64(1));
    // A name may also be bound with its leading colon, as ":Aditivo" is here. The count of 1 shows
    // that all four key values reached their places, since a wrong one would match no row.
    EXPECT_EQ(executeStatement(connection, upd), 1);
    // The two columns are joined without a separator, so the expected text is the identifier
    // followed directly by the flag "S".
    EXPECT_EQ(
        scalarText(connection, QStringLiteral("select uuid || atualizado_web from aditivos where cod_bordero = 12")),
        QStringLiteral("6f1c2a8e-5d4b-4c3a-9e2f-0a1b2c3d4e5fS"));
}

// Names and values are checked against the text before the connection attaches. A value for a name
// the text lacks, and a name without a value, both fail while the connection is still closed.
TEST_F(StatementTest, ParameterMistakesAreReportedBeforeTheDatabaseIsAsked)
{
    createDatabase();
    BackofficeConnection connection(embedded(path));
    const Statement merchantByCode({ QStringLiteral("select * from cedentes"), QStringLiteral(" where codigo = :id"),
                                       QString(), QStringLiteral("order by nome") },
        merchantColumns());
    // Binds on a copy, so merchantByCode itself stays without values for the check of the missing
    // one below.
    const Statement wrongName = Statement(merchantByCode).bind(QStringLiteral("codigo"), qint64(1));
    EXPECT_TRUE(databaseErrorOf([&] { selectRows(connection, wrongName); }).contains(QStringLiteral(":codigo")));
    EXPECT_TRUE(databaseErrorOf([&] { executeStatement(connection, wrongName); }).contains(QStringLiteral(":codigo")));
    // The message gives the name in upper case, although the text writes ":id".
    EXPECT_EQ(
        databaseErrorOf([&] { selectRows(connection, merchantByCode); }), QStringLiteral("Parameter :ID has no value"));
    // Must stand before the inserts below: a connection attaches at its first use, and they would
    // open it.
    EXPECT_FALSE(connection.isConnected()) << "the database was asked";

    // Bound, the same statement runs; the last value bound to a name is the one sent.
    const Statement bound
        = Statement(merchantByCode).bind(QStringLiteral("id"), qint64(2)).bind(QStringLiteral(":ID"), qint64(1));
    // Both merchants exist, so sending the first bound value, 2, would return "Cedente Dois" and
    // not merely an empty result.
    DemoDatabase(connection).insert(activeMerchant(1, QStringLiteral("Cedente Um")));
    DemoDatabase(connection).insert(activeMerchant(2, QStringLiteral("Cedente Dois")));
    const SelectedRows rows = selectRows(connection, bound);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().fieldAsText(QStringLiteral("nome")), QStringLiteral("Cedente Um"));
}

// Each kind of statement is run by its own function; the wrong one, or a transaction statement, is refused before
// anything is run.
TEST_F(StatementTest, AStatementRunsOnlyThroughTheFunctionOfItsKind)
{
    createDatabase();
    BackofficeConnection connection(embedded(path));
    DemoDatabase(connection).insert(activeMerchant(1, QStringLiteral("Cedente Um")));
    const Statement update({ QStringLiteral("update cedentes set nome = 'Outro' where codigo = 1") });
    const Statement select({ QStringLiteral("select nome from cedentes") });
    // A call that must be refused and the beginning of its message; the rest of the message is
    // left free.
    struct Case {
        const char *name;
        std::function<void()> run;
        const char *message;
    };
    const Case cases[] = {
        { "update through selectRows", [&] { selectRows(connection, update); }, "Only a select gives rows" },
        { "select through executeStatement", [&] { executeStatement(connection, select); }, "A select returns rows" },
        { "commit", [&] { executeStatement(connection, Statement({ QStringLiteral("commit") })); },
            "Transaction statements" },
        { "savepoint", [&] { executeStatement(connection, Statement({ QStringLiteral("savepoint s1") })); },
            "Transaction statements" },
    };
    for (const Case &c : cases)
        EXPECT_TRUE(databaseErrorOf(c.run).startsWith(QLatin1String(c.message))) << c.name;
    // The update passed to selectRows would have changed the name to "Outro". The old name shows
    // that it was refused before it ran, not after.
    EXPECT_EQ(scalarText(connection, QStringLiteral("select nome from cedentes")), QStringLiteral("Cedente Um"));
}

// A 120-row selection: every row is there, in the statement's order, and walking it visits each once.
TEST_F(StatementTest, OneHundredTwentyPendingRowsAreCountedAndWalked)
{
    createDatabase();
    {
        BackofficeConnection connection(embedded(path));
        DemoDatabase w(connection);
        w.insert(activeMerchant(1, QStringLiteral("Cedente Um")));
        // Numbers 1001 to 1120, all with the same date, so the order checked below cannot come
        // from the date.
        for (int i = 1; i <= 120; ++i)
            w.insert(pendingAddition(1000 + i, 1, 1, at(2024, 3, 1, 9, 0)));
    }
    BackofficeConnection connection(embedded(path));
    const SelectedRows rows = selectRows(connection, pendingAdditionsStatement(std::nullopt));
    ASSERT_EQ(rows.size(), 120);
    EXPECT_EQ(rows.first().fieldAsInteger(QStringLiteral("cod_bordero")), 1001);
    EXPECT_EQ(rows.at(119).fieldAsInteger(QStringLiteral("cod_bordero")), 1120);
    // The strict comparison rejects a repeated row as well as a wrong order. Together with the
    // count of 120 it shows that the walk skips nothing and visits nothing twice; starting at 0
    // lets the first row, 1001, pass.
    int walked = 0;
    qint64 previous = 0;
    for (const Row row : rows) {
        ++walked;
        EXPECT_GT(row.fieldAsInteger(QStringLiteral("cod_bordero")), previous);
        previous = row.fieldAsInteger(QStringLiteral("cod_bordero"));
    }
    EXPECT_EQ(walked, 120);
}

// An empty result still gives a first row, whose declared fields read as nulls do. Callers that
// must tell "no row" from "a row of nulls" have to ask isEmpty. A name outside the declared fields
// is an error even here, so a misspelled column does not pass for an empty value.
TEST_F(StatementTest, EmptyResultReadsNullsAndUnknownColumnsAreNamed)
{
    createDatabase();
    BackofficeConnection connection(embedded(path));
    const SelectedRows rows = selectRows(connection,
        Statement({ QStringLiteral("select * from cedentes"), QStringLiteral(" where status_cedente= 'A'"),
                      QStringLiteral("   and emailweb is not null"), QStringLiteral(" and codigo = 99"),
                      QStringLiteral("order by nome") },
            merchantColumns()));
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_EQ(rows.size(), 0);
    EXPECT_TRUE(rows.begin() == rows.end());
    const Row cedentes = rows.first();
    EXPECT_EQ(cedentes.fieldAsText(QStringLiteral("nome")), QString());
    EXPECT_EQ(cedentes.fieldAsDateTime(QStringLiteral("DATA_RENOVACAO")), at(1899, 12, 30));
    EXPECT_EQ(cedentes.fieldAsInteger(QStringLiteral("codigo")), 0);
    EXPECT_EQ(databaseErrorOf([&] { cedentes.fieldAsText(QStringLiteral("apelido")); }),
        QStringLiteral("O resultado da consulta não tem a coluna apelido"));
    // Declared fields: a column outside them is not a field of the selection even when the row has it.
    EXPECT_TRUE(databaseErrorOf([&] {
        cedentes.fieldAsText(QStringLiteral("limite_credito"));
    }).contains(QStringLiteral("limite_credito")));
}

// The declared columns are compared with those the statement returns when it is run, not when a
// field is first read. The table is empty here, so the error cannot depend on there being a row.
TEST_F(StatementTest, DeclaredFieldMissingFromTheStatementMakesOpenFail)
{
    createDatabase();
    BackofficeConnection connection(embedded(path));
    const Statement tooFew(
        { QStringLiteral("select no_bordero, no_aditivo, codigo_cedente, area from movimento_geral") }, titleColumns());
    EXPECT_EQ(databaseErrorOf([&] { selectRows(connection, tooFew); }),
        QStringLiteral("A instrução não devolve a coluna STATUS, que a consulta declara"));

    // The program's text returns every declared column.
    Statement titles(
        { QStringLiteral("select * from movimento_geral"), QStringLiteral(" where no_bordero = :no_bordero "),
            QStringLiteral("  and no_aditivo = :no_aditivo"), QStringLiteral("  and codigo_cedente = :codigo_cedente"),
            QStringLiteral("  and area = :area"), QString() },
        titleColumns());
    for (const char *name : { "no_bordero", "no_aditivo", "codigo_cedente", "area" })
        titles.bind(QLatin1String(name), qint64(1));
    // The statement selects every column of the table, but the fields of the selection are the
    // declared ones, in their declared order.
    EXPECT_EQ(selectRows(connection, titles).fieldNames(), titleColumns());
}

// After a select has been run and read, and after an update, the attachment holds no transaction; a select runs
// read-only, a statement in a held transaction runs in that (write) transaction.
TEST_F(StatementTest, NoTransactionStaysOpenAfterAStatement)
{
    DemoDatabaseOptions options;
    options.merchants = 5;
    options.buyers = 5;
    options.additions = 12;
    options.titles = 30;
    DemoDatabase::create(path, options);

    BackofficeConnection connection(embedded(path));
    // A second attachment does the counting, so its own transaction is not mistaken for one of the
    // connection under test. The attachment number tells the two apart.
    BackofficeConnection observer(embedded(path));
    const qint64 id = backofficetest::attachmentId(connection);
    ASSERT_GT(id, 0);

    const SelectedRows rows
        = selectRows(connection, Statement({ QStringLiteral("select * from movimento_geral order by id_movimento") }));
    ASSERT_GE(rows.size(), 2);
    // A field is read before the transactions are counted, so the count also shows that reading a
    // row opens none.
    const QString second = rows.at(1).fieldAsText(QStringLiteral("num_titulo"));
    EXPECT_FALSE(second.isEmpty());
    EXPECT_EQ(openTransactions(observer, id), 0);

    EXPECT_EQ(executeStatement(connection,
                  Statement({ QStringLiteral("update movimento_geral set saldo = 0 where id_movimento = 1") })),
        1);
    EXPECT_EQ(openTransactions(observer, id), 0);
    EXPECT_EQ(rows.at(1).fieldAsText(QStringLiteral("num_titulo")), second); // the rows stay readable

    // The statement reports on the transaction it runs in, so the same text can show how
    // selectRows behaves with a connection and with a held transaction.
    const Statement ownTransaction({ QStringLiteral("select t.mon$read_only as ro from mon$transactions t"),
        QStringLiteral(" where t.mon$transaction_id = current_transaction") });
    EXPECT_EQ(selectRows(connection, ownTransaction).first().fieldAsInteger(QStringLiteral("ro")), 1);
    // Declared after the connection, so it is destroyed before it at the end of the test. While it
    // lives, its transaction stays open and is the one counted below.
    const std::unique_ptr<HeldTransaction> held = connection.beginHeldTransaction();
    EXPECT_EQ(selectRows(*held, ownTransaction).first().fieldAsInteger(QStringLiteral("ro")), 0);
    EXPECT_EQ(openTransactions(observer, id), 1);
}

// A statement that fails leaves nothing behind: no row changed, no transaction open; the connection goes on.
TEST_F(StatementTest, FailingStatementsReportFirebirdsMessageAndCommitNothing)
{
    DemoDatabaseOptions options;
    options.merchants = 2;
    options.buyers = 2;
    options.additions = 2;
    options.titles = 6;
    DemoDatabase::create(path, options);
    BackofficeConnection connection(embedded(path));
    BackofficeConnection observer(embedded(path));

    const QString unknown = databaseErrorOf(
        [&] { selectRows(connection, Statement({ QStringLiteral("select * from tabela_inexistente") })); });
    EXPECT_TRUE(unknown.contains(QStringLiteral("Table unknown"))) << unknown.toStdString();
    // The engine folds unquoted names to upper case, and its message shows the name in that form.
    EXPECT_TRUE(unknown.contains(QStringLiteral("TABELA_INEXISTENTE"))) << unknown.toStdString();

    // Rows 1 and 2 are updated before row 3 divides by zero: the statement fails and nothing of it stays.
    const QString before = scalarText(observer,
        QStringLiteral("select sum(saldo) || '/' || sum(valor_titulo) "
                       "from movimento_geral"));
    // Divides by id_movimento - 3: row 1 by -2, row 2 by -1, and row 3 by 0. This relies on the
    // demo titles being numbered from 1 and on there being at least three of them.
    const Statement failing({ QStringLiteral("update movimento_geral set saldo = -1,"),
        QStringLiteral(" valor_titulo = valor_titulo / (id_movimento - 3)") });
    const QString division = databaseErrorOf([&] { executeStatement(connection, failing); });
    // Either wording is accepted, because only the cause of the failure matters here.
    EXPECT_TRUE(division.contains(QStringLiteral("divide by zero")) || division.contains(QStringLiteral("Division")))
        << division.toStdString();
    // Both columns are summed by the observer. A saldo of -1 left in a row, or a changed
    // valor_titulo, would show in the result.
    EXPECT_EQ(
        scalarText(observer, QStringLiteral("select sum(saldo) || '/' || sum(valor_titulo) from movimento_geral")),
        before);
    EXPECT_EQ(openTransactions(observer, backofficetest::attachmentId(connection)), 0);

    // A UUID longer than the column is refused by the database, not cut short.
    Statement upd = Statement(additionWriteBackLines()).bind(QStringLiteral("UUID"), QString(47, QLatin1Char('x')));
    // Null keys match no row, since a comparison with null is never true. The error must therefore
    // come from passing the long value as a parameter, not from storing it in a row.
    for (const char *name : { "cod_bordero", "aditivo", "codigo_cedente", "area" })
        upd.bind(QLatin1String(name), std::monostate {});
    const QString truncation = databaseErrorOf([&] { executeStatement(connection, upd); });
    EXPECT_TRUE(truncation.contains(QStringLiteral("truncation"))) << truncation.toStdString();

    // A statement's own error does not cost the attachment, and the next query runs on it.
    EXPECT_TRUE(connection.isConnected());
    EXPECT_EQ(scalarText(connection, QStringLiteral("select count(*) from movimento_geral")), QStringLiteral("6"));
}

// The empty setting is caught by the program, which answers in its own words and names the setting
// to fill in. No attachment results.
TEST_F(StatementTest, EmptyDatabaseSettingGivesAClearError)
{
    BackofficeConnection connection(embedded(QString()));
    EXPECT_EQ(
        databaseErrorOf([&] { selectRows(connection, Statement({ QStringLiteral("select 1 from rdb$database") })); }),
        QStringLiteral("Nenhum arquivo de banco de dados está configurado (a configuração BancoLedora está vazia)"));
    EXPECT_FALSE(connection.isConnected());
}

// A database file that is not there gives the client's message; the next statement tries again and, once the
// file exists, connects.
TEST_F(StatementTest, FailedOpenIsTriedAgainByTheNextStatement)
{
    // The connection is made while the file is missing, which is no error yet: attaching waits for
    // the first statement.
    BackofficeConnection connection(embedded(path));
    const Statement count({ QStringLiteral("select count(*) as n from cedentes") });
    const QString missing = databaseErrorOf([&] { selectRows(connection, count); });
    EXPECT_TRUE(missing.contains(QStringLiteral("No such file or directory"))) << missing.toStdString();
    // The message must contain the path, so that whoever reads it can tell which file was looked
    // for.
    EXPECT_TRUE(missing.contains(path)) << missing.toStdString();
    EXPECT_FALSE(connection.isConnected());

    createDatabase();
    // The same connection object is used after its failure. The count is 0 because the new
    // database holds only the schema.
    EXPECT_EQ(selectRows(connection, count).first().fieldAsInteger(QStringLiteral("n")), 0);
    EXPECT_TRUE(connection.isConnected());
}

// A server that nobody listens on: the client's message, and no attachment kept.
TEST_F(StatementTest, UnreachableServerGivesTheClientsMessage)
{
    ConnectionSettings settings = embedded(path);
    // The part after the slash is the port, as Firebird writes host and port in a connection
    // string.
    settings.server = QStringLiteral("127.0.0.1/1"); // port 1: connection refused at once
    settings.password = QStringLiteral("irrelevant");
    BackofficeConnection connection(settings);
    const Statement one({ QStringLiteral("select 1 from rdb$database") });
    // The second round shows that the statement tries the network again and gets the full message
    // once more, rather than some error about a connection in a bad state.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QString message = databaseErrorOf([&] { selectRows(connection, one); });
        EXPECT_TRUE(message.contains(QStringLiteral("Unable to complete network request to host \"127.0.0.1\"")))
            << message.toStdString();
        EXPECT_FALSE(connection.isConnected());
    }
}

// An attachment that the database has ended (here killed through the monitoring tables, as an administrator or a
// shutdown would): the statement that meets it fails with the client's message, and the next one reconnects.
TEST_F(StatementTest, LostAttachmentIsReplacedAtTheNextStatement)
{
    createDatabase();
    BackofficeConnection connection(embedded(path));
    BackofficeConnection administrator(embedded(path));
    // Asking for the number also opens the attachment, so there is one to end.
    const qint64 first = backofficetest::attachmentId(connection);

    // Deleting a row of mon$attachments makes Firebird end that attachment. The connection is not
    // told and learns of it only when it next uses the attachment.
    EXPECT_EQ(executeStatement(administrator,
                  Statement({ QStringLiteral("delete from mon$attachments where mon$attachment_id = :id") })
                      .bind(QStringLiteral("id"), first)),
        1);

    const Statement count({ QStringLiteral("select count(*) as n from aditivos") });
    const QString message = databaseErrorOf([&] { selectRows(connection, count); });
    EXPECT_TRUE(message.contains(QStringLiteral("shutdown"))) << message.toStdString();
    // The statement that meets the loss is not repeated on its own: its caller gets the error, and
    // the dead attachment is dropped so that the next statement opens a new one.
    EXPECT_FALSE(connection.isConnected());

    EXPECT_EQ(selectRows(connection, count).first().fieldAsInteger(QStringLiteral("n")), 0);
    // A different number proves that the count above ran on a new attachment and not on the old
    // one.
    EXPECT_NE(backofficetest::attachmentId(connection), first);
}

// A BLOB's content is read only when the selection declares its column (a step reads it): the pending selection
// reads every column of the merchant, whose notes may hold hundreds of megabytes. An undeclared BLOB read is an
// error that names it, never an empty text; a null one stays null.
TEST_F(StatementTest, ABlobIsReadOnlyWhenTheSelectionDeclaresItsColumn)
{
    createDatabase();
    BackofficeConnection connection(embedded(path));
    {
        DemoDatabase w(connection);
        w.insert(activeMerchant(1, QStringLiteral("Cedente Um")));
        w.insert(activeMerchant(2, QStringLiteral("Cedente Dois")));
        w.insert(pendingAddition(1001, 1, 1, at(2024, 3, 1, 9, 0)));
        w.insert(pendingAddition(1002, 1, 2, at(2024, 3, 1, 9, 0)));
    }
    // About 2 MB of notes, grown inside the engine.
    executeStatement(connection,
        Statement({ QStringLiteral("update cedentes set observacao = cast(rpad('', 32000, 'nota ') as blob sub_type "
                                   "text) where codigo = 1") }));
    // Each round doubles the text: 32,000 characters become 32,000 x 2^6 = 2,048,000. Joining the
    // column to itself in the engine avoids sending that much text as a parameter.
    for (int i = 0; i < 6; ++i)
        executeStatement(connection,
            Statement(
                { QStringLiteral("update cedentes set observacao = observacao || observacao where codigo = 1") }));

    const SelectedRows pending = selectRows(connection, pendingAdditionsStatement(std::nullopt));
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending.first().fieldAsText(QStringLiteral("nome")), QStringLiteral("Cedente Um"));
    // The column is in the result but its content was not fetched. An empty text here would look
    // like a merchant without notes, so the reading has to fail.
    const QString refusal = databaseErrorOf([&] { pending.first().fieldAsText(QStringLiteral("observacao")); });
    EXPECT_TRUE(refusal.contains(QStringLiteral("observacao"))) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(QStringLiteral("não leu"))) << refusal.toStdString();
    // The second merchant has no notes. Whether a BLOB is null can be asked without its content,
    // so this works for an undeclared column too.
    EXPECT_TRUE(pending.at(1).fieldIsNull(QStringLiteral("observacao")));

    // The same column, now declared, is read in full. The pair shows that the declaration, and not
    // the column's type or size, decides whether the content is fetched.
    const SelectedRows declared = selectRows(connection,
        Statement({ QStringLiteral("select * from cedentes where codigo = 1") },
            { QStringLiteral("codigo"), QStringLiteral("observacao") }));
    const QString notes = declared.first().fieldAsText(QStringLiteral("observacao"));
    // The notes are plain ASCII, so characters and bytes agree. 32,000 is a multiple of the 5
    // characters of "nota ", so the doubled text continues the pattern without a break.
    EXPECT_EQ(notes.size(), 32000 * 64);
    EXPECT_TRUE(notes.startsWith(QStringLiteral("nota nota "))) << notes.left(20).toStdString();
}
