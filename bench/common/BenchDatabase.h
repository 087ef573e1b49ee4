#pragma once

#include <QString>

namespace veltrano::bench {

// What the benchmark's database holds: every addition pending and exportable (its merchant active, with a web
// e-mail holding "@"), each with the same number of titles, the titles' buyers spread over all buyers.
struct BenchDatabaseShape {
    int additions = 0;
    int titlesPerAddition = 5;
    int merchants = 0;
    int buyers = 0;

    // One merchant for every ten additions and one buyer for every addition, with floors for small runs: a
    // factoring office where each merchant sends several additions and a buyer owes a handful of titles.
    static BenchDatabaseShape forAdditions(int additions);
};

// Creates a fresh back-office database file at `path` (embedded engine) with the schema and the rows of
// `shape`. The rows are deterministic: the same shape gives the same rows.
void createBenchDatabase(const QString &path, const BenchDatabaseShape &shape);

} // namespace veltrano::bench
