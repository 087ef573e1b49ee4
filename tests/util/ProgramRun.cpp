/*
 * Runs the built program as a child process and turns what it leaves behind into values a test can
 * compare. runBuiltProgram feeds the input, waits for the end and stores raw bytes; the accessors
 * decode those bytes as UTF-8 or split them into lines on each call. The environment helper is
 * separate: its result reaches a run through the options.
 */
#include "util/ProgramRun.h"

#include "util/TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace testutil {

namespace {

QStringList linesOf(const QByteArray &bytes)
{
    // "a\nb\n" splits into "a", "b" and "", and the last is dropped. Empty output splits into a
    // single "" and so gives no lines, while a blank line before the end stays.
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A sanitizer's options ("a=1:b=2") without the one named.
QString withoutOption(const QString &options, const QString &name)
{
    QStringList kept;
    for (const QString &option : options.split(u':', Qt::SkipEmptyParts)) {
        if (option.section(u'=', 0, 0) != name)
            kept << option;
    }
    return kept.join(u':');
}

} // namespace

QProcessEnvironment environmentForAnotherUser(QProcessEnvironment environment)
{
    for (const QString &variable :
        { QStringLiteral("ASAN_OPTIONS"), QStringLiteral("LSAN_OPTIONS"), QStringLiteral("UBSAN_OPTIONS") }) {
        if (environment.contains(variable))
            environment.insert(variable, withoutOption(environment.value(variable), QStringLiteral("suppressions")));
    }
    QStringList asan { withoutOption(
        environment.value(QStringLiteral("ASAN_OPTIONS")), QStringLiteral("detect_leaks")) };
    // An unset or emptied variable leaves one empty string here, which would put a stray colon in
    // front of the joined options. "detect_leaks=1:x=2" becomes "x=2:detect_leaks=0".
    asan.removeAll(QString());
    environment.insert(QStringLiteral("ASAN_OPTIONS"), (asan << QStringLiteral("detect_leaks=0")).join(u':'));
    return environment;
}

QString programPath()
{
    return QStringLiteral(VELTRANO_TEST_BUILD_DIR "/src/program/veltrano");
}

QString ProgramRun::outText() const
{
    return QString::fromUtf8(out);
}

QString ProgramRun::errText() const
{
    return QString::fromUtf8(err);
}

QStringList ProgramRun::outLines() const
{
    return linesOf(out);
}

QStringList ProgramRun::errLines() const
{
    return linesOf(err);
}

ProgramRun runBuiltProgram(const QStringList &arguments, const ProgramRun::Options &options)
{
    QProcess process;
    process.setWorkingDirectory(options.workingFolder);
    process.setProcessEnvironment(options.environment);
    if (!options.stderrFile.isEmpty())
        process.setStandardErrorFile(options.stderrFile, QIODevice::Append);
    process.start(programPath(), arguments);
    ProgramRun run;
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << "the program did not start: " << process.errorString().toStdString();
        return run;
    }
    process.write(options.input);
    // A program that reads its input to the end would otherwise wait until the time-out.
    process.closeWriteChannel();
    if (!process.waitForFinished(options.timeoutMs)) {
        ADD_FAILURE() << "the program did not end within " << options.timeoutMs << " ms";
        process.kill();
        process.waitForFinished(10000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.out = process.readAllStandardOutput();
    // With a stderr file the process has no error output left to read, so the file is read back,
    // including what it held before this run.
    run.err = options.stderrFile.isEmpty() ? process.readAllStandardError() : readFileBytes(options.stderrFile);
    return run;
}

} // namespace testutil
