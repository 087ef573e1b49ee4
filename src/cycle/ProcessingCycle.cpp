#include "cycle/ProcessingCycle.h"

#include "api/RequestSequence.h"
#include "backoffice/BackofficeConnection.h"
#include "context/CycleState.h"
#include "context/JobContext.h"
#include "export/AdditionExport.h"
#include "export/ExportTurn.h"
#include "export/PendingAdditions.h"
#include "feedback/OperationStatusAcknowledgement.h"
#include "feedback/TitleStatusUpdate.h"
#include "text/ValueForms.h"

namespace veltrano {

namespace {

void logStopped(EngineHost &host)
{
    host.addLogEntry(QStringLiteral("Processamento interrompido: o programa está sendo encerrado."));
}

CycleFigures::ExportTurn figureOf(ExportTurn::Decision decision)
{
    switch (decision) {
    case ExportTurn::Decision::Export:
        return CycleFigures::ExportTurn::ThisExports;
    case ExportTurn::Decision::OtherExports:
        return CycleFigures::ExportTurn::OtherExports;
    case ExportTurn::Decision::RememberedExporter:
        return CycleFigures::ExportTurn::RememberedExporter;
    case ExportTurn::Decision::OtherCandidate:
        return CycleFigures::ExportTurn::OtherCandidate;
    }
    return CycleFigures::ExportTurn::Unknown;
}

// Hands the run's counts to the host's figures however the run ends, a failure included.
class FiguresOnExit {
public:
    FiguresOnExit(const CycleState &cycle, CycleFigures &figures)
        : m_cycle(cycle)
        , m_figures(figures)
    {
    }
    FiguresOnExit(const FiguresOnExit &) = delete;
    FiguresOnExit &operator=(const FiguresOnExit &) = delete;
    ~FiguresOnExit()
    {
        m_figures.additionsExported = m_cycle.additionsExported;
        m_figures.additionsLeftInFlight = m_cycle.additionsLeftInFlight;
    }

private:
    const CycleState &m_cycle;
    CycleFigures &m_figures;
};

} // namespace

void exportPendingAdditions(JobContext &ctx, CycleState &cycle, const SelectedRows &pending,
    const AdditionsInFlight &inFlight, const QList<AdditionKey> &held)
{
    for (int row = 0; row < pending.size(); ++row) {
        if (!beginRow(ctx.host, cycle, row))
            break;
        const Row addition = pending.at(row);
        if (held.contains(additionKeyOfRow(addition)))
            continue; // told when the run settled what was in flight
        if (cycle.documentsHeldBack) {
            int left = 0;
            for (int rest = row; rest < pending.size(); ++rest)
                left += held.contains(additionKeyOfRow(pending.at(rest))) ? 0 : 1;
            ctx.host.addLogEntry(QStringLiteral("A plataforma não respondeu a um aditivo enviado: os aditivos que "
                                                "faltam (%1) não são enviados neste ciclo e continuam pendentes.")
                                     .arg(left));
            break;
        }
        cycle.tokenUses.countItem([&] { renewToken(ctx.platform, ctx.login(), ctx.env.regional); });
        exportPendingAddition(ctx, cycle, inFlight, addition);
    }
}

void runCycle(JobContext &ctx, CycleMode mode)
{
    EngineHost &host = ctx.host;
    // Each statement is prepared once for the cycle (the buyer lookup runs once per title), and every one is freed
    // when the cycle ends, so that nothing of ours holds the firm's tables between cycles.
    const KeptStatements kept(ctx.database);
    CycleState cycle;
    cycle.mode = mode;
    CycleFigures &figures = host.cycleFigures();
    figures = CycleFigures {};
    const FiguresOnExit publish(cycle, figures);

    host.setProgress(0, 0);
    host.clearLog();
    host.addLogEntry(QStringLiteral("Lendo tabelas de Aditivos"));

    // Before the selection: what the last runs left in flight may write an addition back or hold it.
    const AdditionsInFlight inFlight(ctx.env.programFolder);
    const QList<AdditionKey> held = settleAdditionsInFlight(ctx, inFlight);

    const SelectedRows pending = selectPendingAdditions(ctx.database, host.openTitlesDate());
    cycle.selectedCount = pending.size();
    figures.pendingSelected = pending.size();
    for (int row = 0; row < pending.size() && !held.isEmpty(); ++row)
        figures.heldInSelection += held.contains(additionKeyOfRow(pending.at(row))) ? 1 : 0;
    host.setProgress(0, cycle.selectedCount);

    host.addLogEntry(QStringLiteral("Retornando Token.."));
    // An automatic cycle waits out the pause after a refused login; one the operator started tries at once. The
    // refusals are written in the program's folder for --status.
    LoginRefusals &refusals = ctx.platform.loginRefusals;
    refusals.setRecordFile(LoginRefusals::recordPath(ctx.env.programFolder));
    const LoginRefusals::UnattendedScope unattended(refusals, mode == CycleMode::Automatic);
    renewToken(ctx.platform, ctx.login(), ctx.env.regional);
    if (!refusals.recordProblem().isEmpty())
        host.addLogEntry(refusals.recordProblem());

    host.addLogEntry(QStringLiteral("Atualizando tabelas de Aditivos"));
    // One installation exports from a database at a time; the others still run phases 2 and 3.
    const ExportTurn turn = takeExportTurn(ctx.database, ctx.env.programFolder);
    figures.exportTurn = figureOf(turn.decision);
    for (const QString &entry : turn.logEntries)
        host.addLogEntry(entry);
    if (turn.mayExport())
        exportPendingAdditions(ctx, cycle, pending, inFlight, held);
    if (host.stopRequested()) {
        logStopped(host);
        return;
    }

    host.addLogEntry(QStringLiteral("Total de Aditivos Novos: ") + integerForm(cycle.additionsExported));
    host.addLogEntry(ruleLine());
    host.addLogEntry(QString());

    if (mode == CycleMode::Automatic)
        reportOperationsWithAdditions(ctx, cycle);
    if (host.stopRequested()) {
        logStopped(host);
        return;
    }
    host.addLogEntry(QStringLiteral("Total de Operações Com Aditivos  : ") + integerForm(cycle.operationsReported));
    host.addLogEntry(ruleLine());

    cycle.operationsReported = 0;
    if (mode == CycleMode::Automatic)
        reportOperationsWithoutAdditions(ctx, cycle);
    if (host.stopRequested()) {
        logStopped(host);
        return;
    }
    host.addLogEntry(QStringLiteral("Total de Operações Sem Aditivos  : ") + integerForm(cycle.operationsReported));
    host.addLogEntry(ruleLine());
}

} // namespace veltrano
