#pragma once

#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace veltrano::bench {

// The options every benchmark takes.
struct CommonOptions {
    QList<int> sizes { 1000, 10000 }; // --sizes N[,N...]: pending additions in each generated database
    int rounds = 1; // --rounds R: measured runs per size
    QString workDir = QDir::tempPath(); // --work-dir DIR: where the databases go

    // Takes the option when it is one of the above. Throws std::invalid_argument for a value it cannot use.
    bool take(const QString &option, const QString &value);
};

// Reads the arguments after the program's name as option-value pairs, handing each to `take`, which returns
// whether it knew the option. Throws std::invalid_argument for an unknown option or one without a value.
void readOptions(const QStringList &arguments, const std::function<bool(const QString &, const QString &)> &take);

// A whole number from lowest to highest; std::invalid_argument naming `what` otherwise.
int parseCount(const QString &text, const char *what, int lowest, int highest);

// kB as /proc and getrusage give them, in MB (10^6 bytes).
double megabytes(qint64 kb);

} // namespace veltrano::bench
