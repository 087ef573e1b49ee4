#pragma once

#include <QList>
#include <QString>

namespace veltrano {

// A table that a statement's plan reads from end to end: every record in storage order (a natural scan), or
// every record in the order of an index walked whole.
struct FullTableRead {
    QString table; // as the engine names it (upper case)
    QString index; // the index walked whole; empty for a natural scan
};

// The tables the plan reads whole, each once, in the plan's order. `explainedPlan` is the engine's explained form
// (BackofficeConnection::prepare), where such a read is a line "-> Table "X" [as "A"] Full Scan", or a line
// "-> Index "I" Full Scan" below "-> Table "X" ... Access By ID". An index walked whole under a bitmap of another
// index (the order of one index, the records of the other) fetches only the records that bitmap gives, so it is
// no full read.
QList<FullTableRead> fullTableReads(const QString &explainedPlan);

} // namespace veltrano
