#pragma once

#include <QByteArray>
#include <QString>

namespace veltrano {

struct LastCycle;

// The agent's figures at a cycle's end in the Prometheus text exposition format, for node_exporter's textfile
// collector: the file that the installation's "MetricsFile" names (its name must end in ".prom" for the
// collector to read it). Every family has its HELP and TYPE lines and the prefix "veltrano_".
// Beside them, the program's version ("veltrano_build_info") and the last cycle's duration.
struct MetricsFile {
    // What the program run knows besides the cycle's record.
    struct RunFigures {
        // Additions exported by this program run's cycles, a counter that starts again at 0 with the program
        // (Prometheus takes that as a counter reset).
        qint64 exportedSinceStart = 0;
        double lastCycleSeconds = 0; // from the cycle's start to its end
    };

    // The exposition text.
    static QByteArray text(const LastCycle &cycle, const RunFigures &run);

    // Replaces the file through a temporary file in its folder renamed over it, mode 0644 (the collector runs as
    // another user; nothing in it is secret). Throws FileWriteError.
    static void write(const QString &path, const LastCycle &cycle, const RunFigures &run);
};

} // namespace veltrano
