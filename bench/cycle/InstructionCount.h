#pragma once

#include <QString>
#include <QStringList>

namespace veltrano::bench {

// The instructions a child run of this program executes inside `function` and what it calls, on the thread that
// calls it (callgrind's --toggle-collect, a pattern such as "veltrano::runCycle*"): a measure the machine's load
// does not move. Runs the child under valgrind (on PATH), its profile written to profilePath. Throws
// std::runtime_error when valgrind cannot run it or its profile holds no total. The profile is removed after,
// unless keepAs names where it goes (for callgrind_annotate).
qint64 instructionsInside(
    const QStringList &childArguments, const QString &function, const QString &profilePath, const QString &keepAs = {});

} // namespace veltrano::bench
