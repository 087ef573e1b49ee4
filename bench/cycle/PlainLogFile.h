#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

namespace veltrano::bench {

// The plain loop's stand-in for the program's log: the lines a cycle logged over the same database, written to a
// file plainly (a time stamp in UTC, the line, each handed to the system before the loop goes on, as the
// program's log does), spread over the additions in order. No masking, no rotation, no lock.
class PlainLogFile {
public:
    PlainLogFile(const QString &path, QStringList lines, int additions);
    ~PlainLogFile();
    PlainLogFile(const PlainLogFile &) = delete;
    PlainLogFile &operator=(const PlainLogFile &) = delete;

    // The lines that fall to the addition at `row` (all that are left after the last one).
    void writeLinesOf(int row);

    // Saves or loads the lines one cycle logged, for the plain loop of a later run.
    static void saveLines(const QString &path, const QStringList &lines);
    static QStringList loadLines(const QString &path);

private:
    std::FILE *m_file = nullptr;
    QStringList m_lines;
    int m_additions = 0;
    qsizetype m_written = 0;
};

} // namespace veltrano::bench
