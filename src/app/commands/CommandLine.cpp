/*
 * Turns the program's arguments into a CommandLine, or into a usage error that fits on one line.
 * The parser walks the arguments once, looks each option up in a table, stores its value and notes
 * which options choose a mode or depend on one. Whether they go together is checked after the
 * walk, so the order in which they were written does not matter for that. The first problem found
 * ends the parsing, and help or version end it at once with success. The error remembers whether a
 * monitoring check was asked for, which decides how its line is worded.
 */
#include "app/commands/CommandLine.h"

#include "app/commands/ProtectPasswordCommand.h"
#include "app/status/MonitorStatus.h"

#include <QHash>

namespace veltrano {

// The check of --run and its error messages both use this list, so a name added here is accepted
// and listed there. The usage text spells the names out itself and has to be changed along with
// it.
const QStringList &CommandLine::jobNames()
{
    static const QStringList names { QStringLiteral("cycle"), QStringLiteral("cycle-manual"),
        QStringLiteral("merchants"), QStringLiteral("buyers"), QStringLiteral("operations") };
    return names;
}

// Written by hand, not built from the option table or the job list: a new option, job or password
// key needs its words here as well.
QString CommandLine::usage()
{
    return QStringLiteral(
        "uso:\n"
        "  veltrano [--home PASTA]\n"
        "      a janela\n"
        "  veltrano --headless [--home PASTA]\n"
        "      o modo automático, sem janela\n"
        "  veltrano --run TRABALHO [--home PASTA] [--date YYYY-MM-DD] [--open-titles] [--save-json]\n"
        "      um trabalho, e termina; TRABALHO é um destes: cycle, cycle-manual, merchants, buyers,\n"
        "      operations\n"
        "  veltrano --status [--home PASTA]\n"
        "      o trabalho pendente e como terminou o último ciclo; sai com 1 quando o banco de dados não\n"
        "      responde\n"
        "  veltrano --protect-password CHAVE [--home PASTA]\n"
        "      lê uma senha da entrada padrão e a grava na forma protegida como CHAVE, uma destas:\n"
        "      PassAut (Veltrano.ini), DbPassword, FallbackPassword, DefaultPassword, MailPassword\n"
        "      (Veltrano.install.ini); só o arquivo de chave do usuário que o executa a revela:\n"
        "      $VELTRANO_KEY_FILE, senão ~/.config/veltrano/secret.key\n"
        "  veltrano --status --max-age MINUTOS [--max-age-warning MINUTOS] [--json] [--home PASTA]\n"
        "      para o monitoramento: uma linha; sai com 0 (ok), 1 (atenção: aditivos em dúvida, marcados\n"
        "      como enviados sem identificador por este programa, registros deixados em envio ou não\n"
        "      gravados no banco, o último ciclo terminou há mais dos minutos de --max-age-warning),\n"
        "      2 (crítico: o último ciclo falhou, ou terminou há mais dos minutos de --max-age),\n"
        "      3 (desconhecido: os argumentos estão errados, ou o registro de monitoramento em\n"
        "      PASTA/monitor/ falta, como antes do primeiro ciclo, ou não pode ser lido)\n"
        "  veltrano --status --json [--home PASTA]\n"
        "      os mesmos fatos em JSON\n"
        "  veltrano --check [--home PASTA]\n"
        "      experimenta o que um ciclo precisa (configurações, banco de dados, login na plataforma,\n"
        "      pastas) sem mudar nada; sai com 1 quando uma etapa falha\n"
        "  veltrano --release-addition ADITIVO [--home PASTA]\n"
        "      um aditivo em dúvida (marcado em envio no banco por qualquer instalação) não está na\n"
        "      plataforma: volta aos pendentes e o próximo ciclo o envia; ADITIVO é\n"
        "      borderô/aditivo/cedente/área, como --status o lista; desfaz também um\n"
        "      --addition-on-platform anterior que nenhum ciclo gravou ainda\n"
        "  veltrano --addition-on-platform ADITIVO [--uuid ID] [--home PASTA]\n"
        "      um aditivo em dúvida já está na plataforma: fica marcado como enviado (com o\n"
        "      identificador, quando dado)\n"
        "  veltrano --acknowledge-addition ADITIVO [--home PASTA]\n"
        "      o operador viu que o aditivo foi marcado como enviado sem identificador, ou recebido duas\n"
        "      vezes pela plataforma: --status e o monitoramento deixam de avisar dele\n"
        "  veltrano --console-user NOME [--remove] [--home PASTA]\n"
        "      cria a conta NOME do console no navegador, ou troca a sua senha, lida da entrada padrão;\n"
        "      com --remove, apaga a conta\n"
        "  veltrano -V, --version\n"
        "      a versão do programa\n"
        "  veltrano -h, --help\n"
        "      este texto\n"
        "O valor de uma opção vem depois dela (--max-age 30) ou depois de \"=\" (--max-age=30); -- termina as\n"
        "opções. Argumentos errados são um erro de uso: uma linha na saída de erro, saída 2 (com --max-age:\n"
        "na saída padrão, saída 3). Sem --home, a pasta do programa é $VELTRANO_HOME, senão a pasta do\n"
        "executável quando se pode gravar nela, senão ~/.config/veltrano ($XDG_CONFIG_HOME/veltrano).\n");
}

namespace {

// The options the program knows; every other argument is a usage error.
struct OptionSpec {
    const char *name;
    char shortName; // 0: none
    // Without a value, "=" after the name is an error; with one, the value may also be the
    // following argument.
    bool takesValue;
};

// Decides which options are known and which take a value; what each one does stands in the chain
// of branches in parse. That chain has no final else, so an option added here alone would be
// accepted and have no effect.
constexpr OptionSpec options[] = {
    { "--help", 'h', false },
    { "--version", 'V', false },
    { "--headless", 0, false },
    { "--run", 0, true },
    { "--status", 0, false },
    { "--check", 0, false },
    { "--json", 0, false },
    { "--max-age", 0, true },
    { "--max-age-warning", 0, true },
    { "--protect-password", 0, true },
    { "--release-addition", 0, true },
    { "--addition-on-platform", 0, true },
    { "--acknowledge-addition", 0, true },
    { "--uuid", 0, true },
    { "--console-user", 0, true },
    { "--remove", 0, false },
    { "--home", 0, true },
    { "--date", 0, true },
    { "--open-titles", 0, false },
    { "--save-json", 0, false },
};

// Matches whole names, case included: "-h" is found, "-H", "-hV" and "--max" are not. The result
// points into the constant table, so it stays valid; null means unknown.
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
    // value(0) gives an empty string for an empty list, where last() below needs at least one
    // name.
    if (names.size() <= 1)
        return names.value(0);
    return names.first(names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" e ") + names.last();
}

// The monitoring form is told by --max-age wherever it stands among the options, also when something before it
// is wrong: a monitoring system reads an UNKNOWN, never a CRITICAL, from a check it was set up with badly.
bool holdsMaxAge(const QStringList &arguments)
{
    for (const QString &arg : arguments) {
        // What follows "--" is no option for parse either, so it cannot ask for the monitoring
        // form.
        if (arg == QLatin1String("--"))
            return false;
        // Both names are needed: the comparison takes the whole name or the name with "=", so
        // "--max-age-warning=20" does not match "--max-age".
        for (const QLatin1String option : { QLatin1String("--max-age"), QLatin1String("--max-age-warning") }) {
            if (arg == option || arg.startsWith(option + u'='))
                return true;
        }
    }
    return false;
}

} // namespace

