#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <vector>

namespace veltrano::bench {

// A timer on the thread that owns it (the window's), due every `interval`, that keeps how late each tick came:
// the time since the last tick minus the interval. A thread kept busy for 80 ms shows as one tick about 75 ms
// late, whatever kept it busy.
class UiLateness : public QObject {
public:
    explicit UiLateness(std::chrono::milliseconds interval, QObject *parent = nullptr);

    void start();
    void stop();

    std::size_t ticks() const { return m_lateness.size(); }
    double largestMs() const;
    // The lateness that `fraction` of the ticks stayed at or under (0.99: the 99th percentile).
    double percentileMs(double fraction) const;

private:
    using Clock = std::chrono::steady_clock;

    QTimer m_timer;
    std::chrono::milliseconds m_interval;
    Clock::time_point m_last;
    std::vector<double> m_lateness; // milliseconds, one per tick
};

} // namespace veltrano::bench
