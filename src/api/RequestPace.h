#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <mutex>

namespace veltrano {

// What the platform asked of the pace of requests: an answer 429 (too many requests) or 503 (unavailable) with
// "Retry-After" (seconds, or an HTTP date) holds every request back until then, at most longestWait, timed on a
// monotonic clock. Shared by the clients of one platform session (the login's own client among them). Safe to
// use from several threads.
class RequestPace {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::minutes longestWait { 30 };

    // Takes note of an answer; only a 429 or 503 with a readable "Retry-After" changes anything.
    void answered(int statusCode, const QString &retryAfter, Clock::time_point now = Clock::now(),
        const QDateTime &wallNow = QDateTime::currentDateTimeUtc());

    // Throws RequestError (nothing sent) while requests are held back, saying until when.
    void checkMaySend(const QString &address, Clock::time_point now = Clock::now(),
        const QDateTime &wallNow = QDateTime::currentDateTimeUtc()) const;

    // The wait "Retry-After" asks for, capped at longestWait; negative when it says nothing readable.
    static std::chrono::seconds requestedWait(const QString &retryAfter, const QDateTime &wallNow);

private:
    mutable std::mutex m_mutex;
    Clock::time_point m_notBefore {};
    int m_statusCode = 0;
};

} // namespace veltrano
