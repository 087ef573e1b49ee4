#pragma once

#include "api/TokenUseCounter.h"

#include <QStringList>

namespace veltrano {

// The state of one processing cycle, shared by its three phases and gone when the run ends.
struct CycleState {
    bool ativatime = false;     // automatic mode (the timer) rather than the "Atualizar Aditivos" button
    int TotalReg = 0;           // rows of the current phase's selection
    int TotAdt = 0;             // additions exported and written back in this run
    int TotOper = 0;            // operations marked done by the current feedback phase
    TokenUseCounter tokenUses;  // items handled since the token was last fetched, across all phases
    QStringList Listatitulos;   // the current addition's archive lines
};

// The service log's rule line: 91 hyphen-minus characters.
inline QString ruleLine()
{
    return QString(91, QLatin1Char('-'));
}

} // namespace veltrano
