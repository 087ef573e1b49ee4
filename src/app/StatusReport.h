#pragma once

#include <QTextStream>

#include <optional>

namespace veltrano {

struct HomeFolder;

// `veltrano --status`: prints the program's folder, how the last cycle ended, the additions in flight (held in
// doubt or waiting to be written back), and the work waiting in the back-office database that the folder's
// settings name ("HostLedora", "BancoLedora"), one line each. Returns 0 when the database answered, 1 when it did
// not or the installation file is at fault (the reason on err; the last cycle is printed all the same).
//
// With maxAgeMinutes (`--max-age`), for monitoring: one line "VELTRANO OK|WARNING|CRITICAL - ..." and the exit
// status of a monitoring plugin: 2 when no cycle has ended, the last one failed, or it ended more than
// maxAgeMinutes ago (a cycle stopped by the program's end counts as ended normally); else 1 when additions are
// held in doubt, when this program marked additions sent without an identifier that the operator has not
// acknowledged (kept in the folder "SemUUID"; rows it never marked so do not count), or when a record stays
// "enviando" (its program ended while sending) or "na plataforma" (not written back) longer than it should;
// else 0. A database that does not answer (an embedded
// database held by the running agent) is said in the line and changes nothing.
// With json (`--json`): the same facts as one JSON object (with maxAgeMinutes, the verdict in "monitor"), and
// the exit status of the form asked for.
struct StatusOptions {
    std::optional<int> maxAgeMinutes;
    bool json = false;
};

struct StatusReport {
    static int run(const HomeFolder &home, QTextStream &out, QTextStream &err, const StatusOptions &options = {});
};

} // namespace veltrano
