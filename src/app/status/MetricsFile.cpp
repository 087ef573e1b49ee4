/*
 * Turns the record of the last cycle, with a few figures of the running program, into Prometheus
 * text and puts that text in place of the old metrics file. MetricsFile::text fills an Exposition
 * through chained calls: family opens a metric with its header lines, and the sample or seconds
 * calls after it add that metric's values. The order of the calls is the order of the output.
 * MetricsFile::write has the whole text in memory before it asks for the file to be replaced.
 */
#include "app/status/MetricsFile.h"

#include "app/status/LastCycle.h"
#include "text/AnsiTextFile.h"

#include "VeltranoVersion.h"

#include <optional>

namespace veltrano {

namespace {

// Collects the text by appending. The name given to family stays in force for the samples that
// follow, so family must be called first. Names, help texts and labels are copied as given,
// without escaping.
class Exposition {
public:
    // A family's HELP and TYPE lines; its samples follow.
    Exposition &family(const char *name, const char *type, const char *help)
    {
        m_name = name;
        m_text += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
        return *this;
    }
    Exposition &sample(qint64 value, const QByteArray &labels = {})
    {
        // The caller passes the labels with their braces, which gives for example
        // veltrano_stale_records{state="sending"} 2; without labels the space follows the name
        // directly.
        m_text += m_name + labels + ' ' + QByteArray::number(value) + '\n';
        return *this;
    }
    // A time in seconds, to the millisecond.
    Exposition &seconds(double value)
    {
        // Fixed notation with a decimal point whatever the locale: 1.5 is written as 1.500.
        m_text += m_name + ' ' + QByteArray::number(value, 'f', 3) + '\n';
        return *this;
    }
    Exposition &sample(const std::optional<int> &value)
    {
        // An unknown count writes no line, which keeps it apart from a real 0. The plain int
        // inside goes to the qint64 overload, so this does not call itself.
        if (value)
            sample(*value);
        return *this;
    }
    QByteArray text() const { return m_text; }

private:
    QByteArray m_name;
    QByteArray m_text;
};

} // namespace

QByteArray MetricsFile::text(const LastCycle &cycle, const RunFigures &run)
{
    Exposition e;
    e.family("veltrano_build_info", "gauge", "Always 1; the label version is the program's version.")
        .sample(1, QByteArray("{version=\"") + VELTRANO_VERSION + "\"}");
    e.family("veltrano_last_cycle_end_timestamp_seconds", "gauge",
         "When the last processing cycle ended, in seconds since 1970-01-01 UTC.")
        .sample(cycle.endedAt.toSecsSinceEpoch());
    e.family("veltrano_last_cycle_duration_seconds", "gauge",
         "How long the last processing cycle ran, from its start to its end.")
        .seconds(run.lastCycleSeconds);
    e.family("veltrano_last_cycle_result", "gauge",
        "How the last processing cycle ended: 1 for its result, 0 for the others.");
    // Each outcome gets its own sample, so a failed cycle gives 0 for completed, 1 for failed and
    // 0 for stopped. An outcome added to the enum must be added to this list too, or a cycle that
    // ended that way would show only zeros.
    for (const LastCycle::Outcome outcome :
        { LastCycle::Outcome::Completed, LastCycle::Outcome::Failed, LastCycle::Outcome::Stopped })
        e.sample(cycle.outcome == outcome ? 1 : 0, QByteArray("{result=\"") + LastCycle::outcomeName(outcome) + "\"}");
    e.family("veltrano_last_cycle_automatic", "gauge",
         "1 when the last cycle ran in automatic mode (all phases), 0 in manual mode (additions only).")
        .sample(cycle.automatic ? 1 : 0);
    e.family(
         "veltrano_last_cycle_additions_exported", "gauge", "Additions exported and written back by the last cycle.")
        .sample(cycle.additionsExported);
    e.family("veltrano_additions_exported_total", "counter",
         "Additions exported and written back since the program started.")
        .sample(run.exportedSinceStart);
    e.family("veltrano_additions_pending", "gauge",
         "Additions the last cycle's pending selection found and left to send (no sample when it did not run).")
        .sample(cycle.pendingAdditions);
    e.family("veltrano_additions_in_doubt", "gauge",
         "Additions held in doubt (marked in flight in the database, the platform may hold them) until an operator "
         "answers.")
        .sample(cycle.additionsInDoubt);
    e.family("veltrano_additions_sent_without_identifier", "gauge",
         "Additions this program marked sent without a platform identifier, not yet acknowledged.")
        .sample(cycle.sentWithoutIdentifier);
    e.family("veltrano_stale_records", "gauge",
         "Records of additions in flight left too long in their state: sending (its program ended) or "
         "on_platform (not written back).")
        .sample(cycle.staleSending, "{state=\"sending\"}")
        .sample(cycle.staleOnPlatform, "{state=\"on_platform\"}");
    e.family("veltrano_login_refusals", "gauge", "Refusals in a row of the platform's login.")
        .sample(cycle.loginRefusals);
    e.family("veltrano_next_login_timestamp_seconds", "gauge",
        "After refused logins, no automatic login before this time, in seconds since 1970-01-01 UTC.");
    // An invalid time has no usable number of seconds, so the family then consists of its header
    // lines alone.
    if (cycle.nextLogin.isValid())
        e.sample(cycle.nextLogin.toSecsSinceEpoch());
    e.family("veltrano_export_suspended", "gauge",
         "1 when the last cycle sent no addition because of the doubts (the pause after one, or the cap of "
         "MaxAditivosEmDuvida), 0 otherwise.")
        .sample(cycle.exportSuspended.isEmpty() ? 0 : 1);
    e.family("veltrano_duplicate_alarms", "gauge",
         "Additions the platform took twice (the database and this program's record hold different identifiers), "
         "not yet acknowledged.")
        .sample(cycle.duplicates);
    return e.text();
}

void MetricsFile::write(const QString &path, const LastCycle &cycle, const RunFigures &run)
{
    replaceFile(path, text(cycle, run), Durability::Unflushed, 0644);
}

} // namespace veltrano
