#pragma once

#include "PlainLogFile.h"
#include "PreparedRequests.h"

#include "api/PlatformSession.h"
#include "context/EngineHost.h"
#include "text/RegionalSettings.h"

namespace veltrano {
class BackofficeConnection;
}

namespace veltrano::bench {

struct PlainLoopResult {
    int sent = 0; // addition documents posted
    int writtenBack = 0; // identifiers written back
    int requests = 0; // every request sent: logins, merchant forms and documents
};

// What one manual cycle sends and runs, without its own work: the pending selection, then for each row the
// merchant select and the prepared merchant form, the titles select and one buyer select per title, the
// prepared document to "titles/add", and the write-back of the identifier found after "UUID". The token is
// fetched before the first row and renewed as the cycle renews it. No document is built, nothing is logged,
// no progress is kept. The prepared list must follow the selection row by row. Its statements stay prepared for
// the loop, as the cycle's do for the cycle.
//
// With a record folder, each addition is announced on disk before its request as the protocol requires, in the
// least costly durable way: a new file of one line written straight to its name, flushed, and the folder
// flushed (the folder stays open for the whole loop); removed once the write-back committed.
//
// With an archive folder, each accepted addition also gets its archive file, as the protocol requires, in the
// least costly way: its prepared bytes written straight to a name of its own (its key), not flushed, before the
// write-back as the cycle does.
//
// The document travels as the protocol has it, never sent twice: on a connection of its own (over HTTPS a new
// handshake, which may resume the last TLS session), as the cycle sends it. With a log, each addition ends by
// writing its share of the cycle's log lines there.
PlainLoopResult runPlainLoop(BackofficeConnection &db, PlatformSession &rest, const PlatformLogin &login,
    const RegionalSettings &regional, const QList<PreparedAddition> &prepared, const QString &recordFolder,
    const QString &archiveFolder, PlainLogFile *log = nullptr);

} // namespace veltrano::bench
