#pragma once

#include <QString>

namespace veltrano {

class EngineFeed;
class PersistentLog;
struct ConsoleCall;

// The console's pages of what happened: "Aditivos enviados" (the accepted additions' archive files and the log's
// lines about them, searched by borderô, addition or merchant over the last days) and "Registros" (the service
// log of the last cycles and the end of the persistent log, refreshed every 10 seconds).
class ConsoleLogPages {
public:
    ConsoleLogPages(const QString &programFolder, EngineFeed &feed, PersistentLog &log);

    void showSent(ConsoleCall &call);
    void showLogs(ConsoleCall &call);

    // The service log of the last cycles, each begun by a line with its start's time.
    static QString serviceLogText(const EngineFeed &feed, qsizetype cycles);

private:
    QString m_programFolder;
    EngineFeed &m_feed;
    PersistentLog &m_log;
};

} // namespace veltrano
