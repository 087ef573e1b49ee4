#pragma once

#include "text/Failure.h"

#include <QProcessEnvironment>
#include <QString>

#include <functional>

namespace veltrano {

// The program's folder: "Veltrano.ini", "Veltrano.install.ini", "Integracao/" and "log/" live there. Chosen,
// in this order, by
// 1. --home DIR;
// 2. the environment variable VELTRANO_HOME, when set and not empty;
// 3. the folder of the executable, when the program may write there and it is not installed in the system's
//    folders (/usr, /bin, /sbin): the build tree, a copy unpacked anywhere (the original layout);
// 4. otherwise the user's configuration folder: $XDG_CONFIG_HOME (when an absolute path) or ~/.config, followed
//    by "/veltrano", made when missing (left missing for the commands that change nothing, Missing::Leave).
// A relative folder of 1 or 2 is taken from the current folder; one that is there but is not a folder (a file,
// the settings file itself) is an Error naming it.
struct HomeFolder {
    enum class Source { CommandLine, Environment, ExecutableFolder, ConfigurationFolder };

    // The configuration folder could not be made, or the folder named is not one.
    class Error : public Failure {
    public:
        using Failure::Failure;
    };

    QString path;
    Source source = Source::CommandLine;

    // "Pasta do programa: <path> (<why this one>)", for the start of the log.
    QString description() const;

    using WritableTest = std::function<bool(const QString &folder)>;
    // Whether a configuration folder that is missing is made: not for --check and --status, which change nothing.
    enum class Missing { Make, Leave };

    static HomeFolder choose(const QString &commandLineHome, const QString &executableFolder,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
        const WritableTest &isWritable = isWritableFolder, Missing missing = Missing::Make);

    // The folder that holds the running program file.
    static QString executableFolder();
    static bool isWritableFolder(const QString &folder);
    // Whether the folder belongs to the system's installed software.
    static bool isSystemFolder(const QString &folder);
};

} // namespace veltrano
