#include "cycle/ProcessingCycle.h"

#include "api/SessionRequests.h"
#include "backoffice/BackofficeConnection.h"
#include "context/CycleState.h"
#include "context/JobContext.h"
#include "export/AdditionSend.h"
#include "export/InFlightSettlement.h"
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
        if (m_figures.additionsInDoubt)
            *m_figures.additionsInDoubt += m_cycle.doubtsMade;
    }

private:
    const CycleState &m_cycle;
    CycleFigures &m_figures;
};

// Why phase 1 sends nothing in this cycle, said in the log once for as long as it lasts; empty when it may send.
// At the cap of unanswered doubts it waits for the operator whoever started the cycle; the pause after a doubt
// holds back the automatic cycles only.
QString exportSuspension(JobContext &ctx, CycleMode mode, int unansweredDoubts)
{
    DoubtPause &pause = ctx.platform.doubtPause;
    QString reason;
    const bool atCap = unansweredDoubts >= ctx.env.maxAdditionsInDoubt;
    if (atCap)
        reason = QStringLiteral("exportação suspensa: %1 aditivos em dúvida aguardam resposta (o limite, "
                                "\"MaxAditivosEmDuvida\", é %2); responda-os (veltrano --status os lista) e a "
                                "exportação recomeça")
                     .arg(unansweredDoubts)
                     .arg(ctx.env.maxAdditionsInDoubt);
    else if (mode == CycleMode::Automatic)
        reason = pause.holdsBack().value_or(QString());
    if (pause.firstTimeTold(reason.section(QLatin1Char(','), 0, 0)) && !reason.isEmpty()) {
        const QString text = QStringLiteral("Nenhum aditivo é enviado agora: ") + reason + QLatin1Char('.');
        ctx.host.reportAlarm(text);
        if (atCap)
            ctx.host.callOperator(EngineHost::OperatorCall::ExportSuspended, text);
    }
    return reason;
}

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
        if (!cycle.sendingStopped.isEmpty()) {
            ctx.host.addLogEntry(
                QStringLiteral("Nenhum outro aditivo é enviado neste ciclo: %1.").arg(cycle.sendingStopped));
            break;
        }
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
        AdditionSend(ctx, cycle, inFlight, addition).run();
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
    const SettledInFlight settled = settleAdditionsInFlight(ctx, inFlight);
    const QList<AdditionKey> &held = settled.held;
    figures.additionsInDoubt = settled.unansweredDoubts;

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

    // The cycle's login succeeded (a refusal or an outage ends the run before here).
    DoubtPause &pause = ctx.platform.doubtPause;
    pause.tokenReceived();

    host.addLogEntry(QStringLiteral("Atualizando tabelas de Aditivos"));
    figures.exportSuspended = exportSuspension(ctx, mode, settled.unansweredDoubts);
    if (figures.exportSuspended.isEmpty())
        exportPendingAdditions(ctx, cycle, pending, inFlight, held);
    if (cycle.doubtsMade > 0)
        pause.doubtMade();
    else if (cycle.documentsAnswered > 0)
        pause.answered();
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
