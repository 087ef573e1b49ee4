#include "backoffice/BackofficeConnection.h"

#include "backoffice/DatabaseError.h"
#include "backoffice/FirebirdCharset.h"
#include "backoffice/FirebirdHandles.h"
#include "backoffice/FirebirdMessages.h"
#include "backoffice/FirebirdStatus.h"
#include "backoffice/Utf8FileNames.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <QHash>

#include <atomic>
#include <mutex>
#include <optional>

namespace veltrano {

using namespace ::Firebird;

namespace {

// Used for the attachment and for each prepare, so both agree. In dialect 3 a DATE holds no time
// of day, and double quotes enclose identifiers, not strings.
constexpr unsigned sqlDialect = 3;
constexpr int connectTimeoutSeconds = 15; // an unattended agent must not hang on a dead host
constexpr int lockTimeoutSeconds = 10; // nor on a row that another transaction keeps locked
constexpr unsigned clientShutdownTimeoutMs = 5000;

// Whether this process has used the Firebird client; its shutdown is then due at the end.
std::atomic<bool> g_clientInUse { false };

// The Firebird client takes SIGINT and SIGTERM for itself: on either it shuts down every attachment of the
// process at once. The program ends its work on those signals in its own time (an addition in hand is still
// written back), so the client is told to leave the attachments alone when a signal is the reason.
int keepAttachmentsOnSignal(const int reason, const int, void *)
{
    // A result other than 0 vetoes the shutdown. Other reasons pass, among them the program's own
    // call in shutDownClient.
    return reason == fb_shutrsn_signal ? 1 : 0;
}

void keepAttachmentsOnStopSignals()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        ISC_STATUS_ARRAY status {};
        if (fb_shutdown_callback(status, keepAttachmentsOnSignal, fb_shut_confirmation, nullptr) != 0)
            throw DatabaseError(
                QStringLiteral("O cliente do Firebird recusou a rotina de encerramento (erro %1)").arg(status[1]));
    });
}

} // namespace

struct BackofficeConnection::Firebird {
    IMaster *master = fb_get_master_interface();
    Held<IProvider> provider { master->getDispatcher() };
    Held<IAttachment> attachment;
    int noneCharset = FirebirdCharset::Win1252;
    int keepDepth = 0; // KeptStatements alive
    QHash<QByteArray, IStatement *> kept; // by SQL text, while keepDepth > 0
    QHash<QString, NamedParameterSql> keptParses; // by the text with named parameters, while keepDepth > 0

    void attach(const ConnectionSettings &settings);
    // The prepared statement for the text: a kept one, or prepared now (and kept while statements are kept;
    // otherwise held by `own`, to be freed by the caller).
    IStatement *prepared(ThrowStatusWrapper *status, ITransaction *transaction, const QByteArray &text, unsigned flags,
        Held<IStatement> &own);
    // Frees the kept statement of the text, if any (it failed: it is not trusted again).
    void forget(const QByteArray &text);
    void freeKept();
    void dropIfDead();
    void dropAttachment(); // the attachment is gone: let the client release it
    [[noreturn]] void fail(const FbException &e);

    QByteArray encodeSql(const QString &text) const { return FirebirdCharset::encode(text, noneCharset); }
};

