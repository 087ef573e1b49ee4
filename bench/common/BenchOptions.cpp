/*
 * Turns command line text into checked settings: readOptions walks the option-value pairs and
 * offers each to a callback, for which CommonOptions::take can serve, and numeric values pass
 * through parseCount.
 */
#include "BenchOptions.h"

#include <stdexcept>
#include <string>

namespace veltrano::bench {

bool CommonOptions::take(const QString &option, const QString &value)
{
    if (option == QLatin1String("--sizes")) {
        // A given list replaces the default sizes instead of adding to them.
        sizes.clear();
        for (const QString &size : value.split(QLatin1Char(',')))
            sizes << parseCount(size, "--sizes", 1, 1000000);
    } else if (option == QLatin1String("--rounds")) {
        rounds = parseCount(value, "--rounds", 1, 100);
    } else if (option == QLatin1String("--work-dir")) {
        workDir = value;
    } else {
        return false;
    }
    return true;
}

void readOptions(const QStringList &arguments, const std::function<bool(const QString &, const QString &)> &take)
{
    for (qsizetype i = 1; i < arguments.size(); i += 2) {
        const QString &option = arguments.at(i);
        // The length is tested first, so a last option without a value never reaches
        // arguments.at(i + 1).
        if (i + 1 >= arguments.size() || !take(option, arguments.at(i + 1)))
            throw std::invalid_argument("unknown option or missing value: " + option.toStdString());
    }
}

int parseCount(const QString &text, const char *what, int lowest, int highest)
{
    // Also stays false for a number too large for an int.
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < lowest || value > highest)
        throw std::invalid_argument(std::string(what) + " takes a whole number from " + std::to_string(lowest) + " to "
            + std::to_string(highest));
    return value;
}

double megabytes(qint64 kb)
{
    // 1000 kB of 1024 bytes are 1.024 MB.
    return double(kb) * 1024.0 / 1e6;
}

} // namespace veltrano::bench
