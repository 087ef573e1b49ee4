#include "app/commands/CommandLine.h"

#include "app/commands/ProtectPasswordCommand.h"
#include "app/status/MonitorStatus.h"

#include <QHash>

namespace veltrano {

const QStringList &CommandLine::jobNames()
{
    static const QStringList names { QStringLiteral("cycle"), QStringLiteral("cycle-manual"),
        QStringLiteral("merchants"), QStringLiteral("buyers"), QStringLiteral("operations") };
    return names;
}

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
        "                                             records left sending or not written back), 2 (critical: the "
        "last\n"
        "                                             cycle failed, or ended more than MINUTES ago), 3 (unknown:\n"
        "                                             the arguments are wrong, or the monitoring record in\n"
        "                                             DIR/monitor/ is missing, as before the first cycle, or\n"
        "                                             cannot be read)\n"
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
        "  veltrano -V, --version                     the program's version\n"
        "  veltrano -h, --help                        this text\n"
        "An option's value follows it (--max-age 30) or comes after \"=\" (--max-age=30); -- ends the options.\n"
        "Wrong arguments are a usage error: one line on stderr, exit 2 (with --max-age: stdout, exit 3).\n"
        "Without --home the program's folder is $VELTRANO_HOME, else the executable's folder when it may be\n"
        "written, else ~/.config/veltrano ($XDG_CONFIG_HOME/veltrano).\n");
}

namespace {

// The options the program knows; every other argument is a usage error.
struct OptionSpec {
    const char *name;
    char shortName; // 0: none
    bool takesValue;
};

constexpr OptionSpec options[] = {
    { "--help", 'h', false },
    { "--version", 'V', false },
    { "--headless", 0, false },
    { "--run", 0, true },
    { "--status", 0, false },
    { "--check", 0, false },
    { "--json", 0, false },
    { "--max-age", 0, true },
    { "--protect-password", 0, true },
    { "--release-addition", 0, true },
    { "--addition-on-platform", 0, true },
    { "--acknowledge-addition", 0, true },
    { "--uuid", 0, true },
    { "--home", 0, true },
    { "--date", 0, true },
    { "--open-titles", 0, false },
    { "--save-json", 0, false },
};

const OptionSpec *findOption(const QString &name)
{
    for (const OptionSpec &spec : options) {
        if (name == QLatin1String(spec.name)
            || (spec.shortName && name.size() == 2 && name[0] == u'-' && name[1] == QLatin1Char(spec.shortName)))
            return &spec;
    }
    return nullptr;
}

// "a", "a e b", "a, b e c".
QString listed(const QStringList &names)
{
    if (names.size() <= 1)
        return names.value(0);
    return names.first(names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" e ") + names.last();
}

// The monitoring form is told by --max-age wherever it stands among the options, also when something before it
// is wrong: a monitoring system reads an UNKNOWN, never a CRITICAL, from a check it was set up with badly.
bool holdsMaxAge(const QStringList &arguments)
{
    for (const QString &arg : arguments) {
        if (arg == QLatin1String("--"))
            return false;
        if (arg == QLatin1String("--max-age") || arg.startsWith(QLatin1String("--max-age=")))
            return true;
    }
    return false;
}

} // namespace

QString CommandLine::UsageError::line() const
{
    const QString text = problem + QStringLiteral(" (veja veltrano --help)");
    return monitoringForm ? MonitorStatus::unknownLine(text) : QStringLiteral("veltrano: ") + text;
}

