// Which tables an explained plan reads whole, on plans as Firebird 3 writes them.

#include "backoffice/StatementPlan.h"

#include <gtest/gtest.h>

using namespace veltrano;

namespace {

// Flattens the result of fullTableReads into one string, so that a case can state it as a literal:
// a table scanned naturally gives its name, a table walked through a whole index gives
// "TABLE/INDEX", and entries are separated by a blank in the order found. No full read gives an
// empty string.
QString reads(const char *plan)
{
    QStringList found;
    for (const FullTableRead &read : fullTableReads(QString::fromUtf8(plan)))
        found << (read.index.isEmpty() ? read.table : read.table + QLatin1Char('/') + read.index);
    return found.join(QLatin1Char(' '));
}

} // namespace

// A "Full Scan" of an index counts only if no bitmap stands below it: the second plan gives the
// table and its key, while the third, whose bitmap limits the records, gives nothing. In the first
// plan the aliases T and T2 name the same table, which is reported once.
TEST(StatementPlan, FindsNaturalScansAndIndexesWalkedWholeButNotBoundedWalks)
{
    // The indentation inside the raw strings is part of the input, since it carries the nesting of
    // the plan; reformatting it would change what is tested.
    const struct {
        const char *name;
        const char *plan;
        const char *expected;
    } cases[] = {
        { "a join whose outer table is read whole, each table once", R"(
Select Expression
    -> Sort (record length: 396, key length: 16)
        -> Nested Loop Join (inner)
            -> Table "OPERACOES_TITULOS" as "T" Full Scan
            -> Filter
                -> Table "OPERACOES_ADITIVOS" as "O" Access By ID
                    -> Bitmap
                        -> Index "PK_OPERACOES_ADITIVOS" Unique Scan
            -> Filter
                -> Table "OPERACOES_TITULOS" as "T2" Full Scan)",
            "OPERACOES_TITULOS" },
        { "a table without alias walked in the order of its key", R"(
Select Expression
    -> Filter
        -> Table "OPERACOES_ADITIVOS" Access By ID
            -> Index "PK_OPERACOES_ADITIVOS" Full Scan)",
            "OPERACOES_ADITIVOS/PK_OPERACOES_ADITIVOS" },
        { "the key's order, the records from another index's bitmap", R"(
Select Expression
    -> Filter
        -> Table "OPERACOES_ADITIVOS" Access By ID
            -> Index "PK_OPERACOES_ADITIVOS" Full Scan
                -> Bitmap
                    -> Index "IX_OP_ADITIVOS_ATUALIZADO" Range Scan (full match))",
            "" },
        { "range and unique scans only", R"(
Select Expression
    -> Filter
        -> Table "ADITIVOS" Access By ID
            -> Bitmap And
                -> Bitmap
                    -> Index "IX_ADITIVOS_UUID" Range Scan (full match)
                -> Bitmap
                    -> Index "PK_ADITIVOS" Range Scan (partial match: 1/4))",
            "" },
        { "two select expressions (a sub-query)", R"(
Sub-query
    -> Filter
        -> Table "MOVIMENTO_GERAL" as "T" Full Scan
Select Expression
    -> Filter
        -> Table "CEDENTES" as "C" Full Scan)",
            "MOVIMENTO_GERAL CEDENTES" },
        { "no plan", "", "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(reads(c.plan), QString::fromUtf8(c.expected)) << c.name;
}
