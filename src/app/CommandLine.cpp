/*
 * Turns the program's arguments into one CommandLine value with a mode and that mode's options.
 * The parser makes one pass over the arguments, storing values and noting which mode options were
 * seen. Only after the pass does it check that the options fit together, so their order does not
 * matter. The first problem found ends parsing with a message and no result, while a help or
 * version request ends it at once with success.
 */
#include "app/CommandLine.h"

#include "app/ProtectPasswordCommand.h"

namespace veltrano {

// The match against this list is exact, so "--run Cycle" is refused. The same list fills the
// message for an unknown job.
const QStringList &CommandLine::jobNames()
{
    static const QStringList names{QStringLiteral("cycle"), QStringLiteral("cycle-manual"),
                                   QStringLiteral("merchants"), QStringLiteral("buyers"),
                                   QStringLiteral("operations")};
    return names;
}

// The parser does not consult this text: an option added, renamed or removed there has to be
// changed here by hand.
QString CommandLine::usage()
{
    return QStringLiteral(
        "usage:\n"
        "  veltrano [--home DIR]                      the window\n"
        "  veltrano --headless [--home DIR]           automatic mode without a window\n"
        "  veltrano --run JOB [--home DIR] [--date YYYY-MM-DD] [--open-titles] [--save-json]\n"
        "                                             one job, then exit; JOB is one of\n"
        "                                             cycle, cycle-manual, merchants, buyers, operations\n"
        "  veltrano --status [--home DIR]             pending work and how the last cycle ended;\n"
        "                                             exit 1 when the database does not answer\n"
        "  veltrano --protect-password KEY [--home DIR]\n"
        "                                             reads a password from standard input and writes it in the\n"
        "                                             protected form as KEY, one of PassAut (Veltrano.ini),\n"
        "                                             DbPassword, FallbackPassword, DefaultPassword\n"
        "                                             (Veltrano.install.ini); only the key file of the user who\n"
        "                                             runs it reveals it: $VELTRANO_KEY_FILE, else\n"
        "                                             ~/.config/veltrano/secret.key\n"
        "  veltrano --status --max-age MINUTES [--json] [--home DIR]\n"
        "                                             for monitoring: one line, exit 0 (ok), 1 (warning: additions\n"
        "                                             in doubt, marked sent without identifier by this program,\n"
        "                                             records left sending or not written back), 2 (critical: the last\n"
        "                                             cycle failed, or ended more than MINUTES ago, or none did)\n"
        "  veltrano --status --json [--home DIR]      the same facts as JSON\n"
        "  veltrano --check [--home DIR]              tries what a cycle needs (settings, database, platform login,\n"
        "                                             folders) without changing anything; exit 1 when a step fails\n"
        "  veltrano --release-addition KEY [--home DIR]\n"
        "                                             an addition held in doubt is not on the platform: the next\n"
        "                                             cycle sends it; KEY is borderô/aditivo/cedente/área as\n"
        "                                             --status lists it; also takes back an earlier\n"
        "                                             --addition-on-platform that no cycle has written yet\n"
        "  veltrano --addition-on-platform KEY [--uuid ID] [--home DIR]\n"
        "                                             an addition held in doubt is on the platform already: the\n"
        "                                             next cycle marks it sent (with the identifier, when given)\n"
        "  veltrano --acknowledge-addition KEY [--home DIR]\n"
        "                                             the operator has seen that the addition was marked sent\n"
        "                                             without an identifier: --status no longer warns of it\n"
        "  veltrano --version\n"
        "Without --home the program's folder is $VELTRANO_HOME, else the executable's folder when it may be\n"
        "written, else ~/.config/veltrano ($XDG_CONFIG_HOME/veltrano).\n");
}

// Returns nothing on failure, with the reason in error when the caller passed a pointer; error is
// left untouched on success. An empty argument list is valid and gives the window mode.
std::optional<CommandLine> CommandLine::parse(const QStringList &arguments, QString *error)
{
    CommandLine cl;
    // These flags record which mode options appeared. The mode is not set inside the loop, because
    // a later mode option would then silently replace an earlier one instead of being refused as a
    // combination.
    bool headless = false;
    bool runJob = false;
    bool status = false;
    bool protectPassword = false;
    bool releaseAddition = false;
    bool additionOnPlatform = false;
    bool acknowledgeAddition = false;
    bool check = false;
    // Lets each failing branch report and leave in a single return statement; the message is
    // dropped when the caller gave no place for it.
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return std::optional<CommandLine>();
    };

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // Takes the next argument as the option's value and moves i past it, so that the loop does
        // not read the value as an option of its own. At the end of the list it returns false and
        // leaves out unchanged.
        auto value = [&](QString *out) {
            if (i + 1 >= arguments.size())
                return false;
            *out = arguments.at(++i);
            return true;
        };
        // Returns before the remaining arguments and the combination checks are looked at:
        // "--version --bogus" succeeds, while "--bogus --version" fails at its first argument.
        if (arg == QLatin1String("--version")) {
            cl.mode = Mode::Version;
            return cl;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            cl.mode = Mode::Help;
            return cl;
        } else if (arg == QLatin1String("--headless")) {
            headless = true;
        } else if (arg == QLatin1String("--status")) {
            status = true;
        } else if (arg == QLatin1String("--check")) {
            check = true;
        } else if (arg == QLatin1String("--json")) {
            cl.json = true;
        } else if (arg == QLatin1String("--max-age")) {
            QString text;
            bool ok = false;
            // When the value is missing, ok stays false, so a missing number, text such as "5m"
            // and a number too large for an int all end in the same message as 0 or a negative
            // number.
            const int minutes = value(&text) ? text.toInt(&ok) : 0;
            if (!ok || minutes <= 0)
                return fail(QStringLiteral("--max-age needs a whole number of minutes above 0"));
            cl.maxAgeMinutes = minutes;
        } else if (arg == QLatin1String("--run")) {
            // The name is checked here, so a command line in job mode carries a name from
            // jobNames. When the option is repeated, the last job is the one kept.
            if (!value(&cl.job))
                return fail(QStringLiteral("--run needs a job name"));
            if (!jobNames().contains(cl.job))
                return fail(QStringLiteral("unknown job \"%1\"; jobs: %2").arg(cl.job, jobNames().join(QStringLiteral(", "))));
            runJob = true;
        } else if (arg == QLatin1String("--protect-password")) {
            QString key;
            if (!value(&key))
                return fail(QStringLiteral("--protect-password needs a key: %1")
                                .arg(ProtectPasswordCommand::keyNames().join(QStringLiteral(", "))));
            // An unknown key is refused during parsing, before any password is asked for. The key
            // kept is the one from the setting found, not the text typed.
            const auto setting = ProtectPasswordCommand::settingFor(key);
            if (!setting)
                return fail(QStringLiteral("unknown key \"%1\" for --protect-password; keys: %2")
                                .arg(key, ProtectPasswordCommand::keyNames().join(QStringLiteral(", "))));
            cl.passwordKey = setting->key;
            protectPassword = true;
        } else if (arg == QLatin1String("--release-addition") || arg == QLatin1String("--addition-on-platform")
            || arg == QLatin1String("--acknowledge-addition")) {
            // The value has to be fetched before the emptiness test, since additionKey is filled
            // by that call. Only an empty key is refused here; whether it names an addition is not
            // checked by the parser.
            if (!value(&cl.additionKey) || cl.additionKey.isEmpty())
                return fail(QStringLiteral("%1 needs an addition as borderô/aditivo/cedente/área").arg(arg));
            // The three options share additionKey, and the flag set here is what tells them apart.
            // Giving two different ones sets two flags and is refused after the loop.
            if (arg == QLatin1String("--release-addition"))
                releaseAddition = true;
            else if (arg == QLatin1String("--addition-on-platform"))
                additionOnPlatform = true;
            else
                acknowledgeAddition = true;
        } else if (arg == QLatin1String("--uuid")) {
            // Refusing an empty identifier lets the later check use an empty cl.identifier as the
            // sign that the option was not given.
            if (!value(&cl.identifier) || cl.identifier.isEmpty())
                return fail(QStringLiteral("--uuid needs the platform's identifier"));
        } else if (arg == QLatin1String("--home")) {
            if (!value(&cl.home) || cl.home.isEmpty())
                return fail(QStringLiteral("--home needs a folder"));
        } else if (arg == QLatin1String("--date")) {
            QString text;
            if (!value(&text))
                return fail(QStringLiteral("--date needs a date as YYYY-MM-DD"));
            const QDate date = QDate::fromString(text, Qt::ISODate);
            // ISO parsing can accept a date followed by more text, such as a time; the length
            // check holds the argument to the ten characters of YYYY-MM-DD.
            if (!date.isValid() || text.size() != 10)
                return fail(QStringLiteral("--date \"%1\" is not a date as YYYY-MM-DD").arg(text));
            cl.date = date;
        } else if (arg == QLatin1String("--open-titles")) {
            cl.openTitles = true;
        } else if (arg == QLatin1String("--save-json")) {
            cl.saveJson = true;
        } else {
            return fail(QStringLiteral("unknown argument \"%1\"").arg(arg));
        }
    }

    // Adds the flags as 0 or 1, so a sum above 1 means two different modes were asked for.
    // Repeating one option still counts once: "--status --status" gives 1, while "--status
    // --check" gives 2.
    if (int(headless) + int(runJob) + int(status) + int(protectPassword) + int(releaseAddition)
            + int(additionOnPlatform) + int(acknowledgeAddition) + int(check)
        > 1)
        return fail(QStringLiteral("--headless, --run, --status, --check, --protect-password, --release-addition, "
                                   "--addition-on-platform and --acknowledge-addition cannot be combined"));
    // From here on, options that would have no effect in the chosen mode are refused rather than
    // ignored. A maximum age that was given is above 0, so it cannot be mistaken for one left out.
    if (!status && (cl.json || cl.maxAgeMinutes))
        return fail(QStringLiteral("--json and --max-age go with --status"));
    if (!runJob && (cl.date || cl.openTitles || cl.saveJson))
        return fail(QStringLiteral("--date, --open-titles and --save-json go with --run"));
    if (!additionOnPlatform && !cl.identifier.isEmpty())
        return fail(QStringLiteral("--uuid goes with --addition-on-platform"));
    // At most one flag is set by now, so the order of this chain decides nothing. With none set
    // the result is the window, for instance for "--home DIR" alone.
    cl.mode = runJob         ? Mode::RunJob
        : headless           ? Mode::Headless
        : status             ? Mode::Status
        : protectPassword    ? Mode::ProtectPassword
        : releaseAddition    ? Mode::ReleaseAddition
        : additionOnPlatform ? Mode::AdditionOnPlatform
        : acknowledgeAddition ? Mode::AcknowledgeAddition
        : check              ? Mode::Check
                             : Mode::Window;
    return cl;
}

} // namespace veltrano