std::optional<CommandLine> CommandLine::parse(const QStringList &arguments, UsageError *error)
{
    CommandLine cl;
    QStringList modesGiven; // the options that choose what the program does, in the order given
    QStringList statusOnly;
    QStringList runOnly;
    auto fail = [&](const QString &problem) {
        if (error)
            *error = UsageError { problem, holdsMaxAge(arguments) };
        return std::optional<CommandLine>();
    };
    auto chooseMode = [&](const QString &name) {
        if (!modesGiven.contains(name))
            modesGiven << name;
    };

    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (!optionsEnded && arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !arg.startsWith(u'-') || arg == QLatin1String("-"))
            return fail(QStringLiteral("argumento inesperado \"%1\"").arg(arg));

        const qsizetype equals = arg.startsWith(QLatin1String("--")) ? arg.indexOf(u'=') : -1;
        const QString written = equals < 0 ? arg : arg.first(equals);
        const OptionSpec *spec = findOption(written);
        if (!spec)
            return fail(QStringLiteral("opção desconhecida \"%1\"").arg(written));
        const QString name = QLatin1String(spec->name);
        if (!spec->takesValue && equals >= 0)
            return fail(QStringLiteral("%1 não leva valor (\"%2\")").arg(name, arg));
        // A value is the rest of the argument after "=", else the next argument whatever it looks like.
        std::optional<QString> value;
        if (equals >= 0)
            value = arg.sliced(equals + 1);
        else if (spec->takesValue && i + 1 < arguments.size())
            value = arguments.at(++i);
        const QString text = value.value_or(QString());

        if (name == QLatin1String("--version")) {
            cl.mode = Mode::Version;
            return cl;
        } else if (name == QLatin1String("--help")) {
            cl.mode = Mode::Help;
            return cl;
        } else if (name == QLatin1String("--headless") || name == QLatin1String("--status")
            || name == QLatin1String("--check")) {
            chooseMode(name);
        } else if (name == QLatin1String("--json")) {
            cl.json = true;
            statusOnly << name;
        } else if (name == QLatin1String("--max-age")) {
            bool ok = false;
            const int minutes = text.toInt(&ok);
            if (!ok || minutes <= 0)
                return fail(QStringLiteral("--max-age precisa de um número inteiro de minutos acima de 0"));
            cl.maxAgeMinutes = minutes;
            statusOnly << name;
        } else if (name == QLatin1String("--run")) {
            if (!value)
                return fail(QStringLiteral("--run precisa do nome de um trabalho: %1")
                                .arg(jobNames().join(QStringLiteral(", "))));
            if (!jobNames().contains(text))
                return fail(QStringLiteral("trabalho desconhecido \"%1\" (trabalhos: %2)")
                                .arg(text, jobNames().join(QStringLiteral(", "))));
            cl.job = text;
            chooseMode(name);
        } else if (name == QLatin1String("--protect-password")) {
            const QString keys = ProtectPasswordCommand::keyNames().join(QStringLiteral(", "));
            if (!value)
                return fail(QStringLiteral("--protect-password precisa de uma chave: %1").arg(keys));
            const auto setting = ProtectPasswordCommand::settingFor(text);
            if (!setting)
                return fail(
                    QStringLiteral("chave desconhecida \"%1\" para --protect-password (chaves: %2)").arg(text, keys));
            cl.passwordKey = setting->key;
            chooseMode(name);
        } else if (name == QLatin1String("--release-addition") || name == QLatin1String("--addition-on-platform")
            || name == QLatin1String("--acknowledge-addition")) {
            if (text.isEmpty())
                return fail(QStringLiteral("%1 precisa de um aditivo como borderô/aditivo/cedente/área").arg(name));
            cl.additionKey = text;
            chooseMode(name);
        } else if (name == QLatin1String("--uuid")) {
            if (text.isEmpty())
                return fail(QStringLiteral("--uuid precisa do identificador do aditivo na plataforma"));
            cl.identifier = text;
        } else if (name == QLatin1String("--home")) {
            if (text.isEmpty())
                return fail(QStringLiteral("--home precisa de uma pasta"));
            cl.home = text;
        } else if (name == QLatin1String("--date")) {
            if (!value)
                return fail(QStringLiteral("--date precisa de uma data como YYYY-MM-DD"));
            const QDate date = QDate::fromString(text, Qt::ISODate);
            if (!date.isValid() || text.size() != 10)
                return fail(QStringLiteral("--date \"%1\" não é uma data como YYYY-MM-DD").arg(text));
            cl.date = date;
            runOnly << name;
        } else if (name == QLatin1String("--open-titles")) {
            cl.openTitles = true;
            runOnly << name;
        } else if (name == QLatin1String("--save-json")) {
            cl.saveJson = true;
            runOnly << name;
        }
    }

    if (modesGiven.size() > 1)
        return fail(QStringLiteral("%1 não podem ser usados juntos").arg(listed(modesGiven)));
    const QString mode = modesGiven.value(0);
    const auto goesWith = [&](QStringList given, const char *with) {
        given.removeDuplicates();
        return fail(QStringLiteral("%1 só %2 com %3")
                        .arg(listed(given), given.size() == 1 ? QStringLiteral("vale") : QStringLiteral("valem"),
                            QLatin1String(with)));
    };
    if (mode != QLatin1String("--status") && !statusOnly.isEmpty())
        return goesWith(statusOnly, "--status");
    if (mode != QLatin1String("--run") && !runOnly.isEmpty())
        return goesWith(runOnly, "--run");
    if (mode != QLatin1String("--addition-on-platform") && !cl.identifier.isEmpty())
        return goesWith({ QStringLiteral("--uuid") }, "--addition-on-platform");

    static const QHash<QString, Mode> modes {
        { QStringLiteral("--headless"), Mode::Headless },
        { QStringLiteral("--run"), Mode::RunJob },
        { QStringLiteral("--status"), Mode::Status },
        { QStringLiteral("--check"), Mode::Check },
        { QStringLiteral("--protect-password"), Mode::ProtectPassword },
        { QStringLiteral("--release-addition"), Mode::ReleaseAddition },
        { QStringLiteral("--addition-on-platform"), Mode::AdditionOnPlatform },
        { QStringLiteral("--acknowledge-addition"), Mode::AcknowledgeAddition },
    };
    cl.mode = modes.value(mode, Mode::Window);
    return cl;
}

} // namespace veltrano
