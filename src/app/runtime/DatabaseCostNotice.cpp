/*
 * Decides after a cycle whether its slow statements cost enough to warn about, and logs the
 * warning at most once per recorded day. afterCycle checks the cost first, then the day kept in a
 * small text file, and only then logs the figures and has the statement plans reviewed. The day is
 * written last, through the same path that lastNotice reads.
 */
#include "app/runtime/DatabaseCostNotice.h"

#include "text/RegularFile.h"

#include "app/log/PersistentLog.h"
#include "backoffice/BackofficeConnection.h"
#include "backoffice/DatabaseError.h"
#include "context/JobContext.h"
#include "cycle/CycleStatementPlans.h"
#include "text/AnsiTextFile.h"
#include "text/SystemFiles.h"

#include <QDir>
#include <QFile>

namespace veltrano {

namespace {

QString seconds(std::chrono::nanoseconds time)
{
    // Gives one decimal with a comma: 1,234,000,000 ns becomes 1.2 and then "1,2".
    return QString::number(double(time.count()) / 1e9, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

QDate lastNoticeDay(const QString &path)
{
    // A record that gives no bytes, or whose text is no ISO date, yields an invalid date, which
    // afterCycle takes as no notice yet.
    const FileContent content = readRegularFile(path, 64);
    if (!content.bytes)
        return {};
    return QDate::fromString(QString::fromLatin1(*content.bytes).trimmed(), Qt::ISODate);
}

// A day that cannot be recorded is said in the log: the notice may then come again after a restart.
void recordNoticeDay(JobContext &ctx, const QString &path, const QDate &today)
{
    // A failure to make the folder shows as the file's own failure below.
    makeFolder(QFileInfo(path).absolutePath(), privateFolderMode);
    try {
        replaceFile(path, today.toString(Qt::ISODate).toLatin1() + '\n', Durability::Unflushed);
    } catch (const FileWriteError &e) {
        ctx.host.addLogEntry(QStringLiteral("%1 O aviso de custo do banco pode se repetir hoje se o programa for "
                                            "reiniciado.")
                                 .arg(e.message()));
    }
}

} // namespace

QString DatabaseCostNotice::recordPath(const QString &programFolder)
{
    return QDir(programFolder).filePath(PersistentLog::folderName() + QStringLiteral("/aviso-custo-banco.txt"));
}

QDate DatabaseCostNotice::lastNotice(const QString &programFolder)
{
    return lastNoticeDay(recordPath(programFolder));
}

bool DatabaseCostNotice::afterCycle(JobContext &ctx, const StatementTime &cycleTime, const QDate &today)
{
    // The slow statements' sum is compared, not the total: exactly 1000 ms stays silent, 1001 ms
    // goes on.
    if (cycleTime.slow <= std::chrono::milliseconds(thresholdMs))
        return false;
    const QString path = recordPath(ctx.env.programFolder);
    const QDate last = lastNoticeDay(path);
    // A recorded day later than today also keeps the notice back, as after the clock was set back:
    // with the 10th on record, nothing is said on the 9th or the 10th.
    if (last.isValid() && last >= today)
        return false;

    // The last three values go in through one arg call, which replaces its places in a single
    // pass, so a "%1" inside the statement's text is not taken for a place to fill.
    ctx.host.addLogEntry(
        QStringLiteral("Aviso: os comandos deste ciclo ocuparam o banco de dados por %1 s (%2 comandos; %3 deles "
                       "levaram mais de %4 ms cada, %5 s juntos; o mais lento, %6 s: %7). A cada ciclo o servidor do "
                       "banco paga esse custo de novo.")
            .arg(seconds(cycleTime.total))
            .arg(cycleTime.statements)
            .arg(cycleTime.slowStatements)
            .arg(StatementTime::slowThreshold.count())
            .arg(seconds(cycleTime.slow), seconds(cycleTime.slowest), cycleTime.slowestText.simplified()));
    // The figures are already logged, so a DatabaseError here costs only the plans; the day is
    // still recorded below.
    try {
        const PlanReview review = reviewCycleStatementPlans(ctx.database);
        if (review.warnings.isEmpty())
            ctx.host.addLogEntry(QStringLiteral("Os planos dos comandos do ciclo não leem inteira nenhuma tabela de "
                                                "mais de %1 linhas: a demora vem do servidor do banco (carga, disco).")
                                     .arg(PlanReview::rowThreshold));
        for (const FullScanWarning &warning : review.warnings)
            ctx.host.addLogEntry(warning.text());
    } catch (const DatabaseError &e) {
        ctx.host.addLogEntry(QStringLiteral("Os planos dos comandos do ciclo não puderam ser lidos: ") + e.message());
    }
    ctx.host.addLogEntry(QStringLiteral("Este aviso volta no máximo uma vez por dia; veltrano --check mostra os mesmos "
                                        "planos."));
    recordNoticeDay(ctx, path, today);
    return true;
}

} // namespace veltrano
