#pragma once

#include <QByteArray>
#include <QString>

namespace veltrano {

struct LastCycle;

// The agent's figures at a cycle's end in the Prometheus text exposition format, for node_exporter's textfile
// collector: the file that the installation's "MetricsFile" names (its name must end in ".prom" for the
// collector to read it). Every family has its HELP and TYPE lines and the prefix "veltrano_".
struct MetricsFile {
    // The exposition text. exportedSinceStart: additions exported by this program run's cycles, a counter that
    // starts again at 0 with the program (Prometheus takes that as a counter reset).
    static QByteArray text(const LastCycle &cycle, qint64 exportedSinceStart);

    // Replaces the file through a temporary file in its folder renamed over it, mode 0644 (the collector runs as
    // another user; nothing in it is secret). Throws FileWriteError.
    static void write(const QString &path, const LastCycle &cycle, qint64 exportedSinceStart);
};

} // namespace veltrano
