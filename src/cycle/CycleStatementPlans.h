#pragma once

#include "backoffice/Statement.h"

#include <QList>
#include <QString>

#include <optional>

namespace veltrano {

class BackofficeConnection;

// An index that lets a statement find its rows of a table without reading the whole table.
struct IndexAdvice {
    QString table;
    QString name;
    QString columns;

    // The ready statement for the firm's administrator, e.g. "CREATE INDEX ... ON ... (...);".
    QString createStatement() const;
};

// One of the statements a processing cycle runs, under the name the warnings give it, with the indexes that
// serve its reads of each table it reads by a condition.
struct CycleStatement {
    QString name;
    Statement statement;
    QList<IndexAdvice> indexes;
};

// Every statement a cycle runs against the firm's tables: the selections of the three phases, the lookups of an
// addition's merchant, titles and buyers, the claims, the write-back and the done-markings. Values are bound
// with placeholders: the statements are for preparing, never for running.
QList<CycleStatement> cycleStatements();

// A statement of the cycle that reads a large table whole, every time it runs.
struct FullScanWarning {
    QString statementName;
    QString sql; // the statement on one line
    QString table;
    QString index; // the index walked whole, empty for a natural scan
    qint64 rows = 0;
    std::optional<IndexAdvice> advice;

    QString text() const; // the warning line, in the operator's language
};

// What reading the plans found.
struct PlanReview {
    // Tables of fewer rows are not worth an index: a full read of them costs a few dozen pages.
    static constexpr qint64 rowThreshold = 5000;

    int statements = 0; // prepared, none run
    QList<FullScanWarning> warnings; // one per statement and large table it reads whole
};

// Prepares each statement of cycleStatements() (never runs one), reads the plan the engine chose for it, and
// counts the rows of each table a plan reads whole ("select count(*)", once per table: an exact figure, where
// the engine's index statistics are only as fresh as their last recomputation). Throws DatabaseError.
PlanReview reviewCycleStatementPlans(BackofficeConnection &database);

} // namespace veltrano
