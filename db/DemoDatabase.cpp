/*
 * Creates a demo database from nothing and writes its rows. The file is created through Firebird's
 * own interface, because a connection needs an existing database; after that everything goes
 * through a BackofficeConnection. The schema text is cut into statements and run in order, then
 * DemoDataGenerator calls back into the insert overloads, one per table, which share insertSql for
 * the text and Binder for the values. File, schema and rows have to come in that order, and the
 * connection must outlive the DemoDatabase that refers to it.
 */
#include "db/DemoDatabase.h"

#include "backoffice/BackofficeConnection.h"
#include "backoffice/DatabaseError.h"
#include "backoffice/FirebirdCharset.h"
#include "backoffice/FirebirdStatus.h"
#include "backoffice/Statement.h"
#include "backoffice/Utf8FileNames.h"
#include "db/DemoDataGenerator.h"
#include "db/SchemaText.h"

#include <QFile>
#include <firebird/Interface.h>
#include <ibase.h>

namespace veltrano {

using namespace ::Firebird;

namespace {

// Binds each value, or null for an empty optional.
class Binder {
public:
    // Keeps a reference only, so the statement has to live as long as the binder; the insert
    // methods declare both side by side.
    explicit Binder(Statement &statement)
        : m_statement(statement)
    {
    }
    // A plain double would also match this overload and be cut to its whole part, 10.75 to 10; the
    // template below takes a std::optional<double> unchanged.
    void operator()(const char *name, int value) { m_statement.bind(QLatin1String(name), qint64(value)); }
    void operator()(const char *name, const QString &value) { m_statement.bind(QLatin1String(name), value); }
    // An empty optional becomes std::monostate, an int is widened to qint64 as in the overload
    // above, and other types are passed on as they are. The type is chosen at compile time, so a T
    // that bind does not accept fails to build.
    template <typename T> void operator()(const char *name, const std::optional<T> &value)
    {
        if (!value)
            m_statement.bind(QLatin1String(name), std::monostate {});
        else if constexpr (std::is_same_v<T, int>)
            m_statement.bind(QLatin1String(name), qint64(*value));
        else
            m_statement.bind(QLatin1String(name), *value);
    }

private:
    Statement &m_statement;
};

// "insert into table (a, b) values (:a, :b)" for the given columns.
QStringList insertSql(const char *table, const QStringList &columns)
{
    // Each placeholder repeats its column's name, so the names given to Binder must be the column
    // names. The values never enter the SQL text, which is why quotes or accents in them need no
    // escaping.
    QStringList placeholders;
    for (const QString &c : columns)
        placeholders << QLatin1Char(':') + c;
    return { QStringLiteral("insert into %1 (%2)").arg(QLatin1String(table), columns.join(QStringLiteral(", "))),
        QStringLiteral("values (%1)").arg(placeholders.join(QStringLiteral(", "))) };
}

// Both early errors are thrown before a Firebird handle is taken, so they have nothing to release.
// After that, success and failure each dispose of the parameter block, the provider and the
// status.
void createEmptyFile(const ConnectionSettings &where, bool charsetNone, bool replaceExisting)
{
    if (where.database.trimmed().isEmpty())
        throw DatabaseError(QStringLiteral("No database path given"));
    // Only for the embedded engine, where the path is a file on this machine. With a server the
    // path belongs to the server's machine, and the old database is dropped through an attachment
    // further down.
    if (replaceExisting && where.server.isEmpty() && QFile::exists(where.database) && !QFile::remove(where.database))
        throw DatabaseError(QStringLiteral("Cannot remove the existing file %1").arg(where.database));

    IMaster *master = fb_get_master_interface();
    IStatus *raw = master->getStatus();
    // Turns an error reported by a Firebird call into an FbException, so the calls below need no
    // check of their own and end in the one handler.
    ThrowStatusWrapper status(raw);
    IProvider *provider = master->getDispatcher();
    // Stays null if getting the builder is what fails, so the handler can tell whether there is a
    // block to dispose of.
    IXpbBuilder *dpb = nullptr;
    try {
        dpb = master->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&status, isc_dpb_user_name, where.user.toUtf8().constData());
        if (!where.password.isEmpty())
            dpb->insertString(&status, isc_dpb_password, where.password.toUtf8().constData());
        dpb->insertString(&status, isc_dpb_lc_ctype, "NONE");
        // Tells the engine that the file name is in UTF-8, matching the toUtf8() below; without
        // the tag, a path with accents could be read in another character set.
        dpb->insertTag(&status, isc_dpb_utf8_filename);
        const QByteArray target = where.connectionString().toUtf8();
        const Utf8FileNames utf8FileNames;

        if (replaceExisting && !where.server.isEmpty()) {
            // Through a server the old file can only go by dropping it; when there is none to attach to, the
            // creation below reports whatever is really in the way.
            CheckStatusWrapper probe(master->getStatus());
            IAttachment *old = provider->attachDatabase(
                &probe, target.constData(), dpb->getBufferLength(&status), dpb->getBuffer(&status));
            if (old) {
                // Uses the throwing status, unlike the attach: if the old database cannot be
                // dropped, for example because others are using it, the run ends with that error.
                old->dropDatabase(&status);
            }
            probe.dispose();
        }

        // Added only now because the attach above uses the same block: from here on the entries
        // describe the new database. The character set is the default for text columns that name
        // none of their own.
        dpb->insertString(&status, isc_dpb_set_db_charset, charsetNone ? "NONE" : "WIN1252");
        dpb->insertInt(&status, isc_dpb_sql_dialect, 3);
        dpb->insertInt(&status, isc_dpb_page_size, 8192);
        // Switches forced writes off, so pages go through the system's cache. Filling is faster,
        // but a crash of the machine can damage the file, which is acceptable only for data that
        // can be generated again.
        dpb->insertInt(&status, isc_dpb_force_write, 0);
        IAttachment *attachment = provider->createDatabase(
            &status, target.constData(), dpb->getBufferLength(&status), dpb->getBuffer(&status));
        // The attachment served only to create the file; create() connects again with the settings
        // used for writing.
        attachment->detach(&status);
    } catch (const FbException &e) {
        // The message is decoded as WIN1252. The handles are released before the throw, so the
        // caller gets a DatabaseError and no Firebird object to look after.
        DatabaseError error = databaseErrorFromStatus(e.getStatus(), FirebirdCharset::Win1252);
        if (dpb)
            dpb->dispose();
        provider->release();
        status.dispose();
        throw error;
    }
    dpb->dispose();
    provider->release();
    status.dispose();
}

} // namespace

