#include "util/ProgramRun.h"

#include "util/TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace testutil {

namespace {

QStringList linesOf(const QByteArray &bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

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
    process.closeWriteChannel();
    if (!process.waitForFinished(options.timeoutMs)) {
        ADD_FAILURE() << "the program did not end within " << options.timeoutMs << " ms";
        process.kill();
        process.waitForFinished(10000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.out = process.readAllStandardOutput();
    run.err = options.stderrFile.isEmpty() ? process.readAllStandardError() : readFileBytes(options.stderrFile);
    return run;
}

} // namespace testutil
