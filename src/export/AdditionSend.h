#pragma once

#include "api/PlatformLogin.h"
#include "backoffice/RowClaim.h"
#include "backoffice/SelectedRows.h"
#include "export/Addition.h"
#include "export/AdditionDocument.h"
#include "export/AdditionsInFlight.h"

#include <QString>

#include <optional>

namespace veltrano {

class FileWriteError;
class RequestError;
struct CycleState;
struct JobContext;

// Phase 1 of the processing cycle, for one addition (a row of the pending selection): registers its merchant,
// sends its document to "titles/add", and when the platform takes it writes the platform's identifier back
// (which takes the addition out of the pending set for good) and keeps an archive file of its titles.
//
// Just before the document is sent the row, still pending, is claimed (see RowClaim) and marked in flight
// (sendingMark), the document is announced in `inFlight`, and the marked row is held for the request: an
// addition whose request ended without an answer after it may have left stays marked, "in doubt", instead of
// being left to be posted again. A definite refusal puts the row back as pending. A failed request or
// write-back is shown (after the claim is dropped) and the run goes on; database reads that fail end the run.
//
// One object sends one addition once: run() takes the steps in order, each a member that reads and updates what
// the send holds (the row's claims, the record of the folder "EmEnvio", the document).
class AdditionSend {
public:
    AdditionSend(JobContext &ctx, CycleState &cycle, const AdditionsInFlight &inFlight, const Row &addition);
    AdditionSend(const AdditionSend &) = delete;
    AdditionSend &operator=(const AdditionSend &) = delete;

    void run();

private:
    void prepare();
    bool claimed();
    bool markInFlight();
    bool announce();
    std::optional<QString> send();
    void holdInDoubt(const RequestError &failure);
    void recordAcceptance(const AdditionAnswer &outcome, const QString &answer);
    std::optional<FileWriteError> writeArchiveFile() const;
    bool writeOutcomeBack(const QString &identifier);
    bool writeBackAgain(const QString &identifier);
    void recordRefusal(const QString &answer);
    void logNotTaken(const QString &answer);

    JobContext &m_ctx;
    CycleState &m_cycle;
    const AdditionsInFlight &m_inFlight;
    const Row m_addition; // a view of the pending selection, which outlives the send

    // Read and built before the row is claimed.
    AdditionKey m_key;
    QString m_number; // ADITIVO as the row reads it
    PlatformLogin m_login;
    AdditionDocument m_document;
    QString m_text; // the document as it is sent

    RowClaim m_claim; // the row while still pending, until it carries the mark
    RowClaim m_sending; // the marked row, held for the request and the update of its outcome
    InFlightAddition m_record;
};

} // namespace veltrano