// Works line by line: a statement ends only where a line's code ends in a semicolon. Two
// statements on one line would stay together, and a procedure body with lines ending in ";" would
// be cut apart, so the schema has to avoid both.
QStringList DemoDatabase::schemaStatements()
{
    QStringList statements;
    QString current;
    const QStringList lines = QString::fromUtf8(backofficeSchemaSql()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString code = line.section(QStringLiteral("--"), 0, 0); // the schema has no "--" inside literals
        current += code + QLatin1Char('\n');
        // Tested after the comment is cut off, so "create table t (a int); -- note" still ends its
        // statement. Trimming leaves the semicolon as the last character, and chop(1) removes just
        // that.
        if (code.trimmed().endsWith(QLatin1Char(';'))) {
            QString statement = current.trimmed();
            statement.chop(1);
            statements << statement.trimmed();
            current.clear();
        }
    }
    // Keeps a last statement written without a semicolon. Comments or blank lines at the end leave
    // only white space and add nothing.
    if (!current.trimmed().isEmpty())
        statements << current.trimmed();
    return statements;
}

// An error at any step is passed on as an exception and the file stays as far as it got; a new
// attempt with replaceExisting set starts over.
void DemoDatabase::create(const ConnectionSettings &where, const DemoDatabaseOptions &options)
{
    createEmptyFile(where, options.charsetNone, options.replaceExisting);

    ConnectionSettings writing = where;
    writing.noneCharset = QStringLiteral("WIN1252"); // the bytes of text without a character set
    BackofficeConnection connection(writing);
    // Runs in the order of the schema text, so a table has to stand there before anything that
    // refers to it.
    for (const QString &statement : schemaStatements())
        executeStatement(connection, Statement({ statement }));
    DemoDatabase database(connection);
    // Seed and base date come from the options, so the same pair starts the generator in the same
    // state and the rows can be reproduced.
    DemoDataGenerator(options.seed, options.baseDate).fill(database, options);
}

