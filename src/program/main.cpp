#include "app/commands/CommandLine.h"
#include "app/commands/InDoubtCommand.h"
#include "app/commands/ProtectPasswordCommand.h"
#include "app/folder/HomeFolder.h"
#include "app/runtime/HeadlessRunner.h"
#include "app/runtime/Jobs.h"
#include "app/runtime/ProgramEnd.h"
#include "app/runtime/WindowProgram.h"
#include "app/status/MonitorStatus.h"
#include "app/status/SetupCheck.h"
#include "app/status/StatusReport.h"
#include "console/ConsoleUserCommand.h"

#include "VeltranoVersion.h"
#ifdef VELTRANO_WITH_GUI
#include "gui/WindowMain.h"
#endif

#include <QTextStream>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    // From here on, every way out of the program leaves Firebird in order.
    veltrano::ProgramEnd::install();
    // A file-size limit (ulimit -f) must not kill the program in the middle of an addition: a write past it
    // fails with EFBIG, and the program says so as it does for a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    // The memory holds the passwords in clear (PassAut, DbPassword...): no core dump of it, and no other process
    // of the same user may read it (ptrace, /proc/PID/mem).
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    veltrano::CommandLine::UsageError error;
    const auto commandLine = veltrano::CommandLine::parse(arguments, &error);
    QTextStream err(stderr);
    QTextStream out(stdout);
    if (!commandLine) {
        (error.monitoringForm ? out : err) << error.line() << "\n";
        return error.exitStatus();
    }

    switch (commandLine->mode) {
    case veltrano::CommandLine::Mode::Version:
        out << "veltrano " << VELTRANO_VERSION << "\n" << VELTRANO_COPYRIGHT << "\n";
        return 0;
    case veltrano::CommandLine::Mode::Help:
        out << veltrano::CommandLine::usage();
        return 0;
    default:
        break;
    }

    veltrano::HomeFolder home;
    try {
        const bool changesNothing = commandLine->mode == veltrano::CommandLine::Mode::Check
            || commandLine->mode == veltrano::CommandLine::Mode::Status;
        home = veltrano::HomeFolder::choose(commandLine->home, veltrano::HomeFolder::executableFolder(),
            QProcessEnvironment::systemEnvironment(), veltrano::HomeFolder::isWritableFolder,
            changesNothing ? veltrano::HomeFolder::Missing::Leave : veltrano::HomeFolder::Missing::Make);
    } catch (const veltrano::HomeFolder::Error &e) {
        // A monitoring system reads an UNKNOWN from a check pointed at a folder it cannot use.
        if (commandLine->maxAgeMinutes) {
            out << veltrano::MonitorStatus::unknownLine(e.message()) << "\n";
            return 3;
        }
        err << e.message() << "\n";
        return 1;
    }

    switch (commandLine->mode) {
    case veltrano::CommandLine::Mode::Status:
        return veltrano::StatusReport::run(
            home, out, err, { commandLine->maxAgeMinutes, commandLine->maxAgeWarningMinutes, commandLine->json });
    case veltrano::CommandLine::Mode::Check:
        return veltrano::SetupCheck::run(home, out);
    case veltrano::CommandLine::Mode::ProtectPassword:
        return veltrano::ProtectPasswordCommand::run(home.path,
            *veltrano::ProtectPasswordCommand::settingFor(commandLine->passwordKey), STDIN_FILENO, err,
            veltrano::ProtectedPassword(veltrano::ProtectedPassword::defaultKeyFilePath()));
    case veltrano::CommandLine::Mode::ReleaseAddition:
        return veltrano::InDoubtCommand::release(home.path, commandLine->additionKey, out, err);
    case veltrano::CommandLine::Mode::AdditionOnPlatform:
        return veltrano::InDoubtCommand::markOnPlatform(
            home.path, commandLine->additionKey, commandLine->identifier, out, err);
    case veltrano::CommandLine::Mode::AcknowledgeAddition:
        return veltrano::InDoubtCommand::acknowledge(home.path, commandLine->additionKey, out, err);
    case veltrano::CommandLine::Mode::ConsoleUser:
        return veltrano::ConsoleUserCommand::run(
            home.path, commandLine->consoleUser, commandLine->removeConsoleUser, STDIN_FILENO, err);
    case veltrano::CommandLine::Mode::Headless:
    case veltrano::CommandLine::Mode::RunJob:
        return veltrano::runHeadless(*commandLine, home, veltrano::makeJobBody);
    default:
        break;
    }
#ifdef VELTRANO_WITH_GUI
    return veltrano::runWindow(home.path, veltrano::makeJobBody);
#else
    // The window is the program veltrano-gui: this process becomes it, with the same arguments.
    const QString failure = veltrano::WindowProgram::exec(argv);
    if (!failure.isEmpty()) {
        err << "veltrano: não foi possível iniciar o programa da janela: " << failure << "\n";
        return 1;
    }
    err << "veltrano: a janela está no pacote veltrano-gui, que não está instalado aqui; instale-o, ou execute "
           "veltrano com --headless (veja veltrano --help)\n";
    return 2;
#endif
}
