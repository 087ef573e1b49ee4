#include "app/CommandLine.h"

#include <gtest/gtest.h>

using veltrano::CommandLine;

namespace {

std::optional<CommandLine> parse(std::initializer_list<const char *> args, QString *error = nullptr)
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

    auto version = parse({"--version"});
    ASSERT_TRUE(version);
    EXPECT_EQ(version->mode, CommandLine::Mode::Version);
}

TEST(CommandLine, UsageErrorsSayWhatIsWrong)
{
    struct Case {
        std::initializer_list<const char *> args;
        const char *messagePart;
    };
    const Case cases[] = {
        {{"--run"}, "needs a job"},
        {{"--run", "export"}, "unknown job \"export\""},
        {{"--run", "cycle", "--date", "05/03/2024"}, "is not a date"},
        {{"--run", "cycle", "--date", "2024-02-30"}, "is not a date"},
        {{"--headless", "--run", "cycle"}, "cannot be combined"},
        {{"--date", "2024-03-05"}, "go with --run"},
        {{"--frobnicate"}, "unknown argument"},
        {{"--home"}, "needs a folder"},
    };
    for (const Case &c : cases) {
        QString error;
        EXPECT_FALSE(parse(c.args, &error)) << c.messagePart;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.messagePart))) << error.toStdString();
    }
}
