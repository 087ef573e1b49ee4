#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testutil {

// The veltrano program of the build under test.
QString programPath();

// The environment of a program that a test starts as another user (setpriv --reuid): such a process is not
// dumpable, so the leak checker cannot stop its threads at exit and is turned off (leaks are checked by every
// other run of the program). The sanitizers' suppressions files that the environment names are left out too:
// that user may not be able to read them (a checkout in a private folder), and a sanitizer that cannot read the
// file it is given ends the program with status 1. The suppressions built into the program stay.
QProcessEnvironment environmentForAnotherUser(QProcessEnvironment environment);

// What one run of the built program left behind: its exit status and its output.
struct ProgramRun {
    // How the program is started; every member has a default, so callers name only what they set.
    struct Options {
        QString workingFolder {}; // empty: the test's own
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QByteArray input {}; // written to standard input, which is then closed in every case
        // When set, stderr is appended to this file (kept as it is, so its device and inode stay the caller's)
        // and `err` is the whole file afterwards.
        QString stderrFile {};
        int timeoutMs = 180000;
    };

    int exitCode = -1; // -1 when the program did not exit by itself: a signal, or killed at the time-out
    QByteArray out;
    QByteArray err;

    QString outText() const;
    QString errText() const;
    // One entry per line, without the line breaks; a last line break adds no empty entry.
    QStringList outLines() const;
    QStringList errLines() const;
};

// Runs the built program to its end. A program that cannot start or that outlasts the time-out fails the test
// and is killed.
ProgramRun runBuiltProgram(const QStringList &arguments, const ProgramRun::Options &options = {});

} // namespace testutil
