#pragma once

#include "backoffice/BackofficeConnection.h"
#include "backoffice/Statement.h"

#include <QString>

#include <memory>

namespace veltrano {

// Rows taken for this program while it works on them: a "select ... with lock" of the rows, run in a held
// transaction (read committed, no wait) that stays open until the work's own update commits with it, or the
// claim is dropped. Nothing is written to take the rows, so no trigger of the back office fires; a second copy
// of the program, or a person editing the row, meets the lock (and we meet theirs) at once instead of waiting.
// A row that was finished meanwhile no longer matches the select's condition.
//
// A claim must last only as long as what it protects (a request and the update that records its outcome): it
// is dropped before anything waits for a person (a message box).
class RowClaim {
public:
    enum class Outcome {
        Claimed, // the rows are ours: transaction() holds them
        NoLongerDue, // no row matched: the work is no longer due
        HeldElsewhere, // another transaction holds a row right now
        Failed, // the database refused the select for this row (failure() says why); the attachment is fine
    };

    // Runs `lockingSelect` (a single-table select ending in "with lock", whose condition makes the work due).
    // Claimed when it returns a row (lockedRows() gives them). A failure that lost the attachment to the
    // database is thrown; any other failure is the outcome Failed.
    // With LockWait::Bounded the select waits a few seconds for a transaction that holds the row to end (one
    // that only looks at the row holds it for an instant) before it counts as HeldElsewhere.
    static RowClaim take(BackofficeConnection &connection, const Statement &lockingSelect,
        BackofficeConnection::LockWait wait = BackofficeConnection::LockWait::None);

    // A claim of nothing (NoLongerDue), to be replaced by one taken later.
    static RowClaim none(BackofficeConnection &connection) { return RowClaim(connection); }

    // Locks more rows in the same claim (a claimed one); lockedRows() then gives those. A conflict with another
    // transaction drops the claim as HeldElsewhere; other failures as take() treats them.
    void extend(const Statement &lockingSelect);

    // The rows the last take() or extend() locked.
    const SelectedRows &lockedRows() const { return m_lockedRows; }

    Outcome outcome() const { return m_outcome; }
    bool claimed() const { return m_outcome == Outcome::Claimed; }
    QString failure() const { return m_failure; }

    // The claim's transaction; only while claimed.
    HeldTransaction &transaction() const { return *m_transaction; }
    // Ends the claim without committing: its locks go at once.
    void release() { m_transaction.reset(); }

private:
    explicit RowClaim(BackofficeConnection &connection)
        : m_connection(&connection)
    {
    }
    // Runs one locking select in the claim's transaction; false (and the claim ended) when it did not succeed.
    bool lock(const Statement &lockingSelect);

    BackofficeConnection *m_connection;
    Outcome m_outcome = Outcome::NoLongerDue;
    QString m_failure;
    std::unique_ptr<HeldTransaction> m_transaction;
    SelectedRows m_lockedRows;
};

} // namespace veltrano
