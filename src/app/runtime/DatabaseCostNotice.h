#pragma once

#include <QDate>
#include <QString>

namespace veltrano {

struct JobContext;
struct StatementTime;

// The service's word to the administrator when its polling costs the firm's database server too much: after an
// automatic cycle whose slow statements (StatementTime::slowThreshold) took more than `threshold` together,
// the log gets a notice with the figures and, from the plans of the cycle's statements, the CREATE INDEX
// statements that would make them cheap. At most once a day: the day of the last notice is kept in the program
// folder ("log/aviso-custo-banco.txt"), so a restarted service does not say it again the same day.
struct DatabaseCostNotice {
    static constexpr int thresholdMs = 1000;

    static QString recordPath(const QString &programFolder);
    // The day of the last notice in the folder; invalid when none was given.
    static QDate lastNotice(const QString &programFolder);

    // Gives whether the notice was logged.
    static bool afterCycle(JobContext &ctx, const StatementTime &cycleTime, const QDate &today);
};

} // namespace veltrano
