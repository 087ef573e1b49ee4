// A folder the agent writes to cannot be written (the tests run as root, so the folder is replaced by a file):
// the archive folder "Integracao" next to the program, or the working folder where copies of refused documents
// go. The cycle ends with a message that names the problem, an addition the platform took is still written
// back, and once the folder is back the next cycle completes what is left.

#include "faults/FaultSuiteSupport.h"

#include <gtest/gtest.h>

using namespace faults;

namespace {

struct FolderFault {
    const char *name;
    bool archiveFolder; // "Integracao" is replaced by a file; otherwise the working folder is
    bool saveJson;
    const char *script; // the platform's fault script during the faulty cycle
    const char *endsRunWith;
    int exportedByFaultyCycle;
};

const FolderFault folderFaults[] = {
    { "ArchiveFolderIsAFile", true, false, "", "foi aceito pela plataforma e atualizado no banco", 1 },
    { "WorkingFolderIsAFileWhenARefusedDocumentIsCopied", false, true,
        R"({"rules":[{"resource":"titles/add","nth":2,"html":true}]})", "Json-100.txt", 1 },
};

// Names the case in failure messages.
void PrintTo(const FolderFault &c, std::ostream *out)
{
    *out << c.name;
}

class FolderFaults : public ::testing::TestWithParam<FolderFault> { };

void replaceFolderByFile(const QString &folder)
{
    ASSERT_TRUE(QDir(folder).removeRecursively());
    testutil::writeFileBytes(folder, "not a folder");
}

void bringFolderBack(const QString &folder)
{
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
}

} // namespace

TEST_P(FolderFaults, TheCycleEndsWithTheReasonAndNothingIsLost)
{
    const FolderFault &c = GetParam();
    FaultWorld world;
    world.startPlatform(QByteArray(c.script));
    world.host.saveJson = c.saveJson;
    const QString folder
        = c.archiveFolder ? world.programFolder() + QStringLiteral("/Integracao") : world.workingFolder();
    replaceFolderByFile(folder);

    const std::optional<QString> failure = world.runCycle();
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->contains(QString::fromUtf8(c.endsRunWith))) << failure->toStdString();
    EXPECT_TRUE(failure->contains(folder)) << "the message names the folder: " << failure->toStdString();
    EXPECT_EQ(int(world.seeded.pendingReferences.size()) - pendingCount(*world.checker), c.exportedByFaultyCycle);

    bringFolderBack(folder);
    world.startPlatform();
    const std::optional<QString> recovery = world.runCycle();
    ASSERT_FALSE(recovery.has_value()) << recovery->toStdString();
    EXPECT_TRUE(world.host.messages.isEmpty());

    CheckOptions options;
    if (c.archiveFolder)
        options.archiveMayBeMissing = { world.seeded.pendingReferences.first() };
    const Outcome outcome = world.checkNothingLost(options);
    EXPECT_TRUE(outcome.takenTwice.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, FolderFaults, ::testing::ValuesIn(folderFaults),
    [](const ::testing::TestParamInfo<FolderFault> &info) { return std::string(info.param.name); });
