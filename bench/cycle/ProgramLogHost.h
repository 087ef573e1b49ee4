#pragma once

#include "DiscardingHost.h"

#include "app/log/PersistentLog.h"

namespace veltrano::bench {

// A host that shows nothing but keeps the program's own log, as the program without a window does: each log line
// has its secrets taken out once and goes to the rotating log file (PersistentLog) in the program folder.
class ProgramLogHost : public DiscardingHost {
public:
    ProgramLogHost(const PlatformLogin &login, const QString &programFolder)
        : DiscardingHost(login)
        , m_log(PersistentLog::Options { PersistentLog::filePathIn(programFolder) })
    {
        // The secrets the program holds, as it sets them at start-up.
        m_log.scrubber().setSecret(QStringLiteral("PassAut"), login.password);
    }

    void addLogEntry(const QString &entry) override
    {
        DiscardingHost::addLogEntry(entry);
        m_log.recordInFile(PersistentLog::Severity::Info, m_log.scrubbed(entry));
    }

private:
    PersistentLog m_log;
};

} // namespace veltrano::bench