void BackofficeConnection::Firebird::attach(const ConnectionSettings &settings)
{
    if (settings.database.trimmed().isEmpty())
        throw DatabaseError(QStringLiteral(
            "Nenhum arquivo de banco de dados está configurado (a configuração BancoLedora está vazia)"));
    noneCharset = FirebirdCharset::idForName(settings.noneCharset);
    if (noneCharset == FirebirdCharset::None)
        throw DatabaseError(
            QStringLiteral("A configuração DbCharset não pode ser NONE: ela dá o conjunto de caracteres do "
                           "texto que não declara nenhum"));
    keepAttachmentsOnStopSignals();
    g_clientInUse.store(true);

    Status s;
    try {
        IUtil *util = master->getUtilInterface();
        Held<IXpbBuilder> dpb(util->getXpbBuilder(s.throwing(), IXpbBuilder::DPB, nullptr, 0));
        dpb->insertString(s.throwing(), isc_dpb_user_name, settings.user.toUtf8().constData());
        if (!settings.password.isEmpty())
            dpb->insertString(s.throwing(), isc_dpb_password, settings.password.toUtf8().constData());
        dpb->insertString(s.throwing(), isc_dpb_lc_ctype, "NONE");
        dpb->insertInt(s.throwing(), isc_dpb_sql_dialect, sqlDialect);
        dpb->insertInt(s.throwing(), isc_dpb_connect_timeout, connectTimeoutSeconds);
        dpb->insertTag(s.throwing(), isc_dpb_utf8_filename);
        const QByteArray target = settings.connectionString().toUtf8();
        const Utf8FileNames utf8FileNames;
        attachment = provider->attachDatabase(
            s.throwing(), target.constData(), dpb->getBufferLength(s.throwing()), dpb->getBuffer(s.throwing()));
    } catch (const FbException &e) {
        throw databaseErrorFromStatus(e.getStatus(), noneCharset);
    }
}

IStatement *BackofficeConnection::Firebird::prepared(ThrowStatusWrapper *status, ITransaction *transaction,
    const QByteArray &text, unsigned flags, Held<IStatement> &own)
{
    if (keepDepth > 0) {
        if (IStatement *statement = kept.value(text))
            return statement;
    }
    own = attachment->prepare(status, transaction, 0, text.constData(), sqlDialect, flags);
    if (keepDepth == 0)
        return own.get();
    IStatement *statement = own.take();
    kept.insert(text, statement);
    return statement;
}

namespace {

void freeStatement(IStatement *statement)
{
    Status s;
    statement->free(s.quiet()); // releases it when it works; on a lost attachment it is only released
    if (s.quietFailed())
        statement->release();
}

} // namespace

void BackofficeConnection::Firebird::forget(const QByteArray &text)
{
    if (IStatement *statement = kept.take(text))
        freeStatement(statement);
}

void BackofficeConnection::Firebird::freeKept()
{
    for (IStatement *statement : std::as_const(kept))
        freeStatement(statement);
    kept.clear();
}

void BackofficeConnection::Firebird::dropIfDead()
{
    if (!attachment)
        return;
    Status s;
    attachment->ping(s.quiet());
    if (!s.quietFailed())
        return;
    dropAttachment();
}

void BackofficeConnection::Firebird::dropAttachment()
{
    if (!attachment)
        return;
    Status s;
    freeKept();
    attachment->detach(s.quiet()); // releases it when it works; a dead one is only released
    if (s.quietFailed())
        attachment.reset();
    else
        attachment.take();
}

void BackofficeConnection::Firebird::fail(const FbException &e)
{
    DatabaseError error = databaseErrorFromStatus(e.getStatus(), noneCharset);
    // The server said it ended the attachment (a DBA's delete from MON$ATTACHMENTS, a shutdown): asking it again
    // with a ping is not needed, and on a loaded server such a ping was seen to wait for an answer forever.
    if (error.hasFirebirdCode(isc_att_shutdown) || error.hasFirebirdCode(isc_shutdown))
        dropAttachment();
    else
        dropIfDead();
    throw error;
}