// The monitoring form gets its line from MonitorStatus; otherwise the program's name stands in
// front. Both point to --help.
QString CommandLine::UsageError::line() const
{
    const QString text = problem + QStringLiteral(" (veja veltrano --help)");
    return monitoringForm ? MonitorStatus::unknownLine(text) : QStringLiteral("veltrano: ") + text;
}

// Expects the arguments without the program's name, since the first one is already read as an
// option. On a problem it returns nothing and fills error, which may be null; on success error is
// left as it was.
std::optional<CommandLine> CommandLine::parse(const QStringList &arguments, UsageError *error)
{
    CommandLine cl;
    QStringList modesGiven; // the options that choose what the program does, in the order given
    // These two keep the names as given, repeats included; goesWith takes the repeats out before
    // it words a message.
    QStringList statusOnly;
    QStringList runOnly;
    // Returns the empty result itself, so that "return fail(...)" records the problem and leaves
    // parse in one step. It looks through all the arguments for the monitoring form, as the walk
    // may not have reached --max-age yet.
    auto fail = [&](const QString &problem) {
        if (error)
            *error = UsageError { problem, holdsMaxAge(arguments) };
        return std::optional<CommandLine>();
    };
    // A mode given twice counts once and does not conflict with itself; its value is the later
    // one, so "--run cycle --run buyers" runs buyers.
    auto chooseMode = [&](const QString &name) {
        if (!modesGiven.contains(name))
            modesGiven << name;
    };

    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // The program takes no arguments besides options and their values, so a closing "--" is
        // accepted but anything after it is refused as unexpected.
        if (!optionsEnded && arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !arg.startsWith(u'-') || arg == QLatin1String("-"))
            return fail(QStringLiteral("argumento inesperado \"%1\"").arg(arg));

        // Only long options are split, at the first "=": "--home=a=b" gives the value "a=b", while
        // "-h=1" stays whole and is unknown.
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
        // For "--max-age=30" equals is 9, the name is the first 9 characters and the value is
        // "30". In the other form ++i steps over the value, so that the loop does not read it as
        // an option.
        if (equals >= 0)
            value = arg.sliced(equals + 1);
        else if (spec->takesValue && i + 1 < arguments.size())
            value = arguments.at(++i);
        // A missing value and an empty one ("--uuid=") look the same here. Branches that must tell
        // them apart test value; those that refuse both test text.
        const QString text = value.value_or(QString());

        // Help and version return without looking at later arguments or at the checks after the
        // loop, so they win over a mode already given. A mistake standing before them is still
        // reported.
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
        } else if (name == QLatin1String("--max-age") || name == QLatin1String("--max-age-warning")) {
            // toInt also fails on an empty text, on "30m" and on numbers too large for an int, so
            // a missing value needs no test of its own.
            bool ok = false;
            const int minutes = text.toInt(&ok);
            if (!ok || minutes <= 0)
                return fail(QStringLiteral("%1 precisa de um número inteiro de minutos acima de 0").arg(name));
            (name == QLatin1String("--max-age") ? cl.maxAgeMinutes : cl.maxAgeWarningMinutes) = minutes;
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
            // The key is taken from the setting that was found, not from the text as typed.
            cl.passwordKey = setting->key;
            chooseMode(name);
        } else if (name == QLatin1String("--release-addition") || name == QLatin1String("--addition-on-platform")
            || name == QLatin1String("--acknowledge-addition")) {
            if (text.isEmpty())
                return fail(QStringLiteral("%1 precisa de um aditivo como borderô/aditivo/cedente/área").arg(name));
            // Three modes share this field. They exclude each other after the loop, so the key
            // that remains belongs to the one mode chosen. Its form is not checked here, only that
            // it is not empty.
            cl.additionKey = text;
            chooseMode(name);
        } else if (name == QLatin1String("--console-user")) {
            if (text.isEmpty())
                return fail(QStringLiteral("--console-user precisa do nome do operador"));
            cl.consoleUser = text;
            chooseMode(name);
        } else if (name == QLatin1String("--remove")) {
            // Not a mode of its own: whether --console-user was given too is checked after the
            // loop, so it may stand before or after it.
            cl.removeConsoleUser = true;
        } else if (name == QLatin1String("--uuid")) {
            if (text.isEmpty())
                return fail(QStringLiteral("--uuid precisa do identificador do aditivo na plataforma"));
            cl.identifier = text;
        } else if (name == QLatin1String("--home")) {
            if (text.isEmpty())
                return fail(QStringLiteral("--home precisa de uma pasta"));
            // Goes with every mode, so it is noted in none of the lists; the last one given
            // counts.
            cl.home = text;
        } else if (name == QLatin1String("--date")) {
            if (!value)
                return fail(QStringLiteral("--date precisa de uma data como YYYY-MM-DD"));
            const QDate date = QDate::fromString(text, Qt::ISODate);
            // Qt's ISO reading accepts a date followed by more text, such as "2024-05-01T10:00";
            // the length of 10 refuses that.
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

    // Checked first, because the checks below compare against a single mode: "--status --check"
    // stops here with both names in the message.
    if (modesGiven.size() > 1)
        return fail(QStringLiteral("%1 não podem ser usados juntos").arg(listed(modesGiven)));
    // Empty when no mode was given, which differs from every name below; "--json" alone is
    // therefore refused rather than ignored by the window.
    const QString mode = modesGiven.value(0);
    // Takes its list by value to remove repeats, and counts afterwards to choose the verb:
    // "--date" twice gives "--date só vale com --run", "--date" and "--save-json" give "--date e
    // --save-json só valem com --run".
    const auto goesWith = [&](QStringList given, const char *with) {
        given.removeDuplicates();
        return fail(QStringLiteral("%1 só %2 com %3")
                        .arg(listed(given), given.size() == 1 ? QStringLiteral("vale") : QStringLiteral("valem"),
                            QLatin1String(with)));
    };
    if (mode != QLatin1String("--status") && !statusOnly.isEmpty())
        return goesWith(statusOnly, "--status");
    // Has to come before the comparison below, which reads both limits and needs --max-age to be
    // set.
    if (cl.maxAgeWarningMinutes && !cl.maxAgeMinutes)
        return goesWith({ QStringLiteral("--max-age-warning") }, "--max-age");
    // Equal limits are allowed; 60 with a --max-age of 30 is refused.
    if (cl.maxAgeWarningMinutes && *cl.maxAgeWarningMinutes > *cl.maxAgeMinutes)
        return fail(QStringLiteral("--max-age-warning (%1 min) não pode passar de --max-age (%2 min)")
                        .arg(*cl.maxAgeWarningMinutes)
                        .arg(*cl.maxAgeMinutes));
    if (mode != QLatin1String("--run") && !runOnly.isEmpty())
        return goesWith(runOnly, "--run");
    if (mode != QLatin1String("--console-user") && cl.removeConsoleUser)
        return goesWith({ QStringLiteral("--remove") }, "--console-user");
    // The loop refuses an empty --uuid, so an empty identifier here means that the option was not
    // given.
    if (mode != QLatin1String("--addition-on-platform") && !cl.identifier.isEmpty())
        return goesWith({ QStringLiteral("--uuid") }, "--addition-on-platform");

    // The keys must be spelled as the names passed to chooseMode: a mode missing here would fall
    // back to the window below.
    static const QHash<QString, Mode> modes {
        { QStringLiteral("--headless"), Mode::Headless },
        { QStringLiteral("--run"), Mode::RunJob },
        { QStringLiteral("--status"), Mode::Status },
        { QStringLiteral("--check"), Mode::Check },
        { QStringLiteral("--protect-password"), Mode::ProtectPassword },
        { QStringLiteral("--release-addition"), Mode::ReleaseAddition },
        { QStringLiteral("--addition-on-platform"), Mode::AdditionOnPlatform },
        { QStringLiteral("--acknowledge-addition"), Mode::AcknowledgeAddition },
        { QStringLiteral("--console-user"), Mode::ConsoleUser },
    };
    // No mode given leaves an empty name, which is not in the table, and so the window is chosen.
    cl.mode = modes.value(mode, Mode::Window);
    return cl;
}

} // namespace veltrano
