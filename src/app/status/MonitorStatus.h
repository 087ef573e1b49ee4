#pragma once

#include <QDateTime>
#include <QString>
#include <QTextStream>

#include <optional>

namespace veltrano {

struct LastCycle;

// `veltrano --status --max-age MIN [--json]`, for monitoring: it reads the monitoring record of LastCycle in
// "<home>/monitor/" and nothing else (no settings, no installation file, no key, no database, no lock), so a
// monitoring user who may read only that folder (and pass through the program's folder) gets the right answer,
// and a probe each minute costs the database nothing. The facts are those of the last cycle's end.
//
// It follows the monitoring plugin guidelines: one line "VELTRANO OK|WARNING|CRITICAL|UNKNOWN - <text> | <perf>",
// exit 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN, and no ';' nor '|' in the text.
// - CRITICAL: the last cycle failed, or it ended more than MIN minutes ago (a cycle stopped by the program's end
//   counts as ended normally);
// - WARNING: the last cycle ended more than the warning age ago (`--max-age-warning`, when given), additions held
//   in doubt, additions this program marked sent without an identifier and the operator
//   has not acknowledged, records left "enviando" or "na plataforma" too long, the remembered exporting
//   installation absent (nobody exports), or a record of refused logins that cannot be read;
// - UNKNOWN: the record cannot be read (no folder or file yet, permission denied, content of another form), with
//   what to set up.
// Performance data: the last cycle's age in seconds (warning at the warning age, critical at MIN minutes), pending
// additions, additions in doubt and sent without identifier (warning above 0), additions exported by the last cycle,
// stale records and refused logins. With json: one JSON object of the same facts, the verdict in "monitor" ("status",
// "summary").
struct MonitorStatus {
    static int run(const QString &homeFolder, int maxAgeMinutes, bool json, QTextStream &out,
        std::optional<int> warningAgeMinutes = std::nullopt);

    struct Verdict {
        int status = 3;
        QString line; // the whole line, performance data included
    };
    static Verdict verdict(const LastCycle &cycle, int maxAgeMinutes, const QDateTime &now,
        std::optional<int> warningAgeMinutes = std::nullopt);

    // The UNKNOWN line for a check that cannot run as it was set up (wrong arguments, an unusable folder).
    static QString unknownLine(const QString &problem);
};

} // namespace veltrano
