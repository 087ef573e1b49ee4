/*
 * Checks how the program's arguments become a mode with its options, or a usage error with its
 * text and exit status. The tests go through a small helper that turns literals into the argument
 * list and hands back the parser's optional result, empty when the line is refused. Accepted lines
 * are checked field by field. Refused ones run through two tables, since an error is told to a
 * person with status 2, but to a monitoring system, in its own form, with status 3.
 */
#include "app/commands/CommandLine.h"

#include <gtest/gtest.h>

using veltrano::CommandLine;

namespace {

// `args` holds the arguments alone, without the program's name. `error` may be left out where a
// test needs no reason for a refusal; the tables pass one and read it after the call.
std::optional<CommandLine> parse(std::initializer_list<const char *> args, CommandLine::UsageError *error = nullptr)
{
    QStringList list;
    for (const char *a : args)
        list << QString::fromUtf8(a);
    return CommandLine::parse(list, error);
}

} // namespace

TEST(CommandLine, ModesAndOptions)
{
    auto window = parse({});
    // An assertion and not an expectation, here and below: the test must stop before an empty
    // optional is dereferenced.
    ASSERT_TRUE(window);
    EXPECT_EQ(window->mode, CommandLine::Mode::Window);

    auto headless = parse({ "--headless", "--home", "/tmp/x" });
    ASSERT_TRUE(headless);
    EXPECT_EQ(headless->mode, CommandLine::Mode::Headless);
    EXPECT_EQ(headless->home, QStringLiteral("/tmp/x"));

    auto run = parse({ "--run", "cycle-manual", "--date", "2024-03-05", "--open-titles", "--save-json" });
    ASSERT_TRUE(run);
    EXPECT_EQ(run->mode, CommandLine::Mode::RunJob);
    EXPECT_EQ(run->job, QStringLiteral("cycle-manual"));
    EXPECT_EQ(run->date, QDate(2024, 3, 5));
    EXPECT_TRUE(run->openTitles);
    EXPECT_TRUE(run->saveJson);

    auto monitor = parse({ "--status", "--max-age", "30", "--json" });
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->mode, CommandLine::Mode::Status);
    EXPECT_EQ(monitor->maxAgeMinutes, 30);
    EXPECT_TRUE(monitor->json);
    EXPECT_FALSE(monitor->maxAgeWarningMinutes);
    // The warning age stands before the age it belongs to, and both are kept. Whether the two fit
    // together can therefore be judged only once the whole line is read, not when the warning age
    // is met.
    auto warned = parse({ "--status", "--max-age-warning", "10", "--max-age", "30" });
    ASSERT_TRUE(warned);
    EXPECT_EQ(warned->maxAgeWarningMinutes, 10);
    EXPECT_EQ(warned->maxAgeMinutes, 30);

    auto check = parse({ "--check" });
    ASSERT_TRUE(check);
    EXPECT_EQ(check->mode, CommandLine::Mode::Check);

    auto onPlatform
        = parse({ "--addition-on-platform", "1024/2/17/1", "--uuid", "6f1c2a9e-0d4b-4c55-9a77-31e0b2c4d5e6" });
    ASSERT_TRUE(onPlatform);
    EXPECT_EQ(onPlatform->mode, CommandLine::Mode::AdditionOnPlatform);
    EXPECT_EQ(onPlatform->additionKey, QStringLiteral("1024/2/17/1"));
    EXPECT_EQ(onPlatform->identifier, QStringLiteral("6f1c2a9e-0d4b-4c55-9a77-31e0b2c4d5e6"));

    auto account = parse({ "--console-user", "ana.souza", "--remove" });
    ASSERT_TRUE(account);
    EXPECT_EQ(account->mode, CommandLine::Mode::ConsoleUser);
    EXPECT_EQ(account->consoleUser, QStringLiteral("ana.souza"));
    EXPECT_TRUE(account->removeConsoleUser);
    EXPECT_FALSE(parse({ "--console-user=ana" })->removeConsoleUser);

    auto version = parse({ "--version" });
    ASSERT_TRUE(version);
    EXPECT_EQ(version->mode, CommandLine::Mode::Version);
}

