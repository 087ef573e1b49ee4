/*
 * Parses the arguments first, then either answers at once (bad usage, version, help) or settles
 * the home folder and hands it to the headless or the window run, whose return value becomes the
 * exit status.
 */
#include "app/AgentSetup.h"
#include "app/CommandLine.h"
#include "app/HeadlessRunner.h"
#include "app/Jobs.h"
#include "app/WindowMain.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {

// The folder that holds the program file: its settings, installation file and "Integracao" live there.
QString executableFolder()
{
    // The link is resolved to the real program file, so neither the working directory nor a
    // symlink used to start it matters; dropping the last part turns "/opt/v/app" into "/opt/v".
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QString error;
    const auto commandLine = veltrano::CommandLine::parse(arguments, &error);
    QTextStream err(stderr);
    QTextStream out(stdout);
    if (!commandLine) {
        err << "veltrano: " << error << "\n" << veltrano::CommandLine::usage();
        return 2;
    }

    const QString home = commandLine->home.isEmpty() ? executableFolder() : QDir(commandLine->home).absolutePath();
    switch (commandLine->mode) {
    case veltrano::CommandLine::Mode::Version:
        out << "veltrano " << VELTRANO_VERSION << "\n";
        return 0;
    case veltrano::CommandLine::Mode::Help:
        out << veltrano::CommandLine::usage();
        return 0;
    case veltrano::CommandLine::Mode::Headless:
    case veltrano::CommandLine::Mode::RunJob:
        return veltrano::runHeadless(*commandLine, home, veltrano::makeJobBody);
    case veltrano::CommandLine::Mode::Window:
        break;
    }
    // The settings are loaded only when this callback is called, from its own copy of home.
    return veltrano::runWindow(home, [home](veltrano::EngineHost &host) {
        return veltrano::makeJobBody(host, veltrano::AgentSetup::load(home));
    });
}
