#pragma once

#include <QMap>
#include <QString>

namespace veltrano::bench {

// The figures one child process hands back to the benchmark: "name=value" lines in a file of the run folder.
class RunResult {
public:
    void set(const QString &name, const QString &value) { m_values.insert(name, value); }
    void set(const QString &name, qint64 value) { set(name, QString::number(value)); }
    void set(const QString &name, double value) { set(name, QString::number(value, 'g', 10)); }

    QString text(const QString &name) const; // throws std::runtime_error when missing
    qint64 integer(const QString &name) const; // throws when missing or not a whole number
    double number(const QString &name) const; // throws when missing or not a number

    void save(const QString &path) const; // throws when it cannot be written
    static RunResult load(const QString &path); // throws when it cannot be read

private:
    QMap<QString, QString> m_values;
};

// A line of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when it is not there.
qint64 processStatusKb(const char *name);

} // namespace veltrano::bench
