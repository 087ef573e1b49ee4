#include "app/folder/HomeFolder.h"

#include "util/QtPrinters.h"
#include "util/TempDir.h"
#include "util/Utf8Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using veltrano::HomeFolder;

namespace {

using testutil::s;

struct HomeCase {
    const char *name;
    const char *flag; // --home
    // An empty string here is a variable that is set but empty, which differs from nullptr: the
    // variable is then put into the environment without a value.
    const char *veltranoHome; // VELTRANO_HOME; nullptr: unset
    const char *xdgConfigHome; // XDG_CONFIG_HOME; nullptr: unset
    const char *executableFolder; // relative to the case's root unless absolute
    bool executableFolderWritable;
    const char *expected; // relative to the case's root
    HomeFolder::Source source;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HomeCase; without it a failing case is printed as raw bytes.
void PrintTo(const HomeCase &c, std::ostream *out)
{
    *out << c.name;
}

class HomeChoice : public ::testing::TestWithParam<HomeCase> { };

// The rows differ from each other in few inputs, so a failure points at one rule. With no flag, no
// VELTRANO_HOME, "xdg" and an unwritable "bin", the expected path is <root>/xdg/veltrano.
const HomeCase homeCases[] = {
    { "FlagWinsOverEverything", "flag", "env", "xdg", "bin", true, "flag", HomeFolder::Source::CommandLine },
    { "EnvironmentWithoutFlag", "", "env", "xdg", "bin", true, "env", HomeFolder::Source::Environment },
    { "EmptyEnvironmentCountsAsUnset", "", "", nullptr, "bin", true, "bin", HomeFolder::Source::ExecutableFolder },
    { "WritableExecutableFolder", "", nullptr, "xdg", "bin", true, "bin", HomeFolder::Source::ExecutableFolder },
    { "ExecutableFolderNotWritable", "", nullptr, "xdg", "bin", false, "xdg/veltrano",
        HomeFolder::Source::ConfigurationFolder },
    { "NoXdgConfigHomeMeansDotConfig", "", nullptr, nullptr, "bin", false, "user/.config/veltrano",
        HomeFolder::Source::ConfigurationFolder },
    { "RelativeXdgConfigHomeIsIgnored", "", nullptr, "relative/cfg", "bin", false, "user/.config/veltrano",
        HomeFolder::Source::ConfigurationFolder },
    // Installed in the system's folders: even a user who may write there (root) keeps his files elsewhere.
    { "InstalledUnderUsrEvenWhenWritable", "", nullptr, "xdg", "/usr/bin", true, "xdg/veltrano",
        HomeFolder::Source::ConfigurationFolder },
    { "InstalledUnderUsrLocal", "", nullptr, "xdg", "/usr/local/bin", true, "xdg/veltrano",
        HomeFolder::Source::ConfigurationFolder },
};

TEST_P(HomeChoice, PicksTheFolderByFlagEnvironmentExecutableFolderAndConfigurationFolder)
{
    const HomeCase &c = GetParam();
    testutil::TempDir root;
    // Absolute paths and "relative/..." stay as they are; other names are folders of the case's root.
    const auto inRoot = [&](const char *path) {
        // "bin" becomes <root>/bin and "/usr/bin" stays. "relative/cfg" must reach choose() still
        // relative, or the row about ignoring it would test an absolute path.
        const QString text = s(path);
        return QDir::isAbsolutePath(text) || text.startsWith(u"relative/") ? text : root.file(text);
    };
    // Starts empty rather than as a copy of the system environment, so variables set on the
    // machine cannot change a result. HOME points into the root, which keeps the .config rows out
    // of the user's real folder.
    QProcessEnvironment environment;
    environment.insert(s("HOME"), root.file(s("user")));
    if (c.veltranoHome)
        environment.insert(s("VELTRANO_HOME"), *c.veltranoHome ? inRoot(c.veltranoHome) : QString());
    if (c.xdgConfigHome)
        environment.insert(s("XDG_CONFIG_HOME"), inRoot(c.xdgConfigHome));
    const QString executableFolder = inRoot(c.executableFolder);
    QStringList asked;
    // Answers from the row instead of the disk, so the outcome does not depend on the rights of
    // the user running the tests, and records each folder it is asked about.
    const auto writable = [&](const QString &folder) {
        asked << folder;
        return c.executableFolderWritable;
    };

    const HomeFolder home
        = HomeFolder::choose(*c.flag ? inRoot(c.flag) : QString(), executableFolder, environment, writable);
    EXPECT_EQ(home.path, QDir::cleanPath(inRoot(c.expected)));
    EXPECT_EQ(home.source, c.source);
    // Only this source is checked on disk: the other rows name folders such as "bin" that the test
    // never makes.
    if (home.source == HomeFolder::Source::ConfigurationFolder) {
        EXPECT_TRUE(QDir(home.path).exists()) << "the configuration folder is made on first use";
    }
    // Passes too when nothing was asked; the loop only forbids testing another folder.
    for (const QString &folder : asked) {
        EXPECT_EQ(folder, executableFolder) << "only the executable's folder is tested for writing";
    }
}

// The row's name becomes the end of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, HomeChoice, ::testing::ValuesIn(homeCases),
    [](const ::testing::TestParamInfo<HomeCase> &info) { return std::string(info.param.name); });

TEST(HomeFolder, ARelativeFlagIsTakenFromTheCurrentFolderAndNamedAtStart)
{
    const HomeFolder home = HomeFolder::choose(s("some/where"), s("/opt/x"), QProcessEnvironment());
    EXPECT_EQ(home.path, QDir::current().absoluteFilePath(s("some/where")));
    EXPECT_EQ(home.description(), u"Pasta do programa: " + home.path + u" (indicada por --home)");
}

TEST(HomeFolder, AConfigurationFolderThatCannotBeMadeIsAnErrorNamingIt)
{
    testutil::TempDir root;
    // A regular file where the parent folder should be makes creation fail even for root, whom
    // permission bits would not stop.
    testutil::writeFileBytes(root.file(s("file")), "not a folder");
    QProcessEnvironment environment;
    environment.insert(s("XDG_CONFIG_HOME"), root.file(s("file")));
    try {
        HomeFolder::choose(QString(), s("/usr/bin"), environment);
        FAIL() << "no error";
    } catch (const HomeFolder::Error &error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(root.file(s("file/veltrano")))) << error.what();
    }
}