void DemoDatabase::create(const QString &path, const DemoDatabaseOptions &options)
{
    ConnectionSettings where;
    where.database = path;
    // All settings but the path keep the defaults of ConnectionSettings.
    create(where, options);
}

DemoDatabase::DemoDatabase(BackofficeConnection &connection)
    : m_connection(connection)
{
}

// The column list and the bind calls are kept in the same order to make them easy to compare. A
// new column needs an entry in both, since a placeholder is made for every column listed.
void DemoDatabase::insert(const DemoMerchant &row)
{
    Statement statement(insertSql("cedentes",
        { QStringLiteral("codigo"), QStringLiteral("status_cedente"), QStringLiteral("nome"), QStringLiteral("cgc"),
            QStringLiteral("emailweb"), QStringLiteral("senhaweb"), QStringLiteral("data_renovacao"),
            QStringLiteral("cep"), QStringLiteral("endereco"), QStringLiteral("numero"),
            QStringLiteral("complementocob"), QStringLiteral("bairro"), QStringLiteral("cidade"),
            QStringLiteral("estado"), QStringLiteral("limite_credito") }));
    Binder bind(statement);
    bind("codigo", row.codigo);
    bind("status_cedente", row.statusCedente);
    bind("nome", row.nome);
    bind("cgc", row.cgc);
    bind("emailweb", row.emailweb);
    bind("senhaweb", row.senhaweb);
    bind("data_renovacao", row.dataRenovacao);
    bind("cep", row.cep);
    bind("endereco", row.endereco);
    bind("numero", row.numero);
    bind("complementocob", row.complementocob);
    bind("bairro", row.bairro);
    bind("cidade", row.cidade);
    bind("estado", row.estado);
    bind("limite_credito", row.limiteCredito);
    executeStatement(m_connection, statement);
}

// Company and personal numbers have separate columns, cgc and cpf. Both are always bound, and an
// empty optional is stored as null, not as an empty text.
void DemoDatabase::insert(const DemoBuyer &row)
{
    Statement statement(insertSql("sacados",
        { QStringLiteral("codigo"), QStringLiteral("nome"), QStringLiteral("cgc"), QStringLiteral("cpf"),
            QStringLiteral("email"), QStringLiteral("data_cadastro"), QStringLiteral("cep"), QStringLiteral("endereco"),
            QStringLiteral("bairro"), QStringLiteral("cidade"), QStringLiteral("estado") }));
    Binder bind(statement);
    bind("codigo", row.codigo);
    bind("nome", row.nome);
    bind("cgc", row.cgc);
    bind("cpf", row.cpf);
    bind("email", row.email);
    bind("data_cadastro", row.dataCadastro);
    bind("cep", row.cep);
    bind("endereco", row.endereco);
    bind("bairro", row.bairro);
    bind("cidade", row.cidade);
    bind("estado", row.estado);
    executeStatement(m_connection, statement);
}

