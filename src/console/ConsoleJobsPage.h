#pragma once

#include <QString>

namespace veltrano {

class ConsoleControl;
class EngineFeed;
class PersistentLog;
struct ConsoleCall;

// The page "Processos Manual": the manual jobs the window's buttons start (a cycle with its date filter, the
// merchants, the buyers, the operations viewer with its merchant), the service log of the last run and the JSON
// view; a job asked for here starts on the engine or is refused with the reason.
class ConsoleJobsPage {
public:
    ConsoleJobsPage(
        ConsoleControl &control, EngineFeed &feed, const QString &merchantDocumentPreset, PersistentLog &log);

    // The page, with extraHtml at its top.
    void show(ConsoleCall &call, const QString &extraHtml = QString());
    // Starts the job of the form, and shows the page with how that went.
    void startJob(ConsoleCall &call);

private:
    ConsoleControl &m_control;
    EngineFeed &m_feed;
    QString m_merchantDocumentPreset;
    PersistentLog &m_log;
};

} // namespace veltrano
