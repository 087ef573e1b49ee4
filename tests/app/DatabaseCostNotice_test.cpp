#include "app/runtime/DatabaseCostNotice.h"
#include "backoffice/BackofficeConnection.h"
#include "backoffice/Statement.h"
#include "db/DemoHistory.h"

#include "util/JobFixture.h"
#include "util/QtPrinters.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace veltrano;
using namespace std::chrono_literals;

namespace {

StatementTime cycleTime(std::chrono::nanoseconds slow)
{
    StatementTime time;
    time.add(slow, QStringLiteral("select id, status , uuid from operacoes_aditivos"));
    time.add(2ms, QStringLiteral("select * from cedentes"));
    return time;
}

} // namespace

// A cycle whose slow statements took over a second logs the figures and the indexes the plans ask for, once a
// day whatever restarts come between (the day is kept in the program folder), and says when the plans are
// not the cause.
TEST(DatabaseCostNotice, SaysOnceADayWhatTheCycleCostAndWhichIndexesServeIt)
{
    testutil::JobFixture f;
    DemoHistoryOptions history;
    history.additions = 20000;
    addDemoHistory(*f.connection, history);
    const QDate day(2026, 12, 16);

    EXPECT_FALSE(DatabaseCostNotice::afterCycle(*f.ctx, cycleTime(900ms), day));
    EXPECT_TRUE(f.host.log.isEmpty()) << f.host.log.join(u'\n').toStdString();

    ASSERT_TRUE(DatabaseCostNotice::afterCycle(*f.ctx, cycleTime(1500ms), day));
    const QString log = f.host.log.join(u'\n');
    EXPECT_TRUE(log.contains(QStringLiteral("ocuparam o banco de dados por 1,5 s (2 comandos; 1 deles levaram mais "
                                            "de 100 ms cada, 1,5 s juntos; o mais lento, 1,5 s: select id, status , "
                                            "uuid from operacoes_aditivos)")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("CREATE INDEX IX_OP_TITULOS_OPERATIONS_ID ON OPERACOES_TITULOS")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("CREATE INDEX IX_OP_ADITIVOS_ATUALIZADO ON OPERACOES_ADITIVOS")))
        << log.toStdString();
    QFile record(DatabaseCostNotice::recordPath(f.programFolder()));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(record.readAll(), QByteArray("2026-12-16\n"));

    f.host.log.clear();
    EXPECT_FALSE(DatabaseCostNotice::afterCycle(*f.ctx, cycleTime(5s), day)) << "the same day";
    EXPECT_TRUE(f.host.log.isEmpty());

    // The next day, with the indexes made: the notice comes again and says the plans are not the cause.
    for (const QString &sql :
        { QStringLiteral("CREATE INDEX IX_OP_TITULOS_OPERATIONS_ID ON OPERACOES_TITULOS (OPERATIONS_ID)"),
            QStringLiteral("CREATE INDEX IX_OP_ADITIVOS_ATUALIZADO ON OPERACOES_ADITIVOS (ATUALIZADO)") })
        executeStatement(*f.connection, Statement({ sql }));
    ASSERT_TRUE(DatabaseCostNotice::afterCycle(*f.ctx, cycleTime(1200ms), day.addDays(1)));
    EXPECT_FALSE(f.host.log.join(u'\n').contains(QStringLiteral("CREATE INDEX")));
    EXPECT_FALSE(f.host.log.filter(QStringLiteral("não leem inteira nenhuma tabela de mais de 5000 linhas")).isEmpty())
        << f.host.log.join(u'\n').toStdString();
}
