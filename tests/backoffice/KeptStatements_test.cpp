// Statements kept prepared for a span (a processing cycle) on a real embedded database: prepared once, run with
// new values, no transaction left open, all freed when the span ends, and a failed one never reused.

#include "backoffice/BackofficeConnection.h"
#include "backoffice/BackofficeTestSupport.h"
#include "backoffice/DatabaseError.h"
#include "backoffice/Statement.h"
#include "db/DemoDatabase.h"
#include "util/TempDir.h"

using namespace veltrano;
using backofficetest::attachmentId;
using backofficetest::embedded;
using backofficetest::openTransactions;

namespace {

// The prepared statements of the attachment whose text holds `marker`, seen from another attachment.
int preparedWith(BackofficeConnection &observer, qint64 attachment, const QString &marker)
{
    const SelectedRows rows = selectRows(observer,
        Statement({ QStringLiteral("select count(*) as n from mon$statements"),
                      QStringLiteral(" where mon$attachment_id = :id and mon$sql_text containing :marker") })
            .bind(QStringLiteral("id"), attachment)
            .bind(QStringLiteral("marker"), marker));
    return int(rows.first().fieldAsInteger(QStringLiteral("n")));
}

Statement merchantCount(qint64 code)
{
    return Statement({ QStringLiteral("select 'marca-mantida' as m, count(*) as n from cedentes where codigo <= :c") })
        .bind(QStringLiteral("c"), code);
}

Statement merchantInsert(qint64 code)
{
    return Statement({ QStringLiteral("insert into cedentes (codigo, status_cedente, nome)"),
                         QStringLiteral(" values (:c, 'A', 'marca-inserida')") })
        .bind(QStringLiteral("c"), code);
}

// A demo database of five merchants in dir.
QString fiveMerchants(const testutil::TempDir &dir)
{
    QString path = dir.file(QStringLiteral("ledora.fdb"));
    DemoDatabaseOptions options;
    options.merchants = 5;
    DemoDatabase::create(path, options);
    return path;
}

} // namespace

TEST(KeptStatements, PreparedOnceForTheSpanRunWithNewValuesAndFreedAtItsEnd)
{
    testutil::TempDir dir;
    const QString path = fiveMerchants(dir);
    BackofficeConnection connection(embedded(path));
    BackofficeConnection observer(embedded(path));
    const qint64 id = attachmentId(connection);
    const QString counting = QStringLiteral("marca-mantida");

    selectRows(connection, merchantCount(1));
    EXPECT_EQ(preparedWith(observer, id, counting), 0) << "without a span nothing stays prepared";
    {
        const KeptStatements kept(connection);
        for (qint64 code = 1; code <= 5; ++code)
            EXPECT_EQ(selectRows(connection, merchantCount(code)).first().fieldAsInteger(QStringLiteral("n")), code);
        EXPECT_EQ(preparedWith(observer, id, counting), 1);
        EXPECT_EQ(openTransactions(observer, id), 0);

        // A statement that fails is freed; the same text with another value is prepared anew and works.
        const QString inserting = QStringLiteral("marca-inserida");
        EXPECT_EQ(executeStatement(connection, merchantInsert(100)), 1);
        EXPECT_THROW(executeStatement(connection, merchantInsert(100)), DatabaseError); // the key is taken
        EXPECT_EQ(preparedWith(observer, id, inserting), 0);
        EXPECT_EQ(executeStatement(connection, merchantInsert(101)), 1);
        EXPECT_EQ(preparedWith(observer, id, inserting), 1);
        EXPECT_EQ(openTransactions(observer, id), 0);
        {
            const KeptStatements inner(connection); // a span inside the span frees nothing of the outer one
        }
        EXPECT_EQ(preparedWith(observer, id, counting), 1);
    }
    EXPECT_EQ(preparedWith(observer, id, counting), 0);
    EXPECT_EQ(preparedWith(observer, id, QStringLiteral("marca-inserida")), 0);
    EXPECT_EQ(selectRows(connection, merchantCount(200)).first().fieldAsInteger(QStringLiteral("n")), 7);
}

// Texts that differ only in their parameters' names share one prepared statement (the same positional text), but
// each keeps its own names: a value bound by the name its text gives is the one the statement runs with, and a
// name only the other text has is refused.
TEST(KeptStatements, TextsThatDifferOnlyInParameterNamesKeepTheirOwnNames)
{
    testutil::TempDir dir;
    BackofficeConnection connection(embedded(fiveMerchants(dir)));
    const auto countBelow = [&](const QString &name, qint64 code) {
        const Statement statement
            = Statement({ QStringLiteral("select count(*) as n from cedentes where codigo <= :") + name })
                  .bind(name, code);
        return selectRows(connection, statement).first().fieldAsInteger(QStringLiteral("n"));
    };
    const KeptStatements kept(connection);
    for (qint64 code = 1; code <= 3; ++code) {
        EXPECT_EQ(countBelow(QStringLiteral("limite"), code), code);
        EXPECT_EQ(countBelow(QStringLiteral("teto"), code + 1), code + 1);
    }
    const Statement mismatched
        = Statement({ QStringLiteral("select count(*) as n from cedentes where codigo <= :teto") })
              .bind(QStringLiteral("limite"), 2);
    EXPECT_THROW(selectRows(connection, mismatched), DatabaseError);
    EXPECT_EQ(countBelow(QStringLiteral("teto"), 4), 4);
}