// The conventions of the system's tools: a value after "=" or as the next argument, "--" ends the options, short
// forms of help and version.
TEST(CommandLine, ValuesTakeEitherFormAndDoubleDashEndsTheOptions)
{
    auto monitor = parse({ "--status", "--max-age=30", "--home=/srv/a=b" });
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->maxAgeMinutes, 30);
    EXPECT_EQ(monitor->home, QStringLiteral("/srv/a=b")) << "only the first = separates the value";

    // The next argument is the value whatever it looks like.
    auto home = parse({ "--headless", "--home", "--status" });
    ASSERT_TRUE(home);
    EXPECT_EQ(home->mode, CommandLine::Mode::Headless);
    EXPECT_EQ(home->home, QStringLiteral("--status"));

    // A closing "--" with nothing after it is accepted and changes nothing.
    auto ended = parse({ "--check", "--" });
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->mode, CommandLine::Mode::Check);

    EXPECT_EQ(parse({ "-h" })->mode, CommandLine::Mode::Help);
    EXPECT_EQ(parse({ "--help" })->mode, CommandLine::Mode::Help);
    EXPECT_EQ(parse({ "-V" })->mode, CommandLine::Mode::Version);
    // Help and version answer as soon as they are read; what stands before them is still checked.
    EXPECT_EQ(parse({ "--run", "cycle", "-h", "--bogus" })->mode, CommandLine::Mode::Help);
    EXPECT_FALSE(parse({ "--bogus", "-V" }));
}

TEST(CommandLine, UsageErrorsSayWhatIsWrongInOneLine)
{
    struct Case {
        // An initializer_list only points at its elements. Those written inside the braces of
        // `cases` live as long as the table does; a list assigned from braces later would be left
        // pointing at elements that are gone.
        std::initializer_list<const char *> args;
        const char *problem;
    };
    // Near pairs mark the borders. "--run" lacks a value, while "--run=" has an empty one, which
    // is an unknown job and does not take "cycle" from the next argument; "--home=" counts as
    // lacking its folder. 2024-02-30 has the right shape but is no day of the calendar. "-hV" is
    // one unknown option, not -h and -V together, and an unknown option is named without its "=3".
    // With three modes given, the first two that differ are named.
    const Case cases[] = {
        { { "--run" }, "--run precisa do nome de um trabalho: cycle, cycle-manual, merchants, buyers, operations" },
        { { "--run", "export" }, "trabalho desconhecido \"export\"" },
        { { "--run=", "cycle" }, "trabalho desconhecido \"\"" },
        { { "--run", "cycle", "--date", "05/03/2024" }, "--date \"05/03/2024\" não é uma data como YYYY-MM-DD" },
        { { "--run", "cycle", "--date=2024-02-30" }, "não é uma data" },
        { { "--headless", "--run", "cycle" }, "--headless e --run não podem ser usados juntos" },
        { { "--check", "--status", "--check" }, "--check e --status não podem ser usados juntos" },
        { { "--date", "2024-03-05", "--save-json" }, "--date e --save-json só valem com --run" },
        { { "--frobnicate" }, "opção desconhecida \"--frobnicate\"" },
        { { "--frobnicate=3" }, "opção desconhecida \"--frobnicate\"" },
        { { "-x" }, "opção desconhecida \"-x\"" },
        { { "-hV" }, "opção desconhecida \"-hV\"" },
        { { "cycle" }, "argumento inesperado \"cycle\"" },
        { { "-" }, "argumento inesperado \"-\"" },
        { { "--check", "--", "--headless" }, "argumento inesperado \"--headless\"" },
        { { "--headless=yes" }, "--headless não leva valor (\"--headless=yes\")" },
        { { "--home" }, "--home precisa de uma pasta" },
        { { "--home=" }, "--home precisa de uma pasta" },
        { { "--json" }, "--json só vale com --status" },
        { { "--release-addition" }, "--release-addition precisa de um aditivo" },
        { { "--release-addition", "1/2/3/4", "--uuid", "x" }, "--uuid só vale com --addition-on-platform" },
        { { "--console-user" }, "--console-user precisa do nome do operador" },
        { { "--headless", "--remove" }, "--remove só vale com --console-user" },
        { { "--console-user", "ana", "--headless" }, "--console-user e --headless não podem ser usados juntos" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.problem);
        CommandLine::UsageError error;
        EXPECT_FALSE(parse(c.args, &error));
        // The table's text needs only to be contained in the problem, so a row may give just the
        // part that matters, as "não é uma data" does.
        EXPECT_TRUE(error.problem.contains(QString::fromUtf8(c.problem))) << error.problem.toStdString();
        EXPECT_FALSE(error.monitoringForm);
        // Status 2 belongs to the ordinary form; the same kind of mistake in a monitoring check
        // ends with 3, as the next test shows.
        EXPECT_EQ(error.exitStatus(), 2);
        EXPECT_EQ(
            error.line(), QStringLiteral("veltrano: ") + error.problem + QStringLiteral(" (veja veltrano --help)"));
        EXPECT_FALSE(error.line().contains(u'\n'));
    }
}

