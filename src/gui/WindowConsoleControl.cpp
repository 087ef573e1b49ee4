/*
 * Carries the console's requests to the window's thread and brings the answers back. The switch
 * and job calls queue a closure there and block on a future until it is fulfilled or the time runs
 * out. The date of the cost notice needs no window and is looked up by home folder. Callers must
 * be on another thread, since the wait would hold up the event loop that runs the closure.
 */
#include "gui/WindowConsoleControl.h"

#include "app/runtime/DatabaseCostNotice.h"
#include "gui/MainWindow.h"

#include <QMetaObject>

#include <future>
#include <memory>

namespace veltrano {

namespace {

// Runs work on the window's thread and gives its result, or nothing when the window did not answer in time.
template <typename Result>
std::optional<Result> onWindowThread(const QPointer<MainWindow> &window, std::function<Result(MainWindow &)> work)
{
    if (!window)
        return std::nullopt;
    // Shared with the closure, which may still run after the caller has given up waiting.
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    QMetaObject::invokeMethod(
        window.data(),
        [window, work = std::move(work), promise] {
            // With the window gone the promise stays unset, and the wait ends by timeout.
            if (window)
                promise->set_value(work(*window));
        },
        Qt::QueuedConnection);
    if (future.wait_for(WindowConsoleControl::answerTimeout) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

const QString noAnswer = QStringLiteral("A janela do Integrador não respondeu; tente de novo.");

} // namespace

WindowConsoleControl::WindowConsoleControl(MainWindow &window, Engine &engine, const QString &homeFolder)
    : m_window(&window)
    , m_jobs(engine)
    , m_homeFolder(homeFolder)
{
}

ConsoleControl::EngineState WindowConsoleControl::engineState() const
{
    EngineState state = m_jobs.state();
    struct Switch {
        bool on = false;
        QDateTime next;
    };
    const std::optional<Switch> shown = onWindowThread<Switch>(m_window, [](MainWindow &window) {
        return Switch { window.automaticSwitchOn(), window.nextAutomaticCycle() };
    });
    // Without an answer, both fields keep what m_jobs.state() gave them.
    if (shown) {
        state.automatic = shown->on;
        state.nextCycle = shown->next;
    }
    return state;
}

void WindowConsoleControl::setAutomatic(bool on)
{
    onWindowThread<bool>(m_window, [on](MainWindow &window) {
        window.setAutomaticSwitch(on);
        return true;
    });
}

bool WindowConsoleControl::startJob(ConsoleJob job, std::optional<QDate> openTitlesBefore, QString *refusal)
{
    struct Outcome {
        bool started = false;
        QString refusal;
    };
    const std::optional<Outcome> outcome = onWindowThread<Outcome>(
        m_window, [job, openTitlesBefore](MainWindow &window) {
            // The refusal is collected here and not through the caller's pointer, which may be
            // dead if this runs after the timeout.
            Outcome result;
            result.started = window.startConsoleJob(ConsoleJobState::engineJob(job), openTitlesBefore, &result.refusal);
            return result;
        });
    if (refusal)
        *refusal = outcome ? outcome->refusal : noAnswer;
    return outcome && outcome->started;
}

QDate WindowConsoleControl::lastDatabaseCostNotice() const
{
    return DatabaseCostNotice::lastNotice(m_homeFolder);
}

} // namespace veltrano
