/*
 * Checks how command-line arguments become a mode with its options, and what is said when they are
 * wrong. Both tests go through parse(), a helper that turns plain literals into the list
 * CommandLine::parse() takes; a result means success, and an empty optional comes with a message
 * in the error string.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

using veltrano::CommandLine;

namespace {

// The arguments go in without the program's name. Callers that expect success may leave out the
// error string.
std::optional<CommandLine> parse(std::initializer_list<const char *> args, QString *error = nullptr)
{
    QStringList list;
    for (const char *a : args)
        list << QString::fromUtf8(a);
    return CommandLine::parse(list, error);
}

} // namespace

// Each mode is given with the options that belong to it. The assertions on the optional come first
// because the fields are read through it.
TEST(CommandLine, ModesAndOptions)
{
    auto window = parse({});
    ASSERT_TRUE(window);
    EXPECT_EQ(window->mode, CommandLine::Mode::Window);

    auto headless = parse({"--headless", "--home", "/tmp/x"});
    ASSERT_TRUE(headless);
    EXPECT_EQ(headless->mode, CommandLine::Mode::Headless);
    EXPECT_EQ(headless->home, QStringLiteral("/tmp/x"));

    auto run = parse({"--run", "cycle-manual", "--date", "2024-03-05", "--open-titles", "--save-json"});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->mode, CommandLine::Mode::RunJob);
    EXPECT_EQ(run->job, QStringLiteral("cycle-manual"));
    EXPECT_EQ(run->date, QDate(2024, 3, 5));
    EXPECT_TRUE(run->openTitles);
    EXPECT_TRUE(run->saveJson);

    auto monitor = parse({"--status", "--max-age", "30", "--json"});
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->mode, CommandLine::Mode::Status);
    EXPECT_EQ(monitor->maxAgeMinutes, 30);
    EXPECT_TRUE(monitor->json);

    auto check = parse({"--check"});
    ASSERT_TRUE(check);
    EXPECT_EQ(check->mode, CommandLine::Mode::Check);

    auto onPlatform = parse({"--addition-on-platform", "1024/2/17/1", "--uuid", "6f1c2a9e-0d4b-4c55-9a77-31e0b2c4d5e6"});
    ASSERT_TRUE(onPlatform);
    EXPECT_EQ(onPlatform->mode, CommandLine::Mode::AdditionOnPlatform);
    EXPECT_EQ(onPlatform->additionKey, QStringLiteral("1024/2/17/1"));
    EXPECT_EQ(onPlatform->identifier, QStringLiteral("6f1c2a9e-0d4b-4c55-9a77-31e0b2c4d5e6"));

    auto version = parse({"--version"});
    ASSERT_TRUE(version);
    EXPECT_EQ(version->mode, CommandLine::Mode::Version);
}

TEST(CommandLine, UsageErrorsSayWhatIsWrong)
{
    struct Case {
        // An initializer_list does not own its elements. The braces in the table below keep them
        // alive as long as the table itself; a Case copied out of it would be left pointing to
        // nothing.
        std::initializer_list<const char *> args;
        const char *messagePart;
    };
    // Two kinds of bad date give the same message: 05/03/2024 has the wrong form, and 2024-02-30
    // has the right form but names no existing day.
    const Case cases[] = {
        {{"--run"}, "needs a job"},
        {{"--run", "export"}, "unknown job \"export\""},
        {{"--run", "cycle", "--date", "05/03/2024"}, "is not a date"},
        {{"--run", "cycle", "--date", "2024-02-30"}, "is not a date"},
        {{"--headless", "--run", "cycle"}, "cannot be combined"},
        {{"--date", "2024-03-05"}, "go with --run"},
        {{"--frobnicate"}, "unknown argument"},
        {{"--home"}, "needs a folder"},
        {{"--status", "--max-age", "0"}, "whole number of minutes"},
        {{"--json"}, "go with --status"},
        {{"--check", "--status"}, "cannot be combined"},
        {{"--release-addition"}, "needs an addition"},
        {{"--release-addition", "1/2/3/4", "--uuid", "x"}, "--uuid goes with --addition-on-platform"},
    };
    for (const Case &c : cases) {
        // A new string for each case, so that a message left by the one before cannot satisfy the
        // check.
        QString error;
        EXPECT_FALSE(parse(c.args, &error)) << c.messagePart;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.messagePart))) << error.toStdString();
    }
}
