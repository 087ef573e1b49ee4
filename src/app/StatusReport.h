#pragma once

#include <QTextStream>

namespace veltrano {

struct HomeFolder;

// `veltrano --status`: prints the program's folder, how the last cycle ended, and the work waiting in the
// back-office database that the folder's settings name ("HostLedora", "BancoLedora"), one line each. Returns 0
// when the database answered, 1 when it did not or the installation file is at fault (the reason on err; the
// last cycle is printed all the same).
struct StatusReport {
    static int run(const HomeFolder &home, QTextStream &out, QTextStream &err);
};

} // namespace veltrano
