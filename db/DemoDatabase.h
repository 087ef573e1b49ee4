#pragma once

#include "backoffice/ConnectionSettings.h"
#include "db/DemoRecords.h"

#include <QStringList>

namespace veltrano {

class BackofficeConnection;

// What a fresh demo database holds. Every count may be 0 (that table stays empty); the same options give the
// same rows, byte for byte.
struct DemoDatabaseOptions {
    int merchants = 0;
    int buyers = 0;
    int additions = 0;
    int titles = 0; // spread over the additions
    int operations = 0; // platform operations, most of them on sent additions
    quint32 seed = 1;
    QDate baseDate = QDate(2024, 6, 28); // additions are dated in the 60 days before it
    bool charsetNone = false; // text columns without a character set; their bytes are WIN1252
    bool replaceExisting = false; // otherwise an existing file is an error
};

// A back-office database made for the demo, the tests and the benchmarks: created fresh with the schema of
// db/schema.sql (default character set WIN1252, or NONE), then filled, through the program's own connection
// and statements. Created with forced writes off: these are throwaway databases and commits stay fast.
class DemoDatabase {
public:
    // One call for a ready database at `where`: the embedded engine when where.server is empty, otherwise
    // through that server (the file is then the server's, at a path the server can write).
    static void create(const ConnectionSettings &where, const DemoDatabaseOptions &options = {});
    static void create(const QString &path, const DemoDatabaseOptions &options = {}); // embedded, SYSDBA

    // The statements of db/schema.sql, in order, without comments.
    static QStringList schemaStatements();

    // Writers of single rows, for exact fixtures, on a connection to a database that has the schema.
    explicit DemoDatabase(BackofficeConnection &connection);
    void insert(const DemoMerchant &row);
    void insert(const DemoBuyer &row);
    void insert(const DemoAddition &row);
    void insert(const DemoTitle &row);
    void insert(const DemoOperation &row);
    void insert(const DemoOperationTitle &row);

private:
    BackofficeConnection &m_connection;
};

} // namespace veltrano
