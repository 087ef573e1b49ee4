/*
 * Counts failed logins in two tables, by address and by name, and turns a count and the time of
 * its last failure into a pause. It does not wait itself: the caller asks secondsToWait() before a
 * login and reports the result through failed() or succeeded().
 */
#include "console/LoginThrottle.h"

#include <algorithm>

namespace veltrano {

qint64 LoginThrottle::waitFor(const QHash<QString, Failures> &table, const QString &key, qint64 nowMs) const
{
    const auto found = table.constFind(key);
    if (found == table.cend() || found->count < freeFailures || nowMs - found->lastMs > forgetAfterMs)
        return 0;
    // The third failure gives 0 doublings and 1 s, the fifth 2 and 4 s, the twelfth 9 and 512 s,
    // cut to 300. The limit of 20 keeps the shift in range.
    const int doublings = std::min(found->count - freeFailures, 20);
    const qint64 pauseMs = std::min<qint64>(qint64(1000) << doublings, maxPauseSeconds * 1000);
    const qint64 leftMs = found->lastMs + pauseMs - nowMs;
    // Rounded up: 1 ms left gives 1 s, since 0 would mean now.
    return leftMs <= 0 ? 0 : (leftMs + 999) / 1000;
}

qint64 LoginThrottle::secondsToWait(const QString &address, const QString &name, qint64 nowMs) const
{
    std::lock_guard lock(m_mutex);
    return std::max(waitFor(m_byAddress, address, nowMs), waitFor(m_byName, name, nowMs));
}

void LoginThrottle::count(QHash<QString, Failures> &table, const QString &key, qint64 nowMs)
{
    if (table.size() >= maxTracked && !table.contains(key)) {
        // The oldest go first: a flood of made-up names cannot grow the table without bound.
        table.removeIf([&](const auto &entry) { return nowMs - entry.value().lastMs > forgetAfterMs; });
        if (table.size() >= maxTracked)
            table.erase(std::min_element(
                table.begin(), table.end(), [](const Failures &a, const Failures &b) { return a.lastMs < b.lastMs; }));
    }
    Failures &failures = table[key];
    if (nowMs - failures.lastMs > forgetAfterMs)
        failures.count = 0;
    ++failures.count;
    failures.lastMs = nowMs;
}

void LoginThrottle::failed(const QString &address, const QString &name, qint64 nowMs)
{
    std::lock_guard lock(m_mutex);
    count(m_byAddress, address, nowMs);
    count(m_byName, name, nowMs);
}

void LoginThrottle::succeeded(const QString &address, const QString &name)
{
    std::lock_guard lock(m_mutex);
    m_byAddress.remove(address);
    m_byName.remove(name);
}

} // namespace veltrano
