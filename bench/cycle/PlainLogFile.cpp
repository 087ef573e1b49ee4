/*
 * Appends logged lines to a file in shares, one share per addition, each line stamped with the UTC
 * time at which it is written. The count of lines written only moves forward, so calls with rising
 * rows put each line out once and in order. A list of lines travels between runs through the save
 * and load pair, as a QDataStream.
 */
#include "PlainLogFile.h"

#include <QDataStream>
#include <QFile>

#include <ctime>
#include <stdexcept>

namespace veltrano::bench {

PlainLogFile::PlainLogFile(const QString &path, QStringList lines, int additions)
    : m_file(std::fopen(QFile::encodeName(path).constData(), "a"))
    , m_lines(std::move(lines))
    , m_additions(additions)
{
    // Throwing here skips the destructor, so fclose does not meet a null file.
    if (!m_file)
        throw std::runtime_error("cannot open " + path.toStdString());
}

PlainLogFile::~PlainLogFile()
{
    std::fclose(m_file);
}

void PlainLogFile::writeLinesOf(int row)
{
    // With 10 lines and 4 additions the shares end at 2, 5, 7 and 10. The first case also keeps
    // zero additions from dividing by zero.
    const qsizetype until = row + 1 >= m_additions ? m_lines.size() : m_lines.size() * (row + 1) / m_additions;
    for (; m_written < until; ++m_written) {
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        tm utc {};
        gmtime_r(&now.tv_sec, &utc);
        char stamp[40];
        const size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
        std::fprintf(m_file, "%.*s.%03ld+00:00 info %s\n", int(length), stamp, now.tv_nsec / 1000000,
            m_lines.at(m_written).toUtf8().constData());
        std::fflush(m_file);
    }
}

void PlainLogFile::saveLines(const QString &path, const QStringList &lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString());
    QDataStream stream(&file);
    stream << lines;
}

QStringList PlainLogFile::loadLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    QStringList lines;
    QDataStream stream(&file);
    stream >> lines;
    return lines;
}

} // namespace veltrano::bench
