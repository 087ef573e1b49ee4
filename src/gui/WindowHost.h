#pragma once

#include "app/log/PersistentLog.h"
#include "console/EngineFeed.h"
#include "console/OperatorAlerts.h"
#include "context/EngineHost.h"

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace veltrano {

// The engine's host when the program runs with its window. The engine calls it from its own thread:
// - what the engine shows (log, progress, JSON view, message boxes) leaves as signals that the window connects
//   with queued connections, so the window thread does the drawing and the order of calls is kept;
// - what the engine reads (platform login, "Salvar Json", the date filter) comes from a snapshot of the edit
//   and check boxes that the window refreshes on every change, guarded by a mutex.
// showMessage waits until the window reports that the operator has pressed OK, or until the host is shut down.
// Once shut down, the host asks the job to stop (stopRequested).
// With a persistent log, every service-log entry and every message box the window shows is copied to it, and
// the platform password in use is one of the secrets it keeps out.
class WindowHost : public QObject, public EngineHost {
    Q_OBJECT
public:
    explicit WindowHost(QObject *parent = nullptr);

    // EngineHost, called from the engine thread.
    void clearLog() override;
    void addLogEntry(const QString &entry) override;
    void reportAlarm(const QString &text) override;
    void setProgress(int row, int total) override;
    void setJsonView(const QString &text) override;
    void showMessage(const QString &text) override;
    void tokenReceived(const QString &token) override;
    PlatformLogin platformLogin() const override;
    bool saveJsonCopies() const override;
    std::optional<QDate> openTitlesDate() const override;
    // Once the host is shut down: the job finishes its item and stops.
    bool stopRequested() const override;
    void callOperator(OperatorCall call, const QString &what) override;

    // Set before the engine starts, both outliving the host: the console's copy of what the window shows, and
    // the mails to the operator. Without them (some tests) nothing goes there.
    void setConsole(EngineFeed *feed, OperatorAlerts *alerts);

    // Set before the engine starts; the log outlives the host. Without it (some tests) nothing is copied.
    void setPersistentLog(PersistentLog *log);
    // The window shows a message box: its text goes to the persistent log. Any thread.
    void recordMessageBox(PersistentLog::Severity severity, const QString &text);

    // Called by the window thread.
    void setPlatformLogin(const PlatformLogin &login);
    void setSaveJsonCopies(bool save);
    void setOpenTitlesDate(std::optional<QDate> date);
    // The operator has closed the message box of the oldest messageRequested still waiting.
    void acknowledgeMessage();
    // The program is ending: releases a showMessage that is waiting, makes later ones go to the persistent log
    // only and return at once, and tells the running job to stop after its item.
    void shutDown();

signals:
    void logCleared();
    void logEntryAdded(const QString &entry);
    void progressChanged(int row, int total);
    void jsonViewChanged(const QString &text);
    void messageRequested(const QString &text);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_acknowledged;
    PlatformLogin m_login;
    bool m_saveJsonCopies = false;
    std::optional<QDate> m_openTitlesDate;
    std::uint64_t m_messagesAsked = 0;
    std::uint64_t m_messagesAcknowledged = 0;
    bool m_shutDown = false;
    PersistentLog *m_log = nullptr;
    EngineFeed *m_feed = nullptr;
    OperatorAlerts *m_alerts = nullptr;
};

} // namespace veltrano
