#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltrano {

// What the program was asked to do on its command line.
//
// The conventions of the system's own tools: an option's value follows it as the next argument or after "=" in
// the same one ("--max-age 30", "--max-age=30"), "--" ends the options, "-h" and "-V" are "--help" and
// "--version". The program takes no argument that is not an option or an option's value.
struct CommandLine {
    enum class Mode {
        Window,
        Headless,
        RunJob,
        Status,
        ProtectPassword,
        ReleaseAddition,
        AdditionOnPlatform,
        AcknowledgeAddition,
        ConsoleUser,
        Check,
        Version,
        Help
    };

    Mode mode = Mode::Window;
    QString job; // with RunJob: cycle, cycle-manual, merchants, buyers, operations
    QString home; // --home; empty: see HomeFolder
    QString passwordKey; // with ProtectPassword: the key as the settings files spell it ("PassAut", ...)
    QString
        additionKey; // with ReleaseAddition, AdditionOnPlatform, AcknowledgeAddition: "borderô/aditivo/cedente/área"
    QString identifier; // --uuid, with AdditionOnPlatform: the platform's identifier, when known
    QString consoleUser; // with ConsoleUser: the operator's account of the console
    bool removeConsoleUser = false; // --remove, with ConsoleUser
    std::optional<int> maxAgeMinutes; // --max-age, with Status: the monitoring form (one line, exit 0/1/2)
    std::optional<int> maxAgeWarningMinutes; // --max-age-warning, with --max-age: a warning age, at most --max-age
    bool json = false; // --json, with Status: the same facts as JSON
    std::optional<QDate> date; // --date: the date box
    bool openTitles = false; // --open-titles: "Títulos abertos antes da data"
    bool saveJson = false; // --save-json: "Salvar Json"

    // Arguments the program cannot take. The monitoring form (the arguments hold --max-age) answers as a
    // monitoring plugin does: the line on stdout, exit 3 (UNKNOWN); otherwise the line goes to stderr, exit 2.
    struct UsageError {
        QString problem; // what is wrong, in one line
        bool monitoringForm = false;

        QString line() const;
        int exitStatus() const { return monitoringForm ? 3 : 2; }
    };

    static const QStringList &jobNames();
    static QString usage();

    // Parses the arguments after the program name. On a usage error returns nothing and sets error.
    static std::optional<CommandLine> parse(const QStringList &arguments, UsageError *error);
};

} // namespace veltrano
