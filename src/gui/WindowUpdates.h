#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace veltrano {

// What the engine shows in the window (service log, progress, JSON view), gathered as it comes from any thread
// and drawn on the window's thread in batches, at most one batch per `interval`. A busy cycle hands over
// hundreds of entries and a JSON document per addition every second; drawn one by one, they kept the window's
// thread from everything else. Every log entry is drawn, in order; of the progress and the JSON view only the
// latest counts, as each replaces the one before.
class WindowUpdates : public QObject {
public:
    struct Batch {
        bool clearLog = false; // the log was cleared; `entries` came after that
        QStringList entries;
        std::optional<std::pair<int, int>> progress; // row, total
        std::optional<QString> jsonView;

        bool isEmpty() const { return !clearLog && entries.isEmpty() && !progress && !jsonView; }
    };
    using Draw = std::function<void(const Batch &batch)>;

    // Lives on the window's thread, where `draw` is called.
    WindowUpdates(Draw draw, std::chrono::milliseconds interval, QObject *parent = nullptr);

    // Any thread. Called on the window's own thread, the change is drawn at once, after what was pending.
    void clearLog();
    void addLogEntry(const QString &entry);
    void setProgress(int row, int total);
    // A text longer than maxJsonViewCharacters (the whole list of operations, tens of MB) is shown cut, with a
    // note first that says so and where the whole text is: laid out whole it would hold the window's thread for
    // seconds (measured offscreen, optimised build: one-line JSON about 1 s per MiB, indented JSON about 0.25 s
    // per MiB; 256 Ki characters of one line take about half a second).
    void setJsonView(const QString &text);
    static constexpr qsizetype maxJsonViewCharacters = 256 * 1024;
    static QString shownJsonView(const QString &text);

    // The window's thread: draws what is pending at once, before anything that must come after it (a message
    // box, the end of a job).
    void flush();

private:
    template <typename Change> void gather(Change change);
    void scheduleFlush();

    Draw m_draw;
    std::chrono::milliseconds m_interval;
    QTimer m_timer;
    QElapsedTimer m_sinceFlush;
    std::mutex m_mutex;
    Batch m_pending;
    bool m_scheduled = false;
};

} // namespace veltrano
