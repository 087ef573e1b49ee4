#pragma once

#include "api/PlatformAnswer.h"
#include "backoffice/SelectedRows.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace veltrano {

struct CycleState;
struct JobContext;

// One operation of a feedback phase, as read from the phase's selection before it is claimed.
struct OperationReport {
    qint64 operationId = 0;
    QString id; // the operation's id as the log and the copy file name write it
    QString uuid; // its platform identifier
    std::function<QStringList()> document; // the document sent for it, built once it is claimed
    QString successLine; // logged when the platform took the report
    QStringList refusalDetails; // logged between its number and the answer when the platform did not
};

// What one feedback phase does differently from the other; the rest is the walk both share.
struct FeedbackPhase {
    QString openingLine; // the phase's first line in the service log
    QStringList selection;
    QString statusCondition; // on operacoes_aditivos, for the claim (see claimOperation)
    QString resource; // where the documents are sent, with PUT
    QString copyFilePrefix; // of the document's copy when the request fails (the id and ".txt" follow)
    // Reads the operation whose first row is `row` and moves `row` past its rows.
    OperationReport (*readOperation)(JobContext &ctx, const SelectedRows &rows, int &row);
    bool (*taken)(const PlatformAnswer &answer); // whether a completed answer says the platform took the report
};

// Runs a feedback phase: the phase's selection (see selectPhaseRows), then for each operation, unless the program
// is ending: the token renewed when due, the operation claimed, its document sent, and when the platform took it
// the operation marked done (counted in operationsReported). An operation not claimed, not sent, not taken or not
// marked is said and left pending, its claim dropped, and the phase goes on.
void runFeedbackPhase(JobContext &ctx, CycleState &cycle, const FeedbackPhase &phase);

} // namespace veltrano
