#include "app/log/LocalTimeStamps.h"

#include "util/QtPrinters.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using veltrano::LocalTimeStamps;

namespace {

// The stamp as Qt's own conversion through the zone writes it.
QByteArray stampByQt(const QTimeZone &zone, qint64 msecs)
{
    return LocalTimeStamps::stampOfLocal(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toTimeZone(zone));
}

qint64 utcMsecs(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC).toMSecsSinceEpoch();
}

} // namespace

TEST(LocalTimeStamps, WritesTheZonesOffsetAndLocalTime)
{
    LocalTimeStamps saoPaulo(QTimeZone("America/Sao_Paulo"));
    EXPECT_EQ(saoPaulo.stamp(utcMsecs(2027, 1, 3, 14, 5) + 9042), QByteArray("2027-01-03T11:05:09.042-03:00"));
    LocalTimeStamps kathmandu(QTimeZone("Asia/Kathmandu"));
    EXPECT_EQ(kathmandu.stamp(utcMsecs(2026, 12, 31, 23, 59)), QByteArray("2027-01-01T05:44:00.000+05:45"));
    LocalTimeStamps utc(QTimeZone::utc());
    EXPECT_EQ(utc.stamp(utcMsecs(2028, 2, 29, 0, 0) - 1), QByteArray("2028-02-28T23:59:59.999+00:00"));
}

// The offset kept between transitions must give way at each one, whichever way the times go: every stamp is the
// one Qt's conversion through the zone's rules writes, in zones that move by an hour, by half an hour, at the
// quarter hour, and at times before the epoch, stepping forwards and backwards across transitions.
TEST(LocalTimeStamps, EveryStampIsTheZonesOwnAcrossItsTransitions)
{
    for (const char *name : { "America/Sao_Paulo", "Europe/Lisbon", "Australia/Lord_Howe", "Pacific/Chatham",
             "America/New_York", "Asia/Kathmandu" }) {
        const QTimeZone zone(name);
        ASSERT_TRUE(zone.isValid()) << name;
        LocalTimeStamps stamps(zone);
        std::vector<qint64> times;
        for (const QTimeZone::OffsetData &transition :
            zone.transitions(QDateTime(QDate(1960, 1, 1), QTime(0, 0), Qt::UTC),
                QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC))) {
            const qint64 at = transition.atUtc.toMSecsSinceEpoch();
            for (const qint64 step : { -3600001LL, -1LL, 0LL, 1LL, 1799999LL, 86400000LL })
                times.push_back(at + step);
        }
        times.push_back(utcMsecs(1969, 12, 31, 23, 59) + 59999);
        const std::vector<qint64> forwards = times;
        times.insert(times.end(), forwards.rbegin(), forwards.rend());
        for (const qint64 msecs : times)
            ASSERT_EQ(stamps.stamp(msecs), stampByQt(zone, msecs)) << name << " at " << msecs;
    }
}
