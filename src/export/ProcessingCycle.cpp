/*
 * Runs one processing cycle: it settles what earlier runs left in flight, selects the pending
 * additions, renews the token and exports them row by row. With ativatime set, operations with
 * additions and then those without are reported as well. One CycleState goes through every step
 * and carries the totals. A stop request ends the cycle early, and the totals not yet reached are
 * then not logged.
 */
#include "export/ProcessingCycle.h"

#include "api/CycleState.h"
#include "api/JobContext.h"
#include "api/RequestSequence.h"
#include "api/ValueForms.h"
#include "backoffice/BackofficeQueries.h"
#include "export/AdditionExport.h"
#include "export/PendingAdditions.h"
#include "feedback/OperationStatusAcknowledgement.h"
#include "feedback/TitleStatusUpdate.h"

namespace veltrano {

namespace {

void logStopped(EngineHost &host)
{
    host.addLogEntry(QStringLiteral("Processamento interrompido: o programa está sendo encerrado."));
}

} // namespace

void GravaAditivosNovos(JobContext &ctx, CycleState &cycle, const AdditionsInFlight &inFlight,
    const QList<AdditionKey> &held)
{
    Query &additions = ctx.db.Aditivos;
    // The step to the next row sits in the loop header, so a held addition passed over with
    // continue still moves the query on.
    for (; !additions.eof(); additions.next()) {
        if (ctx.host.stopRequested())
            break;
        if (held.contains(additionKeyOfRow(additions)))
            continue; // told when the run settled what was in flight
        // Counted after the held check, so an addition that is passed over does not count as a use
        // of the token.
        cycle.tokenUses.countItem([&] { renewToken(ctx.rest, ctx.login(), ctx.env.regional); });
        ctx.host.setProgress(additions.recNo(), cycle.TotalReg);
        exportPendingAddition(ctx, cycle, inFlight);
    }
}

void GravaAditivoGeral(JobContext &ctx, bool ativatime)
{
    EngineHost &host = ctx.host;
    CycleState cycle;
    cycle.ativatime = ativatime;

    host.setProgress(0, 0);
    host.clearLog();
    host.addLogEntry(QStringLiteral("Lendo tabelas de Aditivos"));

    // Before the selection: what the last runs left in flight may write an addition back or hold it.
    const AdditionsInFlight inFlight(ctx.env.programFolder);
    const QList<AdditionKey> held = settleAdditionsInFlight(ctx, inFlight);

    // Without ativatime the openTitlesDate filter still applies: the flag governs only the two
    // operation steps further down.
    cycle.TotalReg = openPendingAdditions(ctx.db.Aditivos, host.openTitlesDate());
    host.setProgress(0, cycle.TotalReg);

    host.addLogEntry(QStringLiteral("Retornando Token.."));
    renewToken(ctx.rest, ctx.login(), ctx.env.regional);

    host.addLogEntry(QStringLiteral("Atualizando tabelas de Aditivos"));
    GravaAditivosNovos(ctx, cycle, inFlight, held);
    // The export loop returns nothing to say that it broke off, so the host is asked again here.
    if (host.stopRequested()) {
        logStopped(host);
        return;
    }

    host.addLogEntry(QStringLiteral("Total de Aditivos Novos: ") + integerForm(cycle.TotAdt));
    host.addLogEntry(ruleLine());
    host.addLogEntry(QString());

    if (ativatime)
        AtualizaOperacoesComAditivos(ctx, cycle);
    if (host.stopRequested()) {
        logStopped(host);
        return;
    }
    host.addLogEntry(QStringLiteral("Total de Operações Com Aditivos  : ") + integerForm(cycle.TotOper));
    host.addLogEntry(ruleLine());

    // Both totals are read from TotOper: left at 3 by the first step, it would start the second at
    // 3. Without ativatime the second total is logged as 0.
    cycle.TotOper = 0;
    if (ativatime)
        AtualizaOperacoesSemAditivos(ctx, cycle);
    if (host.stopRequested()) {
        logStopped(host);
        return;
    }
    host.addLogEntry(QStringLiteral("Total de Operações Sem Aditivos  : ") + integerForm(cycle.TotOper));
    host.addLogEntry(ruleLine());
}

} // namespace veltrano
