#pragma once

#include "app/runtime/ConsoleJobState.h"
#include "console/ConsoleControl.h"

#include <QPointer>

#include <chrono>

namespace veltrano {

class MainWindow;

// What the console asks of the window's program: each call is handed to the window's thread, where the switch
// and the buttons live, and waits for it at most answerTimeout (a window busy in a message box still answers: the
// box runs the event loop). A window gone or not answering refuses, and nothing waits on it at the end.
class WindowConsoleControl : public ConsoleControl {
public:
    static constexpr std::chrono::seconds answerTimeout { 10 };

    WindowConsoleControl(MainWindow &window, Engine &engine, const QString &homeFolder);

    EngineState engineState() const override;
    void setAutomatic(bool on) override;
    bool startJob(ConsoleJob job, std::optional<QDate> openTitlesBefore, QString *refusal) override;
    QDate lastDatabaseCostNotice() const override;

private:
    QPointer<MainWindow> m_window;
    ConsoleJobState m_jobs;
    QString m_homeFolder;
};

} // namespace veltrano
