#pragma once

#include <QTextStream>

#include <optional>

namespace veltrano {

struct HomeFolder;

// `veltrano --status`: prints the program's folder, how the last cycle ended, the additions in flight (held in
// doubt or waiting to be written back), and the work waiting in the back-office database that the folder's
// settings name ("HostLedora", "BancoLedora"), counted with the cycle's own selections, one line each. Returns 0
// when the database answered, 1 when it did not or the installation file is at fault (the reason on err; the last
// cycle is printed all the same).
// With json (`--json`): the same facts as one JSON object, the same exit status.
// With maxAgeMinutes (`--max-age`), for monitoring: MonitorStatus, which reads only the monitoring record that
// the cycles write, never the settings nor the database.
struct StatusOptions {
    std::optional<int> maxAgeMinutes;
    std::optional<int> maxAgeWarningMinutes; // with maxAgeMinutes: the age of a warning
    bool json = false;
};

struct StatusReport {
    static int run(const HomeFolder &home, QTextStream &out, QTextStream &err, const StatusOptions &options = {});
};

} // namespace veltrano
