/*
 * Keeps named figures as text and passes them between processes through a file of "name=value"
 * lines. Numbers become text when set and are parsed again when read, so a wrong type shows up in
 * the getter, not in load. A separate helper reads memory figures of the current process from
 * /proc.
 */
#include "RunResult.h"

#include <QFile>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace veltrano::bench {

QString RunResult::text(const QString &name) const
{
    const auto it = m_values.constFind(name);
    if (it == m_values.constEnd())
        throw std::runtime_error("the run did not report " + name.toStdString());
    return *it;
}

qint64 RunResult::integer(const QString &name) const
{
    bool ok = false;
    const qint64 value = text(name).toLongLong(&ok);
    if (!ok)
        throw std::runtime_error("the run reported " + name.toStdString() + " as \"" + text(name).toStdString() + "\"");
    return value;
}

double RunResult::number(const QString &name) const
{
    bool ok = false;
    const double value = text(name).toDouble(&ok);
    if (!ok)
        throw std::runtime_error("the run reported " + name.toStdString() + " as \"" + text(name).toStdString() + "\"");
    return value;
}

void RunResult::save(const QString &path) const
{
    QByteArray bytes;
    // Nothing is escaped: a name must not hold "=", and neither name nor value a line break, or
    // load would split them differently.
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it)
        bytes += it.key().toUtf8() + '=' + it.value().toUtf8() + '\n';
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

RunResult RunResult::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    RunResult result;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // Splits at the first "=", so a value may hold more of them. Lines without a name are
        // skipped, as is the empty piece after the last line break.
        if (equals > 0)
            result.set(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return result;
}

qint64 processStatusKb(const char *name)
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    qint64 value = -1;
    const std::size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, status)) {
        // The colon must follow at once, so a name that is just the beginning of a longer one does
        // not match.
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
            // atoll skips the blanks before the number and stops at the unit after it.
            value = std::atoll(line + length + 1);
            break;
        }
    }
    std::fclose(status);
    return value;
}

} // namespace veltrano::bench
