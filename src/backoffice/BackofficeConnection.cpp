#include "backoffice/BackofficeConnection.h"

#include "backoffice/DatabaseError.h"
#include "backoffice/FirebirdCharset.h"
#include "backoffice/FirebirdStatus.h"
#include "backoffice/Utf8FileNames.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <QHash>

#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>
#include <type_traits>

namespace veltrano {

using namespace ::Firebird;

namespace {

constexpr unsigned sqlDialect = 3;
constexpr int connectTimeoutSeconds = 15; // an unattended agent must not hang on a dead host
constexpr int lockTimeoutSeconds = 10; // nor on a row that another transaction keeps locked
constexpr unsigned clientShutdownTimeoutMs = 5000;

// Whether this process has used the Firebird client; its shutdown is then due at the end.
std::atomic<bool> g_clientInUse { false };

// Holds a reference of a Firebird interface and releases (or disposes) it, unless a call that releases it itself on
// success (commit, free, close, detach) took it over.
template <typename T> class Held {
public:
    Held() = default;
    explicit Held(T *p)
        : m_p(p)
    {
    }
    ~Held() { reset(); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    Held(Held &&other) noexcept
        : m_p(other.take())
    {
    }
    Held &operator=(T *p)
    {
        reset();
        m_p = p;
        return *this;
    }
    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T *take()
    {
        T *p = m_p;
        m_p = nullptr;
        return p;
    }
    void reset()
    {
        if (m_p) {
            if constexpr (requires(T * p) { p->release(); })
                m_p->release();
            else
                m_p->dispose(); // builders are disposable, not reference-counted
        }
        m_p = nullptr;
    }

private:
    T *m_p = nullptr;
};

// A status object of the master interface, disposed at the end of the scope.
class Status {
public:
    Status()
        : m_status(fb_get_master_interface()->getStatus())
        , m_throwing(m_status)
        , m_checking(m_status)
    {
    }
    ~Status() { m_status->dispose(); }
    Status(const Status &) = delete;
    Status &operator=(const Status &) = delete;
    ThrowStatusWrapper *throwing() { return &m_throwing; }
    // For clean-up calls whose failure must not replace the error being reported.
    CheckStatusWrapper *quiet()
    {
        m_checking.init();
        return &m_checking;
    }
    bool quietFailed() const { return (m_status->getState() & IStatus::STATE_ERRORS) != 0; }

private:
    IStatus *m_status;
    ThrowStatusWrapper m_throwing;
    CheckStatusWrapper m_checking;
};

bool isTextType(unsigned type)
{
    return type == SQL_TEXT || type == SQL_VARYING;
}

void putDate(unsigned char *at, const QDate &date)
{
    const ISC_DATE days = ISC_DATE(date.toJulianDay() - QDate(1858, 11, 17).toJulianDay());
    std::memcpy(at, &days, sizeof days);
}

void putTimestamp(unsigned char *at, const QDateTime &dateTime)
{
    ISC_TIMESTAMP ts;
    ts.timestamp_date = ISC_DATE(dateTime.date().toJulianDay() - QDate(1858, 11, 17).toJulianDay());
    ts.timestamp_time = ISC_TIME(dateTime.time().msecsSinceStartOfDay()) * 10;
    std::memcpy(at, &ts, sizeof ts);
}

QDate dateFrom(ISC_DATE days)
{
    return QDate::fromJulianDay(QDate(1858, 11, 17).toJulianDay() + days);
}

QTime timeFrom(ISC_TIME units)
{
    return QTime::fromMSecsSinceStartOfDay(int(units / 10));
}

template <typename T> T readAs(const unsigned char *at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

double floatAsDouble(float value)
{
    // Through the float's shortest text, so that a REAL 0.1 reads as 0.1 and not as 0.10000000149011612.
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double result = 0;
    std::from_chars(buffer, written.ptr, result);
    return result;
}

// The input message of one statement execution: the statement's own parameter descriptions, with each type
// changed to the type of the value we hold, so that the server converts it to the parameter's type by its own
// rules (a text "123" for an integer parameter, a date for a timestamp).
struct InputMessage {
    Held<IMessageMetadata> metadata;
    std::vector<unsigned char> buffer;
};

// The Firebird client takes SIGINT and SIGTERM for itself: on either it shuts down every attachment of the
// process at once. The program ends its work on those signals in its own time (an addition in hand is still
// written back), so the client is told to leave the attachments alone when a signal is the reason.
int keepAttachmentsOnSignal(const int reason, const int, void *)
{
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

    void attach(const ConnectionSettings &settings);
    // The prepared statement for the text: a kept one, or prepared now (and kept while statements are kept;
    // otherwise held by `own`, to be freed by the caller).
    IStatement *prepared(ThrowStatusWrapper *status, ITransaction *transaction, const QByteArray &text, unsigned flags,
        Held<IStatement> &own);
    // Frees the kept statement of the text, if any (it failed: it is not trusted again).
    void forget(const QByteArray &text);
    void freeKept();
    void dropIfDead();
    [[noreturn]] void fail(const FbException &e);

    InputMessage buildInput(
        ThrowStatusWrapper *status, IStatement *statement, const std::vector<ParameterValue> &values);
    QByteArray encodeSql(const QString &text) const { return FirebirdCharset::encode(text, noneCharset); }
    int concreteCharset(unsigned charset) const
    {
        const int id = int(charset & 0xFF); // the high byte names a collation
        return id == FirebirdCharset::None ? noneCharset : id;
    }
    std::vector<FieldValue> readRow(ThrowStatusWrapper *status, ITransaction *transaction, IMessageMetadata *meta,
        const unsigned char *row, const QStringList &names);
    QString readBlob(ThrowStatusWrapper *status, ITransaction *transaction, ISC_QUAD id, int charset);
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
    dropIfDead();
    throw error;
}

InputMessage BackofficeConnection::Firebird::buildInput(
    ThrowStatusWrapper *status, IStatement *statement, const std::vector<ParameterValue> &values)
{
    Held<IMessageMetadata> described(statement->getInputMetadata(status));
    const unsigned count = described->getCount(status);
    if (count != values.size())
        throw DatabaseError(QStringLiteral("The statement takes %1 parameters but %2 were given; write parameters "
                                           "as :name")
                                .arg(count)
                                .arg(values.size()));

    InputMessage message;
    if (count == 0)
        return message;

    std::vector<QByteArray> texts(count);
    Held<IMetadataBuilder> builder(described->getBuilder(status));
    for (unsigned i = 0; i < count; ++i) {
        const ParameterValue &value = values[i];
        if (std::holds_alternative<std::monostate>(value)) {
            // Keep the described type; only the null flag is sent.
            builder->setType(status, i, described->getType(status, i));
            builder->setLength(status, i, described->getLength(status, i));
        } else if (std::holds_alternative<qint64>(value)) {
            builder->setType(status, i, SQL_INT64);
            builder->setLength(status, i, sizeof(ISC_INT64));
            builder->setScale(status, i, 0);
        } else if (std::holds_alternative<double>(value)) {
            builder->setType(status, i, SQL_DOUBLE);
            builder->setLength(status, i, sizeof(double));
            builder->setScale(status, i, 0);
        } else if (const auto *text = std::get_if<QString>(&value)) {
            const unsigned type = described->getType(status, i);
            const bool toText = isTextType(type) || (type == SQL_BLOB && described->getSubType(status, i) == 1);
            const int charset = toText ? concreteCharset(described->getCharSet(status, i)) : noneCharset;
            texts[i] = FirebirdCharset::encode(*text, charset);
            if (texts[i].size() > 32765)
                throw DatabaseError(QStringLiteral("Um parâmetro de texto tem mais de 32765 bytes"));
            builder->setType(status, i, SQL_VARYING);
            builder->setLength(status, i, unsigned(std::max<qsizetype>(texts[i].size(), 1)));
            builder->setCharSet(status, i, toText ? unsigned(charset) : unsigned(FirebirdCharset::None));
            builder->setScale(status, i, 0);
        } else if (std::holds_alternative<QDate>(value)) {
            builder->setType(status, i, SQL_TYPE_DATE);
            builder->setLength(status, i, sizeof(ISC_DATE));
            builder->setScale(status, i, 0);
        } else {
            builder->setType(status, i, SQL_TIMESTAMP);
            builder->setLength(status, i, sizeof(ISC_TIMESTAMP));
            builder->setScale(status, i, 0);
        }
    }
    message.metadata = builder->getMetadata(status);
    IMessageMetadata *meta = message.metadata.get();
    message.buffer.assign(meta->getMessageLength(status), 0);
    unsigned char *buffer = message.buffer.data();

    for (unsigned i = 0; i < count; ++i) {
        unsigned char *at = buffer + meta->getOffset(status, i);
        auto *nullFlag = reinterpret_cast<short *>(buffer + meta->getNullOffset(status, i));
        const ParameterValue &value = values[i];
        *nullFlag = std::holds_alternative<std::monostate>(value) ? -1 : 0;
        if (const auto *n = std::get_if<qint64>(&value)) {
            const ISC_INT64 v = *n;
            std::memcpy(at, &v, sizeof v);
        } else if (const auto *d = std::get_if<double>(&value)) {
            std::memcpy(at, d, sizeof *d);
        } else if (std::holds_alternative<QString>(value)) {
            const auto length = static_cast<unsigned short>(texts[i].size());
            std::memcpy(at, &length, sizeof length);
            std::memcpy(at + sizeof length, texts[i].constData(), length);
        } else if (const auto *date = std::get_if<QDate>(&value)) {
            putDate(at, *date);
        } else if (const auto *dt = std::get_if<QDateTime>(&value)) {
            putTimestamp(at, *dt);
        }
    }
    return message;
}

QString BackofficeConnection::Firebird::readBlob(
    ThrowStatusWrapper *status, ITransaction *transaction, ISC_QUAD id, int charset)
{
    Held<IBlob> blob(attachment->openBlob(status, transaction, &id, 0, nullptr));
    QByteArray bytes;
    char segment[16384];
    for (;;) {
        unsigned got = 0;
        const int result = blob->getSegment(status, sizeof segment, segment, &got);
        if (result != IStatus::RESULT_OK && result != IStatus::RESULT_SEGMENT)
            break;
        bytes.append(segment, got);
    }
    blob->close(status);
    blob.take();
    return FirebirdCharset::decode(bytes, charset);
}

std::vector<FieldValue> BackofficeConnection::Firebird::readRow(ThrowStatusWrapper *status, ITransaction *transaction,
    IMessageMetadata *meta, const unsigned char *row, const QStringList &names)
{
    const unsigned count = meta->getCount(status);
    std::vector<FieldValue> values;
    values.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        if (readAs<short>(row + meta->getNullOffset(status, i)) != 0) {
            values.emplace_back();
            continue;
        }
        const unsigned char *at = row + meta->getOffset(status, i);
        const unsigned type = meta->getType(status, i);
        const int scale = -meta->getScale(status, i);
        switch (type) {
        case SQL_TEXT: {
            const int charset = concreteCharset(meta->getCharSet(status, i));
            const unsigned length = meta->getLength(status, i);
            values.push_back(FieldValue::fromText(
                FirebirdCharset::decodeFixedLength(reinterpret_cast<const char *>(at), length, charset)));
            break;
        }
        case SQL_VARYING: {
            const int charset = concreteCharset(meta->getCharSet(status, i));
            const auto length = readAs<unsigned short>(at);
            values.push_back(FieldValue::fromText(
                FirebirdCharset::decode(reinterpret_cast<const char *>(at) + sizeof length, length, charset)));
            break;
        }
        case SQL_SHORT:
            values.push_back(FieldValue::fromInteger(readAs<ISC_SHORT>(at), scale));
            break;
        case SQL_LONG:
            values.push_back(FieldValue::fromInteger(readAs<ISC_LONG>(at), scale));
            break;
        case SQL_INT64:
            values.push_back(FieldValue::fromInteger(readAs<ISC_INT64>(at), scale));
            break;
        case SQL_FLOAT:
            values.push_back(FieldValue::fromDouble(floatAsDouble(readAs<float>(at))));
            break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            values.push_back(FieldValue::fromDouble(readAs<double>(at)));
            break;
        case SQL_TYPE_DATE:
            values.push_back(FieldValue::fromDate(dateFrom(readAs<ISC_DATE>(at))));
            break;
        case SQL_TYPE_TIME:
            values.push_back(FieldValue::fromTime(timeFrom(readAs<ISC_TIME>(at))));
            break;
        case SQL_TIMESTAMP: {
            const auto ts = readAs<ISC_TIMESTAMP>(at);
            values.push_back(FieldValue::fromDateTime(dateFrom(ts.timestamp_date), timeFrom(ts.timestamp_time)));
            break;
        }
        case SQL_BOOLEAN:
            values.push_back(FieldValue::fromBoolean(*at != 0));
            break;
        case SQL_BLOB: {
            const bool isText = meta->getSubType(status, i) == 1;
            const int charset = isText ? concreteCharset(meta->getCharSet(status, i)) : FirebirdCharset::Octets;
            values.push_back(FieldValue::fromText(readBlob(status, transaction, readAs<ISC_QUAD>(at), charset)));
            break;
        }
        case SQL_NULL:
            values.emplace_back();
            break;
        default:
            throw DatabaseError(
                QStringLiteral("A coluna %1 tem um tipo do Firebird (%2) que este programa não sabe ler")
                    .arg(names.value(int(i)))
                    .arg(type));
        }
    }
    return values;
}

namespace {

// The transaction of one statement: committed by the statement's success, rolled back otherwise.
enum class LockWait { None, Bounded };

// A read-committed transaction; read-only ones never wait for locks, write ones wait a bounded time or not at all.
ITransaction *startReadCommitted(ThrowStatusWrapper *status, IAttachment *attachment, bool readOnly, LockWait wait)
{
    IUtil *util = fb_get_master_interface()->getUtilInterface();
    Held<IXpbBuilder> tpb(util->getXpbBuilder(status, IXpbBuilder::TPB, nullptr, 0));
    tpb->insertTag(status, readOnly ? isc_tpb_read : isc_tpb_write);
    tpb->insertTag(status, isc_tpb_read_committed);
    tpb->insertTag(status, isc_tpb_rec_version);
    if (wait == LockWait::None) {
        tpb->insertTag(status, isc_tpb_nowait);
    } else {
        tpb->insertTag(status, isc_tpb_wait);
        tpb->insertInt(status, isc_tpb_lock_timeout, lockTimeoutSeconds);
    }
    return attachment->startTransaction(status, tpb->getBufferLength(status), tpb->getBuffer(status));
}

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
        throw DatabaseError(QStringLiteral("Transaction statements are not run through queries: every statement "
                                           "runs in a transaction of its own"));
    if (wantRows && !hasRows)
        throw DatabaseError(QStringLiteral("Only a select can be opened; run other statements with execute"));
    if (!wantRows && hasRows)
        throw DatabaseError(QStringLiteral("A select returns rows: open it instead of executing it"));
}

} // namespace

BackofficeConnection::BackofficeConnection(ConnectionSettings settings)
    : m_settings(std::move(settings))
    , m_fb(std::make_unique<Firebird>())
{
}

BackofficeConnection::~BackofficeConnection()
{
    disconnect();
}

void BackofficeConnection::shutDownClient()
{
    if (!g_clientInUse.exchange(false))
        return;
    // Attachments that someone still holds are shut down too; their owners find them dead.
    fb_shutdown(clientShutdownTimeoutMs, fb_shutrsn_app_stopped);
}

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

ResultTable BackofficeConnection::select(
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
            own.emplace(status, attachment, true);
        ITransaction *transaction = held ? static_cast<ITransaction *>(held->m_transaction) : own->get();
        Held<IStatement> ownStatement;
        IStatement *statement
            = m_fb->prepared(status, transaction, text, IStatement::PREPARE_PREFETCH_METADATA, ownStatement);
        requireKind(status, statement, true);
        InputMessage input = m_fb->buildInput(status, statement, values);

        Held<IMessageMetadata> output(statement->getOutputMetadata(status));
        ResultTable table;
        const unsigned columns = output->getCount(status);
        for (unsigned i = 0; i < columns; ++i) {
            const char *alias = output->getAlias(status, i);
            table.columnNames << QString::fromUtf8(alias && *alias ? alias : output->getField(status, i));
        }
        Held<IResultSet> cursor(statement->openCursor(status, transaction, input.metadata.get(),
            input.buffer.empty() ? nullptr : input.buffer.data(), output.get(), 0));
        std::vector<unsigned char> row(output->getMessageLength(status));
        while (cursor->fetchNext(status, row.data()) == IStatus::RESULT_OK)
            table.rows.emplace_back(m_fb->readRow(status, transaction, output.get(), row.data(), table.columnNames));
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
        InputMessage input = m_fb->buildInput(status, statement, values);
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
        const QString planText = plan ? QString::fromUtf8(plan).trimmed() : QString();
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

std::unique_ptr<HeldTransaction> BackofficeConnection::beginHeldTransaction()
{
    if (!m_fb->attachment)
        m_fb->attach(m_settings);
    Status s;
    try {
        ITransaction *transaction = startReadCommitted(s.throwing(), m_fb->attachment.get(), false, LockWait::None);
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
        m_transaction = nullptr;
    } catch (const FbException &e) {
        m_connection.m_fb->fail(e); // the destructor rolls back what is left
    }
}

KeptStatements::KeptStatements(BackofficeConnection &connection)
    : m_connection(connection)
{
    ++m_connection.m_fb->keepDepth;
}

KeptStatements::~KeptStatements()
{
    BackofficeConnection::Firebird &fb = *m_connection.m_fb;
    if (--fb.keepDepth == 0)
        fb.freeKept();
}

} // namespace veltrano
