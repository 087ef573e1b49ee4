#include "app/CommandLine.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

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
    switch (commandLine->mode) {
    case veltrano::CommandLine::Mode::Version:
        out << "veltrano " << VELTRANO_VERSION << "\n";
        return 0;
    case veltrano::CommandLine::Mode::Help:
        out << veltrano::CommandLine::usage();
        return 0;
    default:
        err << "veltrano: this mode is not built yet\n";
        return 1;
    }
}
