#pragma once

#include "backoffice/ConnectionSettings.h"
#include "backoffice/NamedParameterSql.h"
#include "backoffice/ParameterValue.h"
#include "backoffice/ResultTable.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace veltrano {

class BackofficeConnection;

// A write transaction that spans several statements, for the one place where the program must keep rows locked
// while it waits for someone else: an addition claimed while its document is with the platform, so that a second
// copy of the program cannot send it at the same time (see RowClaim). Read committed, no wait unless asked: a
// statement that meets a row another transaction holds fails at once (DatabaseError::isLockConflict). Rolled back
// unless committed; it must end before anything waits for a person.
class HeldTransaction {
public:
    ~HeldTransaction();
    HeldTransaction(const HeldTransaction &) = delete;
    HeldTransaction &operator=(const HeldTransaction &) = delete;

    void commit();
    bool isActive() const { return m_transaction != nullptr; }
    BackofficeConnection &connection() const { return m_connection; }

private:
    friend class BackofficeConnection;
    HeldTransaction(BackofficeConnection &connection, void *transaction)
        : m_connection(connection)
        , m_transaction(transaction)
    {
    }
    BackofficeConnection &m_connection;
    void *m_transaction; // the Firebird ITransaction
};

// How long the statements of a connection took: wall clock from preparing each (or taking it prepared) to its
// last row or its commit, which is what the database spent on it, and through a server the round trips too.
// Statements that took longer than `slowThreshold` are counted apart: a keyed statement takes a millisecond or
// two, a scan of a whole table of history takes hundreds.
struct StatementTime {
    static constexpr std::chrono::milliseconds slowThreshold { 100 };

    qint64 statements = 0;
    std::chrono::nanoseconds total { 0 };
    qint64 slowStatements = 0;
    std::chrono::nanoseconds slow { 0 }; // the part of total the slow statements took
    std::chrono::nanoseconds slowest { 0 };
    QString slowestText; // the SQL text of the slowest statement

    void add(std::chrono::nanoseconds elapsed, const QString &text);
};

// The one connection to the back-office database ("cLedora"). It opens by itself at the first statement that
// needs it, with the settings it was made with, and stays open until it is destroyed. A failed open is tried
// again by the next statement. When a statement fails because the attachment itself is gone (network failure,
// server shut down, attachment killed), the statement still fails with the client's message and the attachment
// is dropped, so that the next statement connects again: an unattended agent recovers once the server is back.
//
// Text: the connection asks for untransliterated bytes (connection character set NONE) and converts each
// column's text by the column's own character set; text without one is read and written in
// ConnectionSettings::noneCharset. Statements: no transaction of ours outlives a statement (see Statement).
//
// Belongs to one thread (the engine thread); it takes no lock.
class BackofficeConnection {
public:
    explicit BackofficeConnection(ConnectionSettings settings);
    ~BackofficeConnection();
    BackofficeConnection(const BackofficeConnection &) = delete;
    BackofficeConnection &operator=(const BackofficeConnection &) = delete;

    const ConnectionSettings &settings() const { return m_settings; }
    bool isConnected() const;

    // Ends the attachment now (the next statement opens a new one). Failures to detach cleanly are not
    // reported: the attachment is released either way.
    void disconnect();

    // What the statements took since the connection was made or since the last reset.
    const StatementTime &statementTime() const { return m_time; }
    void resetStatementTime() { m_time = StatementTime(); }

    // How a held transaction meets a row another transaction holds: it fails at once, or it waits up to the
    // connection's lock time-out (10 s) for that transaction to end.
    enum class LockWait { None, Bounded };
    // Starts a held transaction (see HeldTransaction); connects first when needed.
    std::unique_ptr<HeldTransaction> beginHeldTransaction(LockWait wait = LockWait::None);

    // Shuts the process's Firebird client down: the embedded engine closes its databases and lets go of its lock
    // files, and nothing is left for the client's own shutdown at exit. For the very end of the program, once
    // every connection is gone; a process that never connected has nothing to shut down.
    static void shutDownClient();

private:
    friend struct StatementRunner; // the statements of backoffice/Statement.h
    friend class HeldTransaction;

    // Runs a select in a read-committed read-only transaction, fetches every row and commits.
    // `values` holds one value per "?" of the statement. With `held`, the select runs in that transaction
    // (a "with lock" select takes its rows' locks there) and nothing is committed. The content of a BLOB column
    // is read only when `blobColumnsRead` names it (a reader reads it; nullopt: every column): a BLOB of hundreds
    // of megabytes in a column nothing reads costs nothing; the others come as FieldValue::unreadBlob(), or null.
    ResultTable select(const NamedParameterSql &sql, const std::vector<ParameterValue> &values,
        const std::optional<QStringList> &blobColumnsRead, HeldTransaction *held = nullptr);
    // Runs a statement without rows in a read-committed transaction and commits it; rows affected.
    // With `held`, the statement runs in that transaction and is committed with it.
    qint64 execute(
        const NamedParameterSql &sql, const std::vector<ParameterValue> &values, HeldTransaction *held = nullptr);

    // Prepares a statement and frees it without running it, in a read-only transaction: the database checks its
    // text, tables, columns and rights as far as preparing goes. Gives the plan the engine chose for it, in its
    // explained form (one line per step: "-> Table "X" as "A" Full Scan", "-> Index "I" Range Scan"...).
    QString prepare(const NamedParameterSql &sql);
    // The text with named parameters in positional form; while statements are kept, parsed once per text and kept
    // beside them.
    NamedParameterSql parsedSql(const QString &namedText);
    // Connects when needed; a held transaction must still be running on the attachment it began on.
    void requireAttachment(const HeldTransaction *held);

    friend class KeptStatements;

    struct Firebird;
    ConnectionSettings m_settings;
    std::unique_ptr<Firebird> m_fb;
    StatementTime m_time;
};

// While one lives, each statement the connection runs is prepared once and kept prepared, to be run again with
// other values without the engine parsing and optimising it anew (its named parameters are not parsed anew
// either); all of them are freed when the last one ends.
// For the span of one processing cycle: a prepared statement holds its tables' metadata, so none is kept between
// cycles, where the firm's administrator may change the schema. Transactions stay as they are: each statement
// still runs in a transaction of its own, committed when it returns. A statement that fails is freed at once.
class KeptStatements {
public:
    explicit KeptStatements(BackofficeConnection &connection);
    ~KeptStatements();
    KeptStatements(const KeptStatements &) = delete;
    KeptStatements &operator=(const KeptStatements &) = delete;

private:
    BackofficeConnection &m_connection;
};

} // namespace veltrano
