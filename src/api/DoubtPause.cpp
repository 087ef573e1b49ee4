/*
 * Tells an automatic cycle whether it may send documents after earlier ones ended in doubt. A
 * doubt sets a new deadline and voids the token seen so far. holdsBack then asks for both a passed
 * deadline and a token received after it, until an answered document resets the count.
 */
#include "api/DoubtPause.h"

#include "api/LoginRefusals.h"

namespace veltrano {

DoubtPause::DoubtPause()
    : m_clock([] { return std::chrono::steady_clock::now(); })
{
}

void DoubtPause::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void DoubtPause::doubtMade()
{
    ++m_inARow;
    m_until = m_clock() + LoginRefusals::pauseAfter(m_inARow);
    m_tokenSincePause = false;
}

void DoubtPause::answered()
{
    m_inARow = 0;
    m_tokenSincePause = true;
}

void DoubtPause::tokenReceived()
{
    if (m_clock() >= m_until)
        m_tokenSincePause = true;
}

bool DoubtPause::firstTimeTold(const QString &kind)
{
    if (kind == m_told)
        return false;
    m_told = kind;
    return true;
}

std::optional<QString> DoubtPause::holdsBack() const
{
    if (m_inARow == 0)
        return std::nullopt;
    const auto now = m_clock();
    if (now < m_until) {
        // The cast drops the fraction and the 1 added below makes up for it: 59.4 s left count as
        // 60.
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(m_until - now);
        return QStringLiteral("pausa depois de %1 ciclo(s) seguido(s) com aditivo em dúvida, até %2")
            .arg(m_inARow)
            .arg(LoginRefusals::timeText(QDateTime::currentDateTimeUtc().addSecs(left.count() + 1)));
    }
    if (!m_tokenSincePause)
        return QStringLiteral("a pausa depois de um aditivo em dúvida terminou, e o envio só recomeça depois de um "
                              "login aceito pela plataforma");
    return std::nullopt;
}

} // namespace veltrano
