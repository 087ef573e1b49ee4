#pragma once

#include "app/folder/FolderLock.h"
#include "app/log/PersistentLog.h"
#include "app/runtime/Engine.h"
#include "app/runtime/ProgramEnd.h"
#include "app/settings/AgentSetup.h"
#include "console/EngineFeed.h"
#include "console/OperatorAlerts.h"

#include <functional>
#include <memory>
#include <optional>

namespace veltrano {

class ConsoleControl;
class ConsoleServer;
class EngineHost;

// Makes the body of the engine's jobs for a host and the settings read at start-up: the real jobs in the program,
// scripted ones in tests.
using JobBodyFactory = std::function<Engine::JobBody(EngineHost &host, const AgentSetup &setup)>;

// What the program does to start and to end, with its window or without one: it reads the settings of the
// program's folder once, and what they say feeds the persistent log, the folder's lock, the engine's jobs and the
// window. The host (the window, or the console of --headless and --run) decides the order of its start-up checks
// and how the operator is told of a failure; the runtime holds what both share.
class AgentRuntime {
public:
    // Reads the folder's settings and opens the persistent log with the installation's size and generations (the
    // defaults when the installation is at fault), keeping the installation's secrets and "PassAut" out of it.
    explicit AgentRuntime(const QString &homeFolder);
    ~AgentRuntime();

    const QString &homeFolder() const { return m_setup.homeFolder; }
    // What was read. When reading failed, what was read before the failure (the installation when only the
    // settings file is at fault), defaults for the rest.
    const AgentSetup &setup() const { return m_setup; }
    // Why the settings could not be read; empty when they were.
    const std::optional<QString> &setupError() const { return m_setupError; }
    PersistentLog &log() { return m_log; }

    // One copy at a time works with the folder: takes its lock for the life of the runtime in the name of
    // holder. The text that says which copy has it, when another one does.
    std::optional<QString> takeFolderLock(const QString &holder);

    // How the host's work stops when the program ends: what the host does before the engine stops, and after.
    struct Stopping {
        std::function<void()> beforeEngine;
        std::function<void()> afterEngine;
    };
    // The engine at work for the host, while the host's part of the run goes on.
    struct Running {
        Engine &engine;
        ProgramEnd::Work &work;
    };

    // Takes the stop signals, makes the engine with the jobs of makeJobBody and the recorder of each cycle's end,
    // and registers the work that ProgramEnd ends (recording the reason, when there is one, then stopping). Runs
    // hostRun while all of that is in place and returns what it returns.
    int runEngine(EngineHost &host, const JobBodyFactory &makeJobBody, JobEnd jobEnd, Stopping stopping,
        const std::function<int(Running &running)> &hostRun);

    // The last record of a program that ends in order.
    void recordEnd();

    // What the host hands the console as the jobs run (the service log, the JSON view).
    EngineFeed &engineFeed() { return m_feed; }
    // The mails to the operator; cycleEnded is called by the engine's end of each cycle (runEngine).
    OperatorAlerts &alerts() { return *m_alerts; }

    // Serves the operator's console on the installation's "Console" address, if any, until the engine stops
    // (inside hostRun) or stopConsole. The text to tell the operator when it could not be served; the console's address
    // is in the log when it is.
    std::optional<QString> startConsole(ConsoleControl &control);
    // Stops serving the console and waits for the requests in hand: before the control given to startConsole
    // goes. Safe when none was started, and again; the end of the engine's work does it too.
    void stopConsole();

private:
    std::optional<QString> m_setupError; // before m_setup, which is read into it
    AgentSetup m_setup;
    PersistentLog m_log;
    std::optional<FolderLock> m_folderLock;
    EngineFeed m_feed;
    std::optional<QString> m_consoleAddressError;
    QString m_consoleUrl;
    std::unique_ptr<OperatorAlerts> m_alerts;
    std::unique_ptr<ConsoleServer> m_console;
};

} // namespace veltrano
