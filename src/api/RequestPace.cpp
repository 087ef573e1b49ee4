/*
 * Keeps one deadline before which requests are refused. RestClient::send calls checkMaySend before
 * a transfer and answered after it; the mutex guards the deadline and the status that go between
 * them. Nothing sleeps here: a caller that comes too early gets an exception.
 */
#include "api/RequestPace.h"

#include "api/PlatformAnswer.h"
#include "api/RequestError.h"

#include <algorithm>

namespace veltrano {

std::chrono::seconds RequestPace::requestedWait(const QString &retryAfter, const QDateTime &wallNow)
{
    const QString value = retryAfter.trimmed();
    bool isNumber = false;
    const qlonglong seconds = value.toLongLong(&isNumber);
    std::chrono::seconds wait(-1);
    if (isNumber && seconds >= 0) {
        // Capped before the conversion: "7200" gives 1800 s. A negative number enters neither
        // branch and leaves -1.
        wait = std::chrono::seconds(std::min<qlonglong>(seconds, std::chrono::seconds(longestWait).count()));
    } else if (!isNumber) {
        // "Fri, 31 Dec 1999 23:59:59 GMT", the zone as HTTP writes it
        QString date = value;
        // Qt's RFC 2822 parser is given a numeric offset in place of the zone name.
        if (date.endsWith(QLatin1String(" GMT")))
            date = date.chopped(4) + QStringLiteral(" +0000");
        const QDateTime at = QDateTime::fromString(date, Qt::RFC2822Date);
        // A date already past gives 0, not the -1 of an unreadable value.
        if (at.isValid())
            wait = std::chrono::seconds(std::max<qint64>(0, wallNow.secsTo(at)));
    }
    return std::min<std::chrono::seconds>(wait, longestWait);
}

void RequestPace::answered(int statusCode, const QString &retryAfter, Clock::time_point now, const QDateTime &wallNow)
{
    if (statusCode != 429 && statusCode != 503)
        return;
    const std::chrono::seconds wait = requestedWait(retryAfter, wallNow);
    if (wait.count() <= 0)
        return;
    std::lock_guard lock(m_mutex);
    // A later answer can only extend the hold: 10 s asked while 600 s remain changes nothing.
    m_notBefore = std::max(m_notBefore, now + wait);
    m_statusCode = statusCode;
}

void RequestPace::checkMaySend(const QString &address, Clock::time_point now, const QDateTime &wallNow) const
{
    std::lock_guard lock(m_mutex);
    if (now >= m_notBefore)
        return;
    // Rounded up, so 0.4 s left reads as 1 s, never 0.
    const auto left = std::chrono::ceil<std::chrono::seconds>(m_notBefore - now);
    throw RequestError(
        QStringLiteral("A plataforma respondeu %1 e pediu (Retry-After) que nenhum pedido fosse feito "
                       "antes de %2, daqui a %3 s; o pedido a %4 não foi enviado e pode ser feito "
                       "depois disso.")
            .arg(QString::number(m_statusCode) + QLatin1Char(' ') + standardReasonPhrase(m_statusCode),
                wallNow.addSecs(left.count()).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
            .arg(left.count())
            .arg(address));
}

} // namespace veltrano
