/*
 * Turns a UTC millisecond count into ISO 8601 text with the zone's offset, using integer
 * arithmetic instead of a zone conversion per call. The offset comes from a span kept between
 * calls and guarded by a mutex; it is added to the time, which is then split into days and time of
 * day and written digit by digit. A second path formats an already converted QDateTime and uses
 * none of that state.
 */
#include "app/log/LocalTimeStamps.h"

#include <QDateTime>

#include <limits>

namespace veltrano {

namespace {

constexpr qint64 msecsPerDay = 24 * 60 * 60 * 1000;

// The proleptic Gregorian date of a count of days since 1970-01-01.
void civilFromDays(qint64 days, qint64 &year, int &month, int &day)
{
    // Day 0 becomes 0000-03-01: with years starting in March, the leap day falls last. Day 0 of
    // the epoch gives era 4, year of era 369 and day of year 306, so 1970-01-01.
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 shiftedMonth = (5 * dayOfYear + 2) / 153; // March is 0
    day = int(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    month = int(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // January and February close the shifted year, so they belong to the next calendar year.
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// Fills from the right with leading zeros; value must not be negative, and digits beyond width are
// dropped.
char *digits(char *out, qint64 value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

} // namespace

LocalTimeStamps::LocalTimeStamps(QTimeZone zone)
    : m_zone(std::move(zone))
{
}

// The caller holds m_mutex.
int LocalTimeStamps::offsetSecondsAt(qint64 msecsSinceEpoch)
{
    if (msecsSinceEpoch >= m_spanFrom && msecsSinceEpoch < m_spanUntil)
        return m_offsetSeconds;
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC);
    m_offsetSeconds = m_zone.offsetFromUtc(utc);
    // The span starts at the time asked for, not at the transition before it, so an earlier time
    // causes a new lookup.
    m_spanFrom = msecsSinceEpoch;
    m_spanUntil = std::numeric_limits<qint64>::max();
    if (m_zone.hasTransitions()) {
        const QTimeZone::OffsetData next = m_zone.nextTransition(utc);
        if (next.atUtc.isValid()) // none: the offset holds from here on
            m_spanUntil = next.atUtc.toMSecsSinceEpoch();
    }
    return m_offsetSeconds;
}

bool LocalTimeStamps::covers(qint64 msecsSinceEpoch)
{
    // 1000-01-02T00:00Z and 9999-12-30T00:00Z: a day of margin for the offset, so the year has four digits.
    return msecsSinceEpoch >= -30610137600000LL && msecsSinceEpoch < 253402128000000LL;
}

QByteArray LocalTimeStamps::stamp(qint64 msecsSinceEpoch)
{
    int offsetSeconds = 0;
    {
        const std::lock_guard lock(m_mutex);
        offsetSeconds = offsetSecondsAt(msecsSinceEpoch);
    }
    const qint64 local = msecsSinceEpoch + qint64(offsetSeconds) * 1000;
    // Rounds down before 1970 too: -1 ms is day -1 at 23:59:59.999, where plain division would
    // give day 0.
    const qint64 days = local >= 0 ? local / msecsPerDay : (local - msecsPerDay + 1) / msecsPerDay;
    const qint64 ofDay = local - days * msecsPerDay;
    qint64 year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    const int offsetMinutes = offsetSeconds / 60;
    // The sign is written apart: -210 minutes becomes '-', 03 and 30.
    const int absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;

    char text[32];
    char *out = digits(text, year, 4);
    *out++ = '-';
    out = digits(out, month, 2);
    *out++ = '-';
    out = digits(out, day, 2);
    *out++ = 'T';
    out = digits(out, ofDay / 3600000, 2);
    *out++ = ':';
    out = digits(out, ofDay / 60000 % 60, 2);
    *out++ = ':';
    out = digits(out, ofDay / 1000 % 60, 2);
    *out++ = '.';
    out = digits(out, ofDay % 1000, 3);
    *out++ = offsetMinutes < 0 ? '-' : '+';
    out = digits(out, absolute / 60, 2);
    *out++ = ':';
    out = digits(out, absolute % 60, 2);
    return QByteArray(text, out - text);
}

QByteArray LocalTimeStamps::stampOfLocal(const QDateTime &local)
{
    // The offset written by hand: Qt writes UTC as "Z", and the offset is what a reader compares across machines.
    const int offsetMinutes = local.offsetFromUtc() / 60;
    const int absolute = qAbs(offsetMinutes);
    return (local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offsetMinutes < 0 ? u'-' : u'+')
        + QStringLiteral("%1:%2")
              .arg(absolute / 60, 2, 10, QLatin1Char('0'))
              .arg(absolute % 60, 2, 10, QLatin1Char('0')))
        .toUtf8();
}

} // namespace veltrano
