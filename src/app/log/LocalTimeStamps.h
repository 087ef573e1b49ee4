#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <mutex>

namespace veltrano {

// Writes UTC times as the log stamps them, in one time zone: ISO 8601 with milliseconds and the offset from UTC
// ("2027-01-03T14:05:09.042-03:00"). The zone's offset is looked up once and kept until the zone's next
// transition, so that a stamp costs a few arithmetic steps instead of a conversion through the zone's rules.
// Safe to call from several threads.
class LocalTimeStamps {
public:
    explicit LocalTimeStamps(QTimeZone zone);

    // Whether stamp() writes this time (milliseconds since 1970-01-01T00:00Z): one of the years 1000 to 9999.
    static bool covers(qint64 msecsSinceEpoch);
    // The stamp of a time that covers() takes.
    QByteArray stamp(qint64 msecsSinceEpoch);

    // The stamp of a time already converted to its zone, written through Qt's own date and time text: for the
    // times covers() leaves out, and where no zone could be read.
    static QByteArray stampOfLocal(const QDateTime &local);

private:
    // The offset in effect at the time, from the one kept when the time falls in its span.
    int offsetSecondsAt(qint64 msecsSinceEpoch);

    QTimeZone m_zone;
    std::mutex m_mutex;
    qint64 m_spanFrom = 1; // the kept offset holds from here (milliseconds since the epoch)...
    qint64 m_spanUntil = 0; // ...up to here, exclusive; an empty span at first
    int m_offsetSeconds = 0;
};

} // namespace veltrano
