#pragma once

#include "console/ConsoleControl.h"

#include <QString>

namespace veltrano {

class PersistentLog;
struct ConsoleCall;

// The console's first page, "Estado": the engine now (with the automatic-processing switch), the last cycle,
// the work pending in the database, the cost notice, and the check of the installation run from it.
class ConsoleStatePage {
public:
    ConsoleStatePage(const QString &programFolder, ConsoleControl &control, PersistentLog &log);

    // The page, with extraHtml at its top.
    void show(ConsoleCall &call, const QString &extraHtml = QString());
    // Runs the check of the installation and shows its report at the top of the page.
    void check(ConsoleCall &call);
    // Turns automatic processing on or off.
    void setAutomatic(ConsoleCall &call);

    // What the engine does now, the switch's form with the session's token among it.
    static QString engineStateHtml(const ConsoleControl::EngineState &state, const QString &formToken);

private:
    QString m_programFolder;
    ConsoleControl &m_control;
    PersistentLog &m_log;
};

} // namespace veltrano