// Whatever is wrong, a command line that holds --max-age is a monitoring check set up badly: UNKNOWN (3), one line
// on stdout for the monitoring system, without the ';' that Nagios cuts at.
TEST(CommandLine, TheMonitoringFormAnswersAUsageErrorAsUnknown)
{
    // The form does not depend on which mistake is found or where: "--bogus" stands before
    // --max-age in one row, --status is missing in another, and a third has an unknown job.
    // --max-age-warning alone is enough too. Ages of 0 are refused, and so is a warning age above
    // the limit, as 31 against 30.
    const std::initializer_list<const char *> cases[] = {
        { "--status", "--max-age", "0" },
        { "--status", "--max-age=soon" },
        { "--status", "--max-age" },
        { "--max-age", "30" },
        { "--status", "--bogus", "--max-age", "30" },
        { "--run", "export", "--max-age=30" },
        { "--status", "--max-age-warning", "10" },
        { "--status", "--max-age-warning=10", "--bogus" },
        { "--status", "--max-age", "30", "--max-age-warning", "0" },
        { "--status", "--max-age", "30", "--max-age-warning", "31" },
    };
    for (const auto &args : cases) {
        CommandLine::UsageError error;
        EXPECT_FALSE(parse(args, &error));
        // The trace comes after the parse because it shows the problem that the parse has just
        // written.
        SCOPED_TRACE(error.problem.toStdString());
        EXPECT_TRUE(error.monitoringForm);
        EXPECT_EQ(error.exitStatus(), 3);
        EXPECT_TRUE(error.line().startsWith(QStringLiteral("VELTRANO UNKNOWN - "))) << error.line().toStdString();
        EXPECT_FALSE(error.line().contains(u';'));
    }
    // After "--" it is no option.
    CommandLine::UsageError error;
    EXPECT_FALSE(parse({ "--status", "--", "--max-age=30" }, &error));
    EXPECT_FALSE(error.monitoringForm);
}

TEST(CommandLine, TheUsageNamesEveryOptionAndJob)
{
    const QString usage = CommandLine::usage();
    // This list is kept by hand: a new option is checked against the usage text only once it is
    // added here.
    for (const char *option : { "--home", "--headless", "--run", "--date", "--open-titles", "--save-json", "--status",
             "--max-age", "--max-age-warning", "--json", "--check", "--protect-password", "--release-addition",
             "--addition-on-platform", "--uuid", "--acknowledge-addition", "--console-user", "--remove",
             "-V, --version", "-h, --help" })
        EXPECT_TRUE(usage.contains(QString::fromUtf8(option))) << option;
    // The jobs come from the parser's own list, so a new job missing from the usage text fails
    // here with no change to the test.
    for (const QString &job : CommandLine::jobNames())
        EXPECT_TRUE(usage.contains(job)) << job.toStdString();
}