namespace {

using LockWait = BackofficeConnection::LockWait;

// A read-committed transaction; read-only ones never wait for locks, write ones wait a bounded time or not at all.
ITransaction *startReadCommitted(ThrowStatusWrapper *status, IAttachment *attachment, bool readOnly, LockWait wait)
{
    IUtil *util = fb_get_master_interface()->getUtilInterface();
    Held<IXpbBuilder> tpb(util->getXpbBuilder(status, IXpbBuilder::TPB, nullptr, 0));
    tpb->insertTag(status, readOnly ? isc_tpb_read : isc_tpb_write);
    tpb->insertTag(status, isc_tpb_read_committed);
    // Reads the latest committed version of a row while another transaction has a newer one
    // uncommitted, instead of being held up by it.
    tpb->insertTag(status, isc_tpb_rec_version);
    if (wait == LockWait::None) {
        tpb->insertTag(status, isc_tpb_nowait);
    } else {
        tpb->insertTag(status, isc_tpb_wait);
        tpb->insertInt(status, isc_tpb_lock_timeout, lockTimeoutSeconds);
    }
    return attachment->startTransaction(status, tpb->getBufferLength(status), tpb->getBuffer(status));
}

// The transaction of one statement: committed by the statement's success, rolled back otherwise.
class StatementTransaction {
public:
    StatementTransaction(ThrowStatusWrapper *status, IAttachment *attachment, bool readOnly)
    {
        m_transaction = startReadCommitted(status, attachment, readOnly, readOnly ? LockWait::None : LockWait::Bounded);
    }
    ~StatementTransaction()
    {
        if (!m_transaction)
            return;
        // The statement failed: undo whatever it did. The statement's error is the one reported, so a failed
        // rollback (the attachment is gone) only releases the transaction.
        Status s;
        m_transaction->rollback(s.quiet());
        // A successful rollback has released the interface already, so it is only let go;
        // resetting it as well would release it twice.
        if (s.quietFailed())
            m_transaction.reset();
        else
            m_transaction.take();
    }
    StatementTransaction(const StatementTransaction &) = delete;
    StatementTransaction &operator=(const StatementTransaction &) = delete;

    ITransaction *get() const { return m_transaction.get(); }
    void commit(ThrowStatusWrapper *status)
    {
        // When this throws, the transaction is still held, and the destructor rolls it back.
        m_transaction->commit(status);
        m_transaction.take();
    }

private:
    Held<ITransaction> m_transaction;
};

void requireKind(ThrowStatusWrapper *status, IStatement *statement, bool wantRows)
{
    const unsigned type = statement->getType(status);
    const bool hasRows = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
    if (type == isc_info_sql_stmt_start_trans || type == isc_info_sql_stmt_commit || type == isc_info_sql_stmt_rollback
        || type == isc_info_sql_stmt_savepoint)
        throw DatabaseError(QStringLiteral("Transaction statements (commit, rollback, savepoint) cannot be run: "
                                           "every statement runs in a transaction of its own"));
    if (wantRows && !hasRows)
        throw DatabaseError(QStringLiteral("Only a select gives rows; run other statements with executeStatement"));
    if (!wantRows && hasRows)
        throw DatabaseError(
            QStringLiteral("A select returns rows: run it with selectRows instead of executeStatement"));
}

} // namespace

// Does not attach; the first call that needs the database does, so building a connection cannot
// fail on an unreachable server.
BackofficeConnection::BackofficeConnection(ConnectionSettings settings)
    : m_settings(std::move(settings))
    , m_fb(std::make_unique<Firebird>())
{
}

BackofficeConnection::~BackofficeConnection()
{
    disconnect();
}

// Meant for the end of the process. exchange lets a single caller through, and none when attach
// never reached the client.
void BackofficeConnection::shutDownClient()
{
    if (!g_clientInUse.exchange(false))
        return;
    // Attachments that someone still holds are shut down too; their owners find them dead.
    fb_shutdown(clientShutdownTimeoutMs, fb_shutrsn_app_stopped);
}

// Tells only whether an attachment is held. The server is not asked, so a lost connection shows at
// the next failing call.
bool BackofficeConnection::isConnected() const
{
    return bool(m_fb->attachment);
}

void BackofficeConnection::disconnect()
{
    if (!m_fb->attachment)
        return;
    m_fb->freeKept();
    Status s;
    m_fb->attachment->detach(s.quiet());
    if (s.quietFailed())
        m_fb->attachment.reset();
    else
        m_fb->attachment.take();
}

