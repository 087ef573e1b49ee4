#pragma once

#include "api/PlatformLogin.h"
#include "context/CycleFigures.h"

#include <QDate>
#include <QString>

#include <optional>

namespace veltrano {

// The one way the engine reaches whoever hosts it: the window (through queued signals), the headless runner
// or a test. Every method may be called from the engine thread.
class EngineHost {
public:
    virtual ~EngineHost() = default;

    // The service log.
    virtual void clearLog() = 0;
    virtual void addLogEntry(const QString &entry) = 0;
    // An alarm a person must act on (proof that the platform holds an addition twice, a lost folder lock): a
    // service-log entry that the persistent log keeps at error level, where the journal gets it too.
    virtual void reportAlarm(const QString &text) { addLogEntry(text); }

    // Progress of the current selection: the 1-based row (0 when empty) and the total.
    virtual void setProgress(int row, int total) = 0;

    // The JSON view: the document last built, or the answer of the operations viewer.
    virtual void setJsonView(const QString &text) = 0;

    // A message box. The window shows it and returns when the operator has pressed OK; headless writes it out
    // and returns at once.
    virtual void showMessage(const QString &text) = 0;

    // Settings read at the moment of use.
    virtual PlatformLogin platformLogin() const = 0;
    virtual bool saveJsonCopies() const = 0; // "Salvar Json"
    virtual std::optional<QDate>
    openTitlesDate() const = 0; // the date box, when "Títulos abertos antes da data" is ticked

    // A login gave the platform session this bearer token: whatever the host writes out keeps it masked.
    virtual void tokenReceived(const QString &token) { (void)token; }
    // What calls for a person, besides what a cycle's end shows (the alarm's text is reported as well): the
    // hosts mail the operator about it. Any thread; it returns at once.
    enum class OperatorCall {
        DuplicateAlarm, // an addition seen twice on the platform
        ExportSuspended, // phase 1 sends nothing while too many additions are in doubt
    };
    virtual void callOperator(OperatorCall call, const QString &what)
    {
        (void)call;
        (void)what;
    }

    // True once the program has been told to end (SIGTERM in headless mode): a job finishes the item it is on
    // and stops before the next one.
    virtual bool stopRequested() const { return false; }

    // What the running or the last processing cycle counted. The cycle fills it; whoever records the cycle's end
    // reads it and clears it. Engine thread only.
    CycleFigures &cycleFigures() { return m_cycleFigures; }

private:
    CycleFigures m_cycleFigures;
};

} // namespace veltrano