// The commands that change nothing (--check, --status) leave a missing configuration folder missing.
TEST(HomeFolder, AConfigurationFolderIsMadeOnlyWhenAskedFor)
{
    testutil::TempDir root;
    QProcessEnvironment environment;
    environment.insert(s("XDG_CONFIG_HOME"), root.file(s("config")));
    // This call must come before the one with the default arguments, which makes the folder and
    // would hide a creation here.
    const HomeFolder left = HomeFolder::choose(
        QString(), s("/usr/bin"), environment, HomeFolder::isWritableFolder, HomeFolder::Missing::Leave);
    EXPECT_EQ(left.path, root.file(s("config/veltrano")));
    EXPECT_EQ(left.source, HomeFolder::Source::ConfigurationFolder);
    EXPECT_FALSE(QFileInfo::exists(root.file(s("config")))) << "made by a command that changes nothing";
    EXPECT_EQ(HomeFolder::choose(QString(), s("/usr/bin"), environment).path, left.path);
    EXPECT_TRUE(QFileInfo(left.path).isDir());
}

// A named folder that is a file (the settings file itself, say) is an error naming it, not a folder without
// settings; a link to a folder and a folder not made yet are folders.
TEST(HomeFolder, ANamedFolderThatIsAFileIsAnErrorNamingIt)
{
    testutil::TempDir root;
    const QString file = root.file(s("Veltrano.ini"));
    testutil::writeFileBytes(file, "[Geral]\r\n");
    for (const bool fromFlag : { true, false }) {
        SCOPED_TRACE(fromFlag ? "--home" : "VELTRANO_HOME");
        QProcessEnvironment environment;
        if (!fromFlag)
            environment.insert(s("VELTRANO_HOME"), file);
        try {
            HomeFolder::choose(fromFlag ? file : QString(), s("/opt/x"), environment);
            // Does not return as FAIL would, so the VELTRANO_HOME pass still runs after a failed
            // --home pass.
            ADD_FAILURE() << "no error";
        } catch (const HomeFolder::Error &error) {
            const QString message = QString::fromUtf8(error.what());
            EXPECT_TRUE(message.contains(file)) << error.what();
            EXPECT_TRUE(message.contains(fromFlag ? s("--home") : s("VELTRANO_HOME"))) << error.what();
        }
    }
    ASSERT_TRUE(QFile::link(root.path(), root.file(s("link"))));
    // The path comes back as the link itself, not resolved to the folder it points to.
    EXPECT_EQ(HomeFolder::choose(root.file(s("link")), s("/opt/x"), QProcessEnvironment()).path, root.file(s("link")));
    EXPECT_EQ(HomeFolder::choose(root.file(s("new")), s("/opt/x"), QProcessEnvironment()).path, root.file(s("new")));
}

TEST(HomeFolder, TheRealWritableTestSeesATemporaryFolderAsWritable)
{
    testutil::TempDir folder;
    EXPECT_TRUE(HomeFolder::isWritableFolder(folder.path()));
    EXPECT_FALSE(HomeFolder::isWritableFolder(folder.file(s("missing"))));
    EXPECT_FALSE(HomeFolder::executableFolder().isEmpty());
}

} // namespace