// A row with a uuid and atualizado_web 'S' counts as sent: writtenBackAdditions in the window run
// selects by exactly these two columns, so such rows raise its count without any export.
void DemoDatabase::insert(const DemoAddition &row)
{
    Statement statement(insertSql("aditivos",
        { QStringLiteral("cod_bordero"), QStringLiteral("aditivo"), QStringLiteral("codigo_cedente"),
            QStringLiteral("area"), QStringLiteral("data"), QStringLiteral("valor_real"),
            QStringLiteral("valor_desconto"), QStringLiteral("liquido"), QStringLiteral("valor_iof"),
            QStringLiteral("valor_cpmf"), QStringLiteral("advalorem"), QStringLiteral("despesa"),
            QStringLiteral("prazo_medio"), QStringLiteral("valor_iss"), QStringLiteral("uuid"),
            QStringLiteral("atualizado_web"), QStringLiteral("tax_document"), QStringLiteral("due_date") }));
    Binder bind(statement);
    bind("cod_bordero", row.codBordero);
    bind("aditivo", row.aditivo);
    bind("codigo_cedente", row.codigoCedente);
    bind("area", row.area);
    bind("data", row.data);
    bind("valor_real", row.valorReal);
    bind("valor_desconto", row.valorDesconto);
    bind("liquido", row.liquido);
    bind("valor_iof", row.valorIof);
    bind("valor_cpmf", row.valorCpmf);
    bind("advalorem", row.advalorem);
    bind("despesa", row.despesa);
    bind("prazo_medio", row.prazoMedio);
    bind("valor_iss", row.valorIss);
    bind("uuid", row.uuid);
    bind("atualizado_web", row.atualizadoWeb);
    bind("tax_document", row.taxDocument);
    bind("due_date", row.dueDate);
    executeStatement(m_connection, statement);
}

// The columns here are no_bordero and no_aditivo where aditivos has cod_bordero and aditivo, so
// binds cannot be copied from one method to the other. The column sacados shares its name with the
// table that buyers go into.
void DemoDatabase::insert(const DemoTitle &row)
{
    Statement statement(insertSql("movimento_geral",
        { QStringLiteral("id_movimento"), QStringLiteral("no_bordero"), QStringLiteral("no_aditivo"),
            QStringLiteral("codigo_cedente"), QStringLiteral("area"), QStringLiteral("sacados"),
            QStringLiteral("num_titulo"), QStringLiteral("sub_tip_titulo"), QStringLiteral("status"),
            QStringLiteral("valor_titulo"), QStringLiteral("saldo"), QStringLiteral("data_entrada"),
            QStringLiteral("data_vencimento"), QStringLiteral("taxa_juros") }));
    Binder bind(statement);
    bind("id_movimento", row.idMovimento);
    bind("no_bordero", row.noBordero);
    bind("no_aditivo", row.noAditivo);
    bind("codigo_cedente", row.codigoCedente);
    bind("area", row.area);
    bind("sacados", row.sacados);
    bind("num_titulo", row.numTitulo);
    bind("sub_tip_titulo", row.subTipTitulo);
    bind("status", row.status);
    bind("valor_titulo", row.valorTitulo);
    bind("saldo", row.saldo);
    bind("data_entrada", row.dataEntrada);
    bind("data_vencimento", row.dataVencimento);
    bind("taxa_juros", row.taxaJuros);
    executeStatement(m_connection, statement);
}

// The id comes from the row and is not generated here, so the caller has to keep it unique and can
// use it again for the titles of the operation.
void DemoDatabase::insert(const DemoOperation &row)
{
    Statement statement(insertSql("operacoes_aditivos",
        { QStringLiteral("id"), QStringLiteral("uuid"), QStringLiteral("status"), QStringLiteral("atualizado") }));
    Binder bind(statement);
    bind("id", row.id);
    bind("uuid", row.uuid);
    bind("status", row.status);
    bind("atualizado", row.atualizado);
    executeStatement(m_connection, statement);
}

// operations_id is written as given; nothing here checks that the operation exists, so the caller
// should insert the operation first.
void DemoDatabase::insert(const DemoOperationTitle &row)
{
    Statement statement(insertSql("operacoes_titulos",
        { QStringLiteral("id"), QStringLiteral("operations_id"), QStringLiteral("uuid"), QStringLiteral("status") }));
    Binder bind(statement);
    bind("id", row.id);
    bind("operations_id", row.operationsId);
    bind("uuid", row.uuid);
    bind("status", row.status);
    executeStatement(m_connection, statement);
}

} // namespace veltrano
