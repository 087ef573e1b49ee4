/*
 * Measures how late a repeating timer fires on its thread. start empties the record and sets the
 * reference time, each tick then adds one lateness in milliseconds, and the figures are computed
 * from that record on request.
 */
#include "UiLateness.h"

#include <algorithm>
#include <cmath>

namespace veltrano::bench {

UiLateness::UiLateness(std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent)
    , m_interval(interval)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        const Clock::time_point now = Clock::now();
        const double sinceLast = std::chrono::duration<double, std::milli>(now - m_last).count();
        // A tick that comes early counts as 0, so it cannot offset a late one.
        m_lateness.push_back(std::max(0.0, sinceLast - double(m_interval.count())));
        m_last = now;
    });
}

void UiLateness::start()
{
    m_lateness.clear();
    m_lateness.reserve(1 << 16);
    m_last = Clock::now();
    m_timer.start();
}

void UiLateness::stop()
{
    m_timer.stop();
}

double UiLateness::largestMs() const
{
    return m_lateness.empty() ? 0.0 : *std::max_element(m_lateness.cbegin(), m_lateness.cend());
}

double UiLateness::percentileMs(double fraction) const
{
    if (m_lateness.empty())
        return 0.0;
    std::vector<double> sorted = m_lateness;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank: with 200 ticks, 0.99 gives rank 198, index 197 of the sorted values. The
    // clamps below keep fractions of 0 and just above 1 inside the vector.
    const auto rank = std::size_t(std::ceil(fraction * double(sorted.size())));
    return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

} // namespace veltrano::bench