namespace {

// Measures one statement into the connection's StatementTime, however it ends.
class StatementClock {
public:
    StatementClock(StatementTime &time, const QString &text)
        : m_time(time)
        , m_text(text)
        , m_start(std::chrono::steady_clock::now())
    {
    }
    ~StatementClock() { m_time.add(std::chrono::steady_clock::now() - m_start, m_text); }
    StatementClock(const StatementClock &) = delete;
    StatementClock &operator=(const StatementClock &) = delete;

private:
    StatementTime &m_time;
    const QString &m_text;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace

void StatementTime::add(std::chrono::nanoseconds elapsed, const QString &text)
{
    ++statements;
    total += elapsed;
    if (elapsed > slowThreshold) {
        ++slowStatements;
        slow += elapsed;
    }
    if (elapsed > slowest) {
        slowest = elapsed;
        slowestText = text;
    }
}

ResultTable BackofficeConnection::select(const NamedParameterSql &sql, const std::vector<ParameterValue> &values,
    const std::optional<QStringList> &blobColumnsRead, HeldTransaction *held)
{
    requireAttachment(held);
    const StatementClock clock(m_time, sql.positionalText);
    const QByteArray text = m_fb->encodeSql(sql.positionalText);
    Status s;
    ThrowStatusWrapper *status = s.throwing();
    try {
        IAttachment *attachment = m_fb->attachment.get();
        std::optional<StatementTransaction> own;
        if (!held)
            own.emplace(status, attachment, true);
        ITransaction *transaction = held ? static_cast<ITransaction *>(held->m_transaction) : own->get();
        Held<IStatement> ownStatement;
        IStatement *statement
            = m_fb->prepared(status, transaction, text, IStatement::PREPARE_PREFETCH_METADATA, ownStatement);
        requireKind(status, statement, true);
        InputMessage input = buildInputMessage(status, statement, values, m_fb->noneCharset);

        Held<IMessageMetadata> output(statement->getOutputMetadata(status));
        ResultTable table;
        const unsigned columns = output->getCount(status);
        for (unsigned i = 0; i < columns; ++i) {
            const char *alias = output->getAlias(status, i);
            table.columnNames << QString::fromUtf8(alias && *alias ? alias : output->getField(status, i));
        }
        std::vector<bool> readContent;
        for (const QString &name : std::as_const(table.columnNames))
            readContent.push_back(!blobColumnsRead || blobColumnsRead->contains(name.trimmed(), Qt::CaseInsensitive));
        Held<IResultSet> cursor(statement->openCursor(status, transaction, input.metadata.get(),
            input.buffer.empty() ? nullptr : input.buffer.data(), output.get(), 0));
        std::vector<unsigned char> row(output->getMessageLength(status));
        while (cursor->fetchNext(status, row.data()) == IStatus::RESULT_OK)
            table.rows.emplace_back(readRow(status, attachment, transaction, output.get(), row.data(),
                table.columnNames, readContent, m_fb->noneCharset));
        cursor->close(status);
        cursor.take();
        if (ownStatement) {
            ownStatement->free(status);
            ownStatement.take();
        }
        if (own)
            own->commit(status);
        return table;
    } catch (const FbException &e) {
        m_fb->forget(text);
        m_fb->fail(e);
    } catch (...) {
        m_fb->forget(text);
        throw;
    }
}

qint64 BackofficeConnection::execute(
    const NamedParameterSql &sql, const std::vector<ParameterValue> &values, HeldTransaction *held)
{
    requireAttachment(held);
    const StatementClock clock(m_time, sql.positionalText);
    const QByteArray text = m_fb->encodeSql(sql.positionalText);
    Status s;
    ThrowStatusWrapper *status = s.throwing();
    try {
        IAttachment *attachment = m_fb->attachment.get();
        std::optional<StatementTransaction> own;
        if (!held)
            own.emplace(status, attachment, false);
        ITransaction *transaction = held ? static_cast<ITransaction *>(held->m_transaction) : own->get();
        Held<IStatement> ownStatement;
        IStatement *statement = m_fb->prepared(status, transaction, text, 0, ownStatement);
        requireKind(status, statement, false);
        InputMessage input = buildInputMessage(status, statement, values, m_fb->noneCharset);
        statement->execute(status, transaction, input.metadata.get(),
            input.buffer.empty() ? nullptr : input.buffer.data(), nullptr, nullptr);
        const qint64 affected = qint64(statement->getAffectedRecords(status));
        if (ownStatement) {
            ownStatement->free(status);
            ownStatement.take();
        }
        if (own)
            own->commit(status);
        return affected;
    } catch (const FbException &e) {
        m_fb->forget(text);
        m_fb->fail(e);
    } catch (...) {
        m_fb->forget(text);
        throw;
    }
}

QString BackofficeConnection::prepare(const NamedParameterSql &sql)
{
    requireAttachment(nullptr);
    Status s;
    ThrowStatusWrapper *status = s.throwing();
    try {
        IAttachment *attachment = m_fb->attachment.get();
        StatementTransaction transaction(status, attachment, true);
        const QByteArray text = m_fb->encodeSql(sql.positionalText);
        Held<IStatement> statement(attachment->prepare(status, transaction.get(), 0, text.constData(), sqlDialect, 0));
        const char *plan = statement->getPlan(status, true);
        QString planText = plan ? QString::fromUtf8(plan).trimmed() : QString();
        statement->free(status);
        statement.take();
        transaction.commit(status);
        return planText;
    } catch (const FbException &e) {
        m_fb->fail(e);
    }
}

void BackofficeConnection::requireAttachment(const HeldTransaction *held)
{
    if (held && !held->isActive())
        throw DatabaseError(QStringLiteral("The held transaction has already ended"));
    if (!m_fb->attachment) {
        if (held)
            throw DatabaseError(
                QStringLiteral("A conexão com o banco de dados caiu enquanto uma transação estava aberta"));
        m_fb->attach(m_settings);
    }
}

std::unique_ptr<HeldTransaction> BackofficeConnection::beginHeldTransaction(LockWait wait)
{
    if (!m_fb->attachment)
        m_fb->attach(m_settings);
    Status s;
    try {
        ITransaction *transaction = startReadCommitted(s.throwing(), m_fb->attachment.get(), false, wait);
        return std::unique_ptr<HeldTransaction>(new HeldTransaction(*this, transaction));
    } catch (const FbException &e) {
        m_fb->fail(e);
    }
}

HeldTransaction::~HeldTransaction()
{
    if (!m_transaction)
        return;
    // Not committed: undo what it did. When the attachment is gone the rollback fails and only the reference
    // is released; the server has ended the transaction with the attachment.
    auto *transaction = static_cast<ITransaction *>(m_transaction);
    Status s;
    transaction->rollback(s.quiet());
    if (s.quietFailed())
        transaction->release();
}

void HeldTransaction::commit()
{
    if (!m_transaction)
        throw DatabaseError(QStringLiteral("The held transaction has already ended"));
    auto *transaction = static_cast<ITransaction *>(m_transaction);
    Status s;
    try {
        transaction->commit(s.throwing());
        // Cleared only after success, so that the destructor neither rolls back nor releases a
        // committed transaction.
        m_transaction = nullptr;
    } catch (const FbException &e) {
        m_connection.m_fb->fail(e); // the destructor rolls back what is left
    }
}

NamedParameterSql BackofficeConnection::parsedSql(const QString &namedText)
{
    if (m_fb->keepDepth == 0)
        return NamedParameterSql::parse(namedText);
    auto it = m_fb->keptParses.constFind(namedText);
    if (it == m_fb->keptParses.constEnd())
        it = m_fb->keptParses.insert(namedText, NamedParameterSql::parse(namedText));
    return *it;
}

KeptStatements::KeptStatements(BackofficeConnection &connection)
    : m_connection(connection)
{
    ++m_connection.m_fb->keepDepth;
}

KeptStatements::~KeptStatements()
{
    BackofficeConnection::Firebird &fb = *m_connection.m_fb;
    if (--fb.keepDepth == 0) {
        fb.freeKept();
        fb.keptParses.clear();
    }
}

} // namespace veltrano
