#include "app/log/PersistentLog.h"
#include "gui/WindowHost.h"
#include "util/TempDir.h"
#include "util/Utf8Text.h"

#include <gtest/gtest.h>

using veltrano::PersistentLog;

namespace {

using testutil::s;

TEST(WindowHost, CopiesEntriesAndMessageBoxesToThePersistentLogAndKeepsThePasswordInUseOut)
{
    testutil::TempDir home;
    PersistentLog::Options options;
    options.filePath = home.file(s("log/veltrano.log"));
    PersistentLog log(options);
    veltrano::WindowHost host;
    host.setPersistentLog(&log);
    host.setPlatformLogin({ s("http://127.0.0.1/api/v1/"), s("agent@example.com"), s("typed-pw") });
    host.addLogEntry(s("Retornando Token.."));
    host.recordMessageBox(PersistentLog::Severity::Error, s("login with typed-pw refused"));

    // The log is still open here, so both entries must already be in the file without a close.
    QStringList lines = QString::fromUtf8(testutil::readFileBytes(options.filePath)).split(u'\n');
    // A trailing newline leaves an empty last element after the split.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(s(" info Retornando Token..")));
    EXPECT_TRUE(lines[1].contains(s(" error login with *** refused"))) << lines[1].toStdString();
}

} // namespace
