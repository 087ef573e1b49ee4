#pragma once

#include "backoffice/BackofficeConnection.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace veltrano {

class Query;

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
        Claimed,       // the rows are ours: transaction() holds them
        NoLongerDue,   // no row matched: the work is no longer due
        HeldElsewhere, // another transaction holds a row right now
        Failed,        // the database refused the select for this row (failure() says why); the attachment is fine
    };

    // Runs `lockingSelect` (a single-table select ending in "with lock", whose condition makes the work due)
    // with the parameters `bind` sets, and hands the rows found to `read`. Claimed when it returns a row. A
    // failure that lost the attachment to the database is thrown; any other failure is the outcome Failed.
    static RowClaim take(BackofficeConnection &connection, const QStringList &lockingSelect,
        const std::function<void(Query &)> &bind, const std::function<void(Query &)> &read = {});

    // Locks more rows in the same claim (a claimed one), and hands the rows found to `read`. A conflict with
    // another transaction drops the claim as HeldElsewhere; other failures as take() treats them.
    void extend(const QStringList &lockingSelect, const std::function<void(Query &)> &bind,
        const std::function<void(Query &)> &read = {});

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
    bool lock(const QStringList &lockingSelect, const std::function<void(Query &)> &bind,
        const std::function<void(Query &)> &read);

    BackofficeConnection *m_connection;
    Outcome m_outcome = Outcome::NoLongerDue;
    QString m_failure;
    std::unique_ptr<HeldTransaction> m_transaction;
};

} // namespace veltrano
