/*
 * Runs a child under callgrind with collection switched on inside one function, reads the
 * instruction total from the profile, then removes or keeps that file.
 */
#include "InstructionCount.h"

#include "ChildRuns.h"

#include <QFile>

#include <stdexcept>

namespace veltrano::bench {

qint64 instructionsInside(
    const QStringList &childArguments, const QString &function, const QString &profilePath, const QString &keepAs)
{
    // An older profile left here could otherwise be read as this run's result.
    QFile::remove(profilePath);
    runChildUnder(
        { QStringLiteral("valgrind"), QStringLiteral("--tool=callgrind"), QStringLiteral("--quiet"),
            QStringLiteral("--toggle-collect=") + function, QStringLiteral("--callgrind-out-file=") + profilePath },
        childArguments);
    QFile profile(profilePath);
    if (!profile.open(QIODevice::ReadOnly))
        throw std::runtime_error("callgrind wrote no profile to " + profilePath.toStdString());
    // The one event counted (instructions read, "Ir") is the profile's total: "totals: N" or "summary: N".
    qint64 total = -1;
    // The total stays at -1 when no line matches, which tells a missing total from a count of 0.
    while (!profile.atEnd()) {
        const QByteArray line = profile.readLine().trimmed();
        if (line.startsWith("totals:") || line.startsWith("summary:"))
            total = line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
    }
    profile.close();
    // QFile::rename does not overwrite, so an older kept file goes first. If keeping fails, the
    // profile is removed and the count still returned.
    if (keepAs.isEmpty() || (QFile::exists(keepAs) && !QFile::remove(keepAs)) || !QFile::rename(profilePath, keepAs))
        QFile::remove(profilePath);
    if (total < 0)
        throw std::runtime_error("the callgrind profile " + profilePath.toStdString() + " holds no total");
    return total;
}

} // namespace veltrano::bench
