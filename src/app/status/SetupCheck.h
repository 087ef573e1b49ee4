#pragma once

#include <QTextStream>

namespace veltrano {

struct HomeFolder;

// `veltrano --check`: reads the settings as a cycle would and tries each thing a cycle needs, changing nothing:
// the settings files, the regional forms, the database (opened, the pending selection counted, the write-back
// statement prepared but not run), the platform (auth/login answered with a token; nothing else is sent), and
// whether the program may write in its folders (found from their modes: nothing is made, a missing folder is
// said to be made by the first cycle, in a folder above it that may be written). One line per step on out, "ok" or the
// reason; never a password or a token. The plans of the cycle's statements are read as well: each statement that reads
// a large table whole gets a warning line ("Aviso: ...") with the index that would serve it; warnings leave the exit
// status alone. Returns 0 when every step passed, 1 otherwise.
struct SetupCheck {
    static int run(const HomeFolder &home, QTextStream &out);
};

} // namespace veltrano
